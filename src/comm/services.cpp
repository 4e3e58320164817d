#include "comm/services.h"

#include "comm/fatal_signal.h"
#include "comm/log.h"

#include <QEventLoop>
#include <QNetworkInterface>

#include <cerrno>
#include <cstring>
#include <thread>

namespace lumidor {

QString SystemErrorText(int code)
{
    // strerrordesc_np has no "Unknown error N" fallback text: null means the system has none.
    const char *description = strerrordesc_np(code);
    const QString text = description ? QString::fromLocal8Bit(description).trimmed() : QString();
    if (text.isEmpty())
        return QStringLiteral("unknown error (") + QString::number(code) + QLatin1Char(')');
    return text + QStringLiteral(" (") + QString::number(code) + QLatin1Char(')');
}

void ErrorCodeText(int &code, QString &text)
{
    code = errno;
    text = SystemErrorText(code);
}

QString LastErrorText()
{
    int code = 0;
    QString text;
    ErrorCodeText(code, text);
    return text;
}

QString SocketErrorText(int errorCode)
{
    return QStringLiteral("Socket error: ") + SystemErrorText(errorCode);
}

void LogSocketError(int errorCode)
{
    AddToLog(SocketErrorText(errorCode));
}

QString ChooseLocalIPAddress(const QList<TInterfaceAddress> &addresses)
{
    const TInterfaceAddress *loopback = nullptr;
    for (const TInterfaceAddress &entry : addresses) {
        if (entry.Address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (entry.Loopback || entry.Address.isLoopback()) {
            if (!loopback)
                loopback = &entry;
            continue;
        }
        if (entry.Up)
            return entry.Address.toString();
    }
    return loopback ? loopback->Address.toString() : QStringLiteral("Unknown");
}

QString GetLocalIPAddress()
{
    QList<TInterfaceAddress> addresses;
    for (const QNetworkInterface &face : QNetworkInterface::allInterfaces()) {
        const auto flags = face.flags();
        const bool up =
            flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
        const bool loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &entry : face.addressEntries())
            addresses.append({entry.ip(), up, loopback});
    }
    return ChooseLocalIPAddress(addresses);
}

namespace {

constexpr qsizetype kBlockSize = 1024;

// A body as the block reader delivers it: blocks of at most 1024 bytes, each kept up to its
// first zero byte, decoded as UTF-8. Only DownloadText reads so; published versions and release
// notes are read whole, as they were sent.
QString TextOfBlocks(const QByteArray &body)
{
    QByteArray joined;
    joined.reserve(body.size());
    for (qsizetype at = 0; at < body.size(); at += kBlockSize) {
        QByteArray block = body.mid(at, kBlockSize);
        const qsizetype zero = block.indexOf('\0');
        if (zero >= 0)
            block.truncate(zero);
        joined += block;
    }
    return QString::fromUtf8(joined);
}

} // namespace

TFetchLimits DownloadTextLimits(std::chrono::milliseconds total)
{
    TFetchLimits limits;
    limits.Total = total;
    limits.MaxBytes = 1024 * 1024;
    limits.CutAtMaxBytes = true;
    return limits;
}

QString PrintableText(const QString &text, qsizetype maxChars, bool keepLineBreaks)
{
    QString printable;
    QString cut = text.left(maxChars);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    if (keepLineBreaks)
        cut.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    printable.reserve(cut.size() + 8);
    for (QChar c : cut) {
        const char16_t u = c.unicode();
        if (keepLineBreaks && (u == u'\n' || u == u'\t')) {
            printable += c;
        } else if (u == u'\n') {
            printable += QStringLiteral("\\n");
        } else if (u == u'\r') {
            printable += QStringLiteral("\\r");
        } else if (u == u'\t') {
            printable += QStringLiteral("\\t");
        } else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                   c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph) {
            // Controls, and the invisible marks that turn text around or hide it.
            printable += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, QLatin1Char('0'));
        } else {
            printable += c;
        }
    }
    if (text.size() > maxChars)
        printable += QStringLiteral("...");
    return printable;
}

bool DownloadText(const QUrl &url, QString &text, const TFetchLimits &limits)
{
    text.clear();
    if (!url.isValid() || url.isRelative())
        return false;
    bool opened = false;
    QByteArray body;
    // A thread of its own with its own event loop, so the caller blocks without running any of
    // its own events in the middle of whatever it was doing. Joining it orders its result before
    // the caller reads it.
    std::thread worker([&] {
        const TAltSignalStack signalStack; // a stack overflow here still reaches the crash handler
        QEventLoop loop;
        THttpFetch fetch(url, limits);
        QObject::connect(&fetch, &THttpFetch::Finished, &loop, &QEventLoop::quit);
        fetch.Start();
        if (fetch.Running())
            loop.exec();
        opened = fetch.Status() == TFetchStatus::Done;
        body = fetch.Body();
    });
    worker.join();
    if (!opened)
        return false;
    text = TextOfBlocks(body);
    return true;
}

} // namespace lumidor
