#pragma once

// Values fixed when the program is built (the CMake cache variables LUMIDOR_SUPPORT_ADDRESS,
// LUMIDOR_UPDATE_BASE_URL, LUMIDOR_UPDATE_PUBLIC_KEY, LUMIDOR_HOME_PAGE_URL and
// LUMIDOR_COMMUNITY_URL, declared and checked in cmake/LumidorBuildSettings.cmake), each empty
// by default: the program offers what they name and nothing else.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumidor {

// The maker's support mail address: the crash report's and the change request's recipient.
// Empty: no mail is offered; the crash log's path is shown instead.
QString SupportMailAddress();

// The update server's base address (ending in "/"). Empty: no update is ever checked for (the
// Help menu's entry and the "Check for updates" choice are off, and the log says why).
QUrl UpdateServerBaseUrl();

// The Ed25519 public key (32 bytes) that signs the update archives. Empty (or not 64
// hexadecimal digits at build time): no downloaded update is ever installed.
QByteArray UpdatePublicKey();

// The program's home page and community page: the web control page's footer links to them and
// the Help menu offers them. Empty (or no absolute address): neither offers it.
QUrl HomePageUrl();
QUrl CommunityPageUrl();

// Tests only: a test program built around the real program names its loopback update server
// and, when given, its own key here, before the program starts; none: the build's own again.
// The program never calls it.
void SetUpdateSettingsForTests(std::optional<QUrl> baseUrl, std::optional<QByteArray> publicKey = std::nullopt);

} // namespace lumidor
