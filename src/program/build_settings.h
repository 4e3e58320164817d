#pragma once

// Values fixed when the program is built (CMake cache variables), each empty by default.

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace lumidor {

// The maker's support mail address: the crash report's and the change request's recipient.
// Empty: no mail is offered; the crash log's path is shown instead.
QString SupportMailAddress();

// The Ed25519 public key (32 bytes) that signs the update archives. Empty (or not 64
// hexadecimal digits at build time): no downloaded update is ever installed.
QByteArray UpdatePublicKey();

// Tests only: a test program built around the real program block names its loopback update
// server (build_addresses.h) and its own key here, before the main window exists. The
// program never calls it.
void SetUpdateSettingsForTests(const QUrl &baseUrl, const QByteArray &publicKey);

} // namespace lumidor
