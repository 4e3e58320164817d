#include "program/build_settings.h"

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
#ifndef LUMIDOR_HOME_PAGE_URL
#define LUMIDOR_HOME_PAGE_URL ""
#endif
#ifndef LUMIDOR_COMMUNITY_URL
#define LUMIDOR_COMMUNITY_URL ""
#endif

namespace lumidor {

namespace {

struct TUpdateSettingsForTests
{
    std::optional<QUrl> BaseUrl;
    std::optional<QByteArray> PublicKey;
};

TUpdateSettingsForTests &UpdateSettingsForTests()
{
    static TUpdateSettingsForTests settings;
    return settings;
}

QUrl PageUrl(const char *setting)
{
    const QUrl url(QString::fromUtf8(setting).trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

} // namespace

void SetUpdateSettingsForTests(std::optional<QUrl> baseUrl, std::optional<QByteArray> publicKey)
{
    UpdateSettingsForTests() = {std::move(baseUrl), std::move(publicKey)};
}

QString SupportMailAddress()
{
    return QStringLiteral(LUMIDOR_SUPPORT_ADDRESS).trimmed();
}

QUrl UpdateServerBaseUrl()
{
    if (UpdateSettingsForTests().BaseUrl)
        return *UpdateSettingsForTests().BaseUrl;
    QString text = QStringLiteral(LUMIDOR_UPDATE_BASE_URL).trimmed();
    if (text.isEmpty())
        return {};
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return QUrl(text);
}

QByteArray UpdatePublicKey()
{
    if (UpdateSettingsForTests().PublicKey)
        return *UpdateSettingsForTests().PublicKey;
    const QByteArray hex = QByteArrayLiteral(LUMIDOR_UPDATE_PUBLIC_KEY).trimmed();
    if (hex.size() != 64)
        return {};
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(hex);
}

QUrl HomePageUrl()
{
    return PageUrl(LUMIDOR_HOME_PAGE_URL);
}

QUrl CommunityPageUrl()
{
    return PageUrl(LUMIDOR_COMMUNITY_URL);
}

} // namespace lumidor
