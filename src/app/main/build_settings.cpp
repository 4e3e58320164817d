/*
 * Turns text fixed at build time into the support address, page and update URLs and the update
 * key, giving an empty value where a check fails. Settings stored by a test replace the update URL
 * and key together.
 */
#include "app/main/build_settings.h"

#include <cctype>
#include <optional>

#ifndef LUMIDOR_SUPPORT_ADDRESS
#define LUMIDOR_SUPPORT_ADDRESS ""
#endif
#ifndef LUMIDOR_UPDATE_BASE_URL
#define LUMIDOR_UPDATE_BASE_URL ""
#endif
#ifndef LUMIDOR_HOME_PAGE_URL
#define LUMIDOR_HOME_PAGE_URL ""
#endif
#ifndef LUMIDOR_COMMUNITY_URL
#define LUMIDOR_COMMUNITY_URL ""
#endif
#ifndef LUMIDOR_UPDATE_PUBLIC_KEY
#define LUMIDOR_UPDATE_PUBLIC_KEY ""
#endif

namespace lumidor {

namespace {

struct TUpdateSettings
{
    QUrl BaseUrl;
    QByteArray PublicKey;
};

// Only an absolute URL passes: "help/index" parses but has no scheme, so the result is an empty
// QUrl.
QUrl PageUrl(const char *setting)
{
    const QUrl url(QString::fromUtf8(setting).trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

std::optional<TUpdateSettings> &UpdateSettingsForTests()
{
    static std::optional<TUpdateSettings> settings;
    return settings;
}

} // namespace

void SetUpdateSettingsForTests(const QUrl &baseUrl, const QByteArray &publicKey)
{
    UpdateSettingsForTests() = TUpdateSettings{baseUrl, publicKey};
}

QString SupportMailAddress()
{
    return QStringLiteral(LUMIDOR_SUPPORT_ADDRESS).trimmed();
}

QUrl UpdateServerBaseUrl()
{
    if (UpdateSettingsForTests())
        return UpdateSettingsForTests()->BaseUrl;
    QString text = QStringLiteral(LUMIDOR_UPDATE_BASE_URL).trimmed();
    if (text.isEmpty())
        return {};
    // Resolving a relative name replaces whatever follows the last slash: "/updates" plus "a"
    // gives "/a", while "/updates/" plus "a" gives "/updates/a".
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return QUrl(text);
}

QUrl HomePageUrl()
{
    return PageUrl(LUMIDOR_HOME_PAGE_URL);
}

QUrl CommunityPageUrl()
{
    return PageUrl(LUMIDOR_COMMUNITY_URL);
}

QByteArray UpdatePublicKey()
{
    if (UpdateSettingsForTests())
        return UpdateSettingsForTests()->PublicKey;
    const QByteArray hex = QByteArrayLiteral(LUMIDOR_UPDATE_PUBLIC_KEY).trimmed();
    if (hex.size() != 64)
        return {};
    for (char c : hex) {
        // QByteArray::fromHex skips invalid characters, so one bad digit would otherwise yield a
        // key shorter than 32 bytes. The cast matters because isxdigit is undefined for negative
        // values.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(hex);
}

} // namespace lumidor
