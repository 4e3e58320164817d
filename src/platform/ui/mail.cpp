#include "platform/ui/mail.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

namespace lumidor {

QStringList MailArguments(const TMailMessage &message)
{
    QStringList arguments{QStringLiteral("--utf8")};
    if (!message.Subject.isEmpty())
        arguments << QStringLiteral("--subject") << message.Subject;
    if (!message.Body.isEmpty())
        arguments << QStringLiteral("--body") << message.Body;
    for (const QString &path : message.Attachments)
        arguments << QStringLiteral("--attach") << QFileInfo(path).absoluteFilePath();
    if (!message.RecipientAddress.isEmpty())
        arguments << message.RecipientAddress;
    return arguments;
}

bool SendMail(const TMailMessage &message, QString *failure, std::chrono::milliseconds timeout)
{
    const auto fail = [failure](const QString &why) {
        if (failure)
            *failure = why;
        return false;
    };
    QProcess process;
    process.setProgram(QStringLiteral("xdg-email"));
    process.setArguments(MailArguments(message));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());

    process.start();
    if (!process.waitForStarted(5000))
        return fail(QStringLiteral("xdg-email could not be started (") + process.errorString() +
                    QLatin1Char(')'));
    // Wait in short steps with the events served, so the windows stay alive meanwhile (a nested
    // event loop would return at once once the application has been told to quit).
    QElapsedTimer elapsed;
    elapsed.start();
    bool timedOut = false;
    while (!process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (elapsed.elapsed() >= timeout.count()) {
            timedOut = true;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (timedOut) {
        process.kill();
        process.waitForFinished(5000);
        return fail(QStringLiteral("xdg-email did not finish in time"));
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return fail(QStringLiteral("xdg-email crashed"));
    if (process.exitCode() != 0)
        return fail(QStringLiteral("xdg-email ended with exit code ") + QString::number(process.exitCode()));
    return true;
}

QUrl MailtoUrl(const QString &address, const QString &subject, const QString &body)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    // Each value fully percent-encoded, so "&", "#", "%" or "+" in a path cannot change the link.
    QByteArray query;
    if (!subject.isEmpty())
        query += "Subject=" + QUrl::toPercentEncoding(subject);
    if (!body.isEmpty())
        query += QByteArray(query.isEmpty() ? "" : "&") + "Body=" + QUrl::toPercentEncoding(body);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

TUrlOpener DefaultUrlOpener()
{
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

} // namespace lumidor
