#pragma once

// The three password settings (the network client's, the server's and the web control's, all in
// the root section) hold the Base64 text of a password. On disk the text is kept protected for
// the current user (platform/data_protection.h); every reader gets the Base64 text back. A value
// found unprotected (written by an older version or by hand) is still read, and is stored
// protected when next written.
//
// A missing value, or one that cannot be opened or decoded, stands for the built-in default
// password, a build setting (the CMake cache variable LUMIDOR_DEFAULT_PASSWORD).

#include <QByteArray>
#include <QString>

namespace lumidor {

class TThreadRegistryIniFile;

// The built-in default password and its Base64 text.
QString DefaultPassword();
QString DefaultPasswordBase64();

// The Base64 text of a password setting (see above); DefaultPasswordBase64() when it is missing
// or its protected form cannot be opened.
QString ReadPasswordSetting(TThreadRegistryIniFile &settings, const QString &section, const QString &ident);
// Stores a Base64 text protected. Throws lumidor::Exception when it cannot be protected or
// written; the value is then never stored in clear.
void WritePasswordSetting(TThreadRegistryIniFile &settings, const QString &section, const QString &ident,
                          const QString &base64);
// The password a setting stands for: the Base64 decoding of ReadPasswordSetting, or the default
// password (UTF-8) when that text cannot be decoded.
QByteArray ReadPassword(TThreadRegistryIniFile &settings, const QString &section, const QString &ident);

} // namespace lumidor
