#pragma once

// Mail through the desktop's mail handler: `xdg-email` composes the message in the user's mail
// program (which shows it; the user sends or discards it). Arguments go as a list, never
// through a shell, so subjects and attachment paths with blanks or quotes arrive whole. When
// the handler is missing or fails, a "mailto:" link opened by the desktop is the fallback.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

namespace lumidor {

struct TMailMessage
{
    QString Subject;
    QString Body;
    // The recipient; none when empty.
    QString RecipientAddress;
    // Absolute paths, in order.
    QStringList Attachments;
};

// The arguments given to xdg-email for the message.
QStringList MailArguments(const TMailMessage &message);

// Composes the message in the mail program and waits (at most `timeout`, events still served)
// until the handler has taken it. False when the handler could not be started, failed, or did
// not finish in time; `failure` then says what failed.
bool SendMail(const TMailMessage &message, QString *failure,
              std::chrono::milliseconds timeout = std::chrono::minutes(2));

// "mailto:<address>?Subject=...&Body=..." (empty fields left out), each value percent-encoded.
QUrl MailtoUrl(const QString &address, const QString &subject, const QString &body = {});

// The desktop's opener of links (tests replace it); the default is QDesktopServices::openUrl.
using TUrlOpener = std::function<bool(const QUrl &url)>;
TUrlOpener DefaultUrlOpener();

} // namespace lumidor
