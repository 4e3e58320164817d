#include "comm/passwords.h"

#include "comm/base64.h"
#include "comm/exception.h"
#include "comm/settings.h"
#include "platform/data_protection.h"

#ifndef LUMIDOR_DEFAULT_PASSWORD
#error "LUMIDOR_DEFAULT_PASSWORD must be set by the build"
#endif

namespace lumidor {

QString DefaultPassword()
{
    return QStringLiteral(LUMIDOR_DEFAULT_PASSWORD);
}

QString DefaultPasswordBase64()
{
    return Base64EncodeText(DefaultPassword());
}

QString ReadPasswordSetting(TThreadRegistryIniFile &settings, const QString &section, const QString &ident)
{
    if (!settings.ValueExists(section, ident))
        return DefaultPasswordBase64();
    const QString stored = settings.ReadString(section, ident, QString());
    if (!IsProtectedText(stored))
        return stored;
    const std::optional<QByteArray> base64 = DataProtection().Unprotect(stored);
    if (!base64)
        return DefaultPasswordBase64();
    return QString::fromLatin1(*base64);
}

void WritePasswordSetting(TThreadRegistryIniFile &settings, const QString &section, const QString &ident,
                          const QString &base64)
{
    const std::optional<QString> stored = DataProtection().Protect(base64.toLatin1());
    if (!stored)
        throw Exception(QStringLiteral("The password could not be protected (no key in the keyring or in ") +
                        DefaultProtectionKeyFileName() + QStringLiteral("), so it was not stored"));
    settings.WriteString(section, ident, *stored);
}

QByteArray ReadPassword(TThreadRegistryIniFile &settings, const QString &section, const QString &ident)
{
    const std::optional<QByteArray> password =
        TryBase64Decode(ReadPasswordSetting(settings, section, ident).toLatin1());
    return password ? *password : DefaultPassword().toUtf8();
}

} // namespace lumidor
