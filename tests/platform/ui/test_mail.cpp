// Mail through the desktop's mail handler: the argument list it gets, its failures, and the
// mailto link of the fallback.

#include "platform/ui/mail.h"

#include "support/fake_xdg_email.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

QString WriteFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return fileName;
}

TEST(Mail, EachFieldAndAttachmentReachesTheMailHandlerAsOneArgument)
{
    QTemporaryDir dir;
    const QString odd =
        WriteFile(dir.filePath(QStringLiteral("Crash \"log\" it's; $(here) & there.txt")), "odd");
    const QString plain = WriteFile(dir.filePath(QStringLiteral("plain.txt")), "plain");
    FakeXdgEmail mailer;
    TMailMessage message;
    message.Subject = QStringLiteral("Unhandled \"exception\" & more");
    message.Body = QStringLiteral("line one\nline two");
    message.RecipientAddress = QStringLiteral("support@lumidor.example");
    message.Attachments = {odd, plain};
    QString failure;
    ASSERT_TRUE(SendMail(message, &failure)) << failure.toStdString();
    EXPECT_EQ(mailer.Arguments(),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.Subject,
                           QStringLiteral("--body"), message.Body, QStringLiteral("--attach"), odd,
                           QStringLiteral("--attach"), plain, message.RecipientAddress}));
    EXPECT_EQ(mailer.Attachments(), (QByteArrayList{"odd", "plain"}));
}

TEST(Mail, AnEmptySubjectBodyOrRecipientIsLeftOut)
{
    FakeXdgEmail mailer;
    ASSERT_TRUE(SendMail({}, nullptr));
    EXPECT_EQ(mailer.Arguments(), QStringList{QStringLiteral("--utf8")});
}

TEST(Mail, AFailingOrMissingHandlerSaysWhatFailed)
{
    {
        FakeXdgEmail mailer(4);
        QString failure;
        EXPECT_FALSE(SendMail({}, &failure));
        EXPECT_EQ(failure, QStringLiteral("xdg-email ended with exit code 4"));
    }
    QTemporaryDir empty;
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    QString failure;
    EXPECT_FALSE(SendMail({}, &failure));
    qputenv("PATH", saved);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("xdg-email could not be started")))
        << failure.toStdString();
}

TEST(Mail, TheMailtoLinkCarriesPathsWithDelimitersWhole)
{
    const QString body =
        QStringLiteral("Please attach the following file to this mail: /tmp/a&b #1 100%+x.txt.");
    const QUrl url = MailtoUrl(QStringLiteral("support@lumidor.example"),
                               QStringLiteral("Unhandled exception Lumidor"), body);
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("support@lumidor.example"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Subject"), QUrl::FullyDecoded),
              QStringLiteral("Unhandled exception Lumidor"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Body"), QUrl::FullyDecoded), body);
    EXPECT_FALSE(url.hasFragment());
    // Without a body the link has none; the subject keeps its trailing blank.
    const QUrlQuery subjectOnly(
        MailtoUrl(QStringLiteral("a@b.example"), QStringLiteral("Change request Lumidor: ")));
    EXPECT_EQ(subjectOnly.queryItemValue(QStringLiteral("Subject"), QUrl::FullyDecoded),
              QStringLiteral("Change request Lumidor: "));
    EXPECT_FALSE(subjectOnly.hasQueryItem(QStringLiteral("Body")));
}

} // namespace
} // namespace lumidor::test
