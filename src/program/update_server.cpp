/*
 * Gives the update server's base address: the tests' override when set, else the build's setting,
 * trimmed and ended by a slash.
 */
#include "program/update_server.h"

#include <QString>

#ifndef LUMIDOR_UPDATE_BASE_URL
#define LUMIDOR_UPDATE_BASE_URL ""
#endif

namespace lumidor {

namespace {

std::optional<QUrl> &UpdateServerForTests()
{
    static std::optional<QUrl> server;
    return server;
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
    // Without the final slash, resolving a relative name against the address would replace its
    // last path segment.
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return QUrl(text);
}

} // namespace lumidor
