#include "comm/passwords.h"

#include "comm/base64.h"
#include "comm/exception.h"
#include "comm/log.h"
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

std::optional<QString> ReadPasswordSetting(TThreadRegistryIniFile &settings, const TPasswordSetting &setting)
{
    if (!settings.Exists(setting))
        return DefaultPasswordBase64();
    const QString stored = settings.ReadString(setting.Section, setting.Key, QString());
    if (!IsProtectedText(stored))
        return stored;
    const std::optional<QByteArray> base64 = DataProtection().Unprotect(stored);
    if (!base64) {
        AddToLog(PasswordUnreadableLine);
        return std::nullopt;
    }
    return QString::fromLatin1(*base64);
}

void WritePasswordSetting(TThreadRegistryIniFile &settings, const TPasswordSetting &setting,
                          const QString &base64)
{
    const std::optional<QString> stored = DataProtection().Protect(base64.toLatin1());
    if (!stored)
        throw Exception(QStringLiteral("The password could not be protected (no key in the keyring or in ") +
                        DefaultProtectionKeyFileName() + QStringLiteral("), so it was not stored"));
    settings.WriteString(setting.Section, setting.Key, *stored);
}

std::optional<QByteArray> ReadPassword(TThreadRegistryIniFile &settings, const TPasswordSetting &setting)
{
    const std::optional<QString> base64 = ReadPasswordSetting(settings, setting);
    if (!base64)
        return std::nullopt;
    const std::optional<QByteArray> password = TryBase64Decode(base64->toLatin1());
    if (!password)
        AddToLog(PasswordUnreadableLine);
    return password;
}

} // namespace lumidor
