#pragma once

// The three password settings (the network client's, the server's and the web control's, all in
// the root section) hold the Base64 text of a password. On disk the text is kept protected for
// the current user (platform/data_protection.h); every reader gets the Base64 text back. A value
// found unprotected (written by an older version or by hand) is still read, and is stored
// protected when next written.
//
// A missing value stands for the built-in default password, a build setting (the CMake cache
// variable LUMIDOR_DEFAULT_PASSWORD). A value that is there but cannot be opened (the keyring is
// locked, the key file is gone, the value was altered) or decoded stands for no password at all:
// the log says so, every login is refused until the password is set again, and the stored value
// is left as it is. Falling back to the default would let in anyone who knows it.

#include "comm/setting.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumidor {

class TThreadRegistryIniFile;

// The built-in default password and its Base64 text.
QString DefaultPassword();
QString DefaultPasswordBase64();

// The line logged when a stored password cannot be read.
inline const QString PasswordUnreadableLine =
    QStringLiteral("The password could not be read, logins are refused until it is set again");

// The Base64 text of a password setting: DefaultPasswordBase64() when it is missing, the text as
// stored when it was stored unprotected, std::nullopt (and the line above logged) when its
// protected form cannot be opened.
std::optional<QString> ReadPasswordSetting(TThreadRegistryIniFile &settings, const TPasswordSetting &setting);
// Stores a Base64 text protected. Throws lumidor::Exception when it cannot be protected or
// written; the value is then never stored in clear.
void WritePasswordSetting(TThreadRegistryIniFile &settings, const TPasswordSetting &setting,
                          const QString &base64);
// The password a setting stands for: the Base64 decoding of ReadPasswordSetting; std::nullopt
// (and the line above logged) when that cannot be read or decoded.
std::optional<QByteArray> ReadPassword(TThreadRegistryIniFile &settings, const TPasswordSetting &setting);

} // namespace lumidor
