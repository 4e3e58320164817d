#pragma once

// The addresses of the maker's services the program is built with (the CMake settings
// LUMIDOR_UPDATE_BASE_URL, LUMIDOR_HOME_PAGE_URL, LUMIDOR_COMMUNITY_URL and
// LUMIDOR_SUPPORT_ADDRESS, each empty by default): the program offers what they name and nothing
// else.

#include <QString>
#include <QUrl>

#include <optional>

namespace lumidor {

// The update server's base address (ending in "/"). Empty: no update is ever checked for (the
// Help menu's entry and the "Check for updates" choice are off, and the log says why).
QUrl UpdateServerBaseUrl();

// The program's home page and community page: the web control page's footer links to them and
// the Help menu offers them. Empty (or no absolute address): neither offers it.
QUrl HomePageUrl();
QUrl CommunityPageUrl();

// The maker's support mail address: the crash report's and the change request's recipient.
// Empty: no mail is offered (the crash log's path is shown instead, and the Help menu has no
// change request).
QString SupportMailAddress();

// Tests only: a test program built around the real program names its loopback update server
// here, before the program starts (none: the build's again). The program never calls it.
void SetUpdateServerForTests(std::optional<QUrl> baseUrl);

} // namespace lumidor
