#include "comm/services.h"

#include "comm/log.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>
#include <cstring>
#include <memory>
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

// The system's proxy configuration, except for this computer itself.
class TSystemProxyFactory final : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString host = query.peerHostName();
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            QHostAddress(host).isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

constexpr qsizetype kBlockSize = 1024;

// The body as the block reader delivers it: blocks of at most 1024 bytes, each kept up to its
// first zero byte.
QByteArray JoinBlocks(const QByteArray &body)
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
    return joined;
}

struct TDownload
{
    bool opened = false;
    QByteArray body;
};

// Runs in its own thread with its own event loop, so the caller blocks without running any
// of its own events in the middle of whatever it was doing.
TDownload Fetch(const QUrl &url, std::chrono::milliseconds timeout)
{
    TDownload result;
    QNetworkAccessManager manager;
    manager.setProxyFactory(new TSystemProxyFactory);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("MyApp"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setRawHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    request.setTransferTimeout(int(timeout.count()));

    QEventLoop loop;
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        result.opened = status.toInt() < 400;
    else
        result.opened = reply->error() == QNetworkReply::NoError;
    if (result.opened)
        result.body = reply->readAll();
    return result;
}

} // namespace

bool DownloadText(const QUrl &url, QString &text, std::chrono::milliseconds timeout)
{
    text.clear();
    if (!url.isValid() || url.isRelative())
        return false;
    TDownload download;
    // A plain thread: joining it orders its result before the caller reads it.
    std::thread worker([&] { download = Fetch(url, timeout); });
    worker.join();
    if (!download.opened)
        return false;
    text = QString::fromUtf8(JoinBlocks(download.body));
    return true;
}

} // namespace lumidor
