#pragma once

// Values fixed when the program is built (CMake cache variables), each empty by default. The
// maker's addresses (the support mail address among them) are the program's
// (program/build_addresses.h).

#include "program/build_addresses.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace lumidor {

// The Ed25519 public key (32 bytes) that signs the update archives. Empty (or not 64
// hexadecimal digits at build time): no downloaded update is ever installed.
QByteArray UpdatePublicKey();

// Tests only: a test program built around the real program block names its loopback update
// server (program/build_addresses.h) and its own key here, before the main window exists. The
// program never calls it.
void SetUpdateSettingsForTests(const QUrl &baseUrl, const QByteArray &publicKey);

} // namespace lumidor
