/*
 * Turns three compile-time macros into a mail address, a base URL and key bytes, trimming each
 * text first.
 */
#include "app/build_settings.h"

#include <cctype>

#ifndef LUMIDOR_SUPPORT_ADDRESS
#define LUMIDOR_SUPPORT_ADDRESS ""
#endif
#ifndef LUMIDOR_UPDATE_BASE_URL
#define LUMIDOR_UPDATE_BASE_URL ""
#endif
#ifndef LUMIDOR_UPDATE_PUBLIC_KEY
#define LUMIDOR_UPDATE_PUBLIC_KEY ""
#endif

namespace lumidor {

QString SupportMailAddress()
{
    return QStringLiteral(LUMIDOR_SUPPORT_ADDRESS).trimmed();
}

QUrl UpdateServerBaseUrl()
{
    QString text = QStringLiteral(LUMIDOR_UPDATE_BASE_URL).trimmed();
    if (text.isEmpty())
        return {};
    // Resolving a relative URL drops whatever follows the base's last slash, so the base must end
    // in one to keep its last folder.
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return QUrl(text);
}

QByteArray UpdatePublicKey()
{
    const QByteArray hex = QByteArrayLiteral(LUMIDOR_UPDATE_PUBLIC_KEY).trimmed();
    if (hex.size() != 64)
        return {};
    // fromHex() skips invalid characters, which would quietly give fewer than the 32 bytes that 64
    // digits stand for.
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(hex);
}

} // namespace lumidor
