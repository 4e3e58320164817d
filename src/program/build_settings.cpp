#include "program/build_settings.h"

#include "program/build_addresses.h"

#include <cctype>
#include <optional>

#ifndef LUMIDOR_SUPPORT_ADDRESS
#define LUMIDOR_SUPPORT_ADDRESS ""
#endif
#ifndef LUMIDOR_UPDATE_PUBLIC_KEY
#define LUMIDOR_UPDATE_PUBLIC_KEY ""
#endif

namespace lumidor {

namespace {

std::optional<QByteArray> &UpdatePublicKeyForTests()
{
    static std::optional<QByteArray> key;
    return key;
}

} // namespace

void SetUpdateSettingsForTests(const QUrl &baseUrl, const QByteArray &publicKey)
{
    SetUpdateServerForTests(baseUrl);
    UpdatePublicKeyForTests() = publicKey;
}

QString SupportMailAddress()
{
    return QStringLiteral(LUMIDOR_SUPPORT_ADDRESS).trimmed();
}

QByteArray UpdatePublicKey()
{
    if (UpdatePublicKeyForTests())
        return *UpdatePublicKeyForTests();
    const QByteArray hex = QByteArrayLiteral(LUMIDOR_UPDATE_PUBLIC_KEY).trimmed();
    if (hex.size() != 64)
        return {};
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(hex);
}

} // namespace lumidor
