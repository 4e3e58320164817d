#include "program/build_addresses.h"

#include <QString>

#ifndef LUMIDOR_UPDATE_BASE_URL
#define LUMIDOR_UPDATE_BASE_URL ""
#endif
#ifndef LUMIDOR_HOME_PAGE_URL
#define LUMIDOR_HOME_PAGE_URL ""
#endif
#ifndef LUMIDOR_COMMUNITY_URL
#define LUMIDOR_COMMUNITY_URL ""
#endif
#ifndef LUMIDOR_SUPPORT_ADDRESS
#define LUMIDOR_SUPPORT_ADDRESS ""
#endif

namespace lumidor {

namespace {

std::optional<QUrl> &UpdateServerForTests()
{
    static std::optional<QUrl> server;
    return server;
}

QUrl PageUrl(const char *setting)
{
    const QUrl url(QString::fromUtf8(setting).trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

} // namespace

void SetUpdateServerForTests(std::optional<QUrl> baseUrl)
{
    UpdateServerForTests() = std::move(baseUrl);
}

QUrl UpdateServerBaseUrl()
{
    if (UpdateServerForTests())
        return *UpdateServerForTests();
    QString text = QStringLiteral(LUMIDOR_UPDATE_BASE_URL).trimmed();
    if (text.isEmpty())
        return {};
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

QString SupportMailAddress()
{
    return QStringLiteral(LUMIDOR_SUPPORT_ADDRESS).trimmed();
}

} // namespace lumidor
