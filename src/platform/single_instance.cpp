#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumidor {

namespace {

constexpr qsizetype HeaderBytes = 8;

void PutUInt32(QByteArray &bytes, quint32 value)
{
    bytes.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

quint32 GetUInt32(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// A text the hand-over may carry: not empty, no control characters (no zero byte, no line
// break that could forge a log line).
bool CarriableText(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

// Whether the peer of a local socket runs as this user.
bool PeerIsThisUser(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return false;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

QString DefaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace

TSingleInst::TSingleInst(TSingleInstOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    if (m_options.Folder.isEmpty())
        m_options.Folder = DefaultFolder();
}

TSingleInst::~TSingleInst()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString TSingleInst::LockFilePath() const
{
    return QDir(m_options.Folder).filePath(LockFileName);
}

QString TSingleInst::SocketPath() const
{
    return QDir(m_options.Folder).filePath(SocketName);
}

bool TSingleInst::TryLock()
{
    if (m_isFirst)
        return true;
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(LockFilePath());
        // Only a dead holder makes the lock stale, never its age: the first instance may run for
        // months.
        m_lock->setStaleLockTime(0);
    }
    m_isFirst = m_lock->tryLock(0);
    return m_isFirst;
}

bool TSingleInst::WaitForLock(int attempts, std::chrono::milliseconds interval)
{
    for (int i = 0; i < attempts; ++i) {
        if (TryLock())
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(static_cast<unsigned long>(interval.count()));
    }
    return TryLock();
}

bool TSingleInst::CanStart(const QStringList &arguments, const QString &workingFolder, bool &handedOver)
{
    handedOver = false;
    m_handOverError.clear();
    TryLock();
    if (m_isFirst)
        return true;
    std::optional<THandOver> handOver = HandOverToWindow(m_options, arguments, workingFolder);
    if (!handOver) {
        // Another instance is starting: give its window one chance to appear.
        QThread::msleep(static_cast<unsigned long>(m_options.FirstWindowWait.count()));
        handOver = HandOverToWindow(m_options, arguments, workingFolder);
        if (!handOver && TryLock())
            return true;
    }
    if (handOver) {
        handedOver = handOver->HandedOver;
        m_handOverError = handOver->Error;
    } else if (!arguments.isEmpty()) {
        // Without a window the arguments are lost.
        m_handOverError = QStringLiteral("Lumidor is starting in another process and does not answer yet");
    }
    return false;
}

namespace {

// The sender's end of the socket, by plain socket calls. Every call is bounded by the socket's
// own time-outs.
class TWindowLink
{
public:
    // Connected to the socket at `path`, or none when nobody listens there.
    static std::unique_ptr<TWindowLink> Connect(const QString &path, std::chrono::milliseconds timeout)
    {
        const QByteArray native = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (native.isEmpty() || native.size() >= qsizetype(sizeof(address.sun_path)))
            return nullptr;
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        std::unique_ptr<TWindowLink> link(new TWindowLink(fd));
        // A connect that waits (the listener's queue is full) waits at most the send time-out.
        if (!link->SetTimeout(SO_SNDTIMEO, timeout))
            return nullptr;
        int result = 0;
        do
            result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
        while (result != 0 && errno == EINTR);
        return result == 0 ? std::move(link) : nullptr;
    }
    ~TWindowLink() { ::close(m_fd); }
    TWindowLink(const TWindowLink &) = delete;
    TWindowLink &operator=(const TWindowLink &) = delete;

    // Sends the message and reads the one-byte answer; false on a time-out or a broken link.
    bool Exchange(const QByteArray &message, std::chrono::milliseconds timeout, char &answer)
    {
        if (!SetTimeout(SO_SNDTIMEO, timeout) || !SetTimeout(SO_RCVTIMEO, timeout))
            return false;
        for (qsizetype sent = 0; sent < message.size();) {
            const ssize_t n =
                ::send(m_fd, message.constData() + sent, std::size_t(message.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        ssize_t got = 0;
        do
            got = ::recv(m_fd, &answer, 1, 0);
        while (got < 0 && errno == EINTR);
        return got == 1;
    }

private:
    explicit TWindowLink(int fd) : m_fd(fd) {}
    bool SetTimeout(int option, std::chrono::milliseconds timeout) const
    {
        const auto ms = std::max<long long>(1, timeout.count());
        const timeval value{time_t(ms / 1000), suseconds_t(ms % 1000 * 1000)};
        return ::setsockopt(m_fd, SOL_SOCKET, option, &value, sizeof(value)) == 0;
    }
    int m_fd;
};

} // namespace

std::optional<THandOver> TSingleInst::HandOverToWindow(const TSingleInstOptions &options,
                                                       const QStringList &arguments,
                                                       const QString &workingFolder)
{
    const QString folder = options.Folder.isEmpty() ? DefaultFolder() : options.Folder;
    const std::unique_ptr<TWindowLink> window =
        TWindowLink::Connect(QDir(folder).filePath(SocketName), options.ConnectTimeout);
    if (!window)
        return std::nullopt;
    THandOver result;
    // Without arguments nothing is handed over.
    if (arguments.isEmpty())
        return result;
    const std::optional<QByteArray> message = EncodeParams(arguments, workingFolder);
    char answer = 0;
    if (!message)
        result.Error = QStringLiteral("The arguments are too long or hold control characters");
    else if (!(result.HandedOver = window->Exchange(*message, options.ReplyTimeout, answer) && answer == 1))
        result.Error = QStringLiteral("The running Lumidor refused the arguments (it is busy with others)");
    return result;
}

std::optional<QByteArray> TSingleInst::EncodeParams(const QStringList &arguments,
                                                    const QString &workingFolder)
{
    if (arguments.size() > MaxArguments || !CarriableText(workingFolder) ||
        !QDir::isAbsolutePath(workingFolder))
        return std::nullopt;
    QByteArray payload = workingFolder.toUtf8();
    payload.append('\0');
    for (const QString &argument : arguments) {
        if (!CarriableText(argument))
            return std::nullopt;
        payload.append(argument.toUtf8()).append('\0');
        if (payload.size() >= MaxPayloadBytes)
            return std::nullopt;
    }
    payload.append('\0');
    QByteArray message;
    PutUInt32(message, Signature);
    PutUInt32(message, quint32(payload.size()));
    return message + payload;
}

std::optional<THandedOverParams> TSingleInst::DecodePayload(const QByteArray &payload)
{
    // At least the folder's terminator and the list's; the last two bytes end the list.
    if (payload.size() < 3 || payload.size() > MaxPayloadBytes || !payload.endsWith(QByteArray(2, '\0')))
        return std::nullopt;
    QStringList texts;
    qsizetype at = 0;
    const qsizetype end = payload.size() - 1;
    while (at < end) {
        const qsizetype zero = payload.indexOf('\0', at);
        if (zero < 0 || zero == at)
            return std::nullopt; // an empty text before the end
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(QByteArrayView(payload).sliced(at, zero - at));
        if (decoder.hasError() || !CarriableText(text))
            return std::nullopt;
        texts.append(text);
        if (texts.size() > MaxArguments + 1)
            return std::nullopt;
        at = zero + 1;
    }
    if (texts.isEmpty() || !QDir::isAbsolutePath(texts.first()))
        return std::nullopt;
    THandedOverParams params;
    params.WorkingFolder = texts.takeFirst();
    params.Arguments = texts;
    return params;
}

bool TSingleInst::StartListening()
{
    if (m_server)
        return m_server->isListening();
    if (!TryLock())
        return false;
    // Holding the lock, any socket file left here is a dead instance's.
    QLocalServer::removeServer(SocketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(MaxPendingConnections);
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInst::NewConnection);
    return m_server->listen(SocketPath());
}

bool TSingleInst::Listening() const
{
    return m_server && m_server->isListening();
}

void TSingleInst::LetGo()
{
    if (m_server) {
        // Closing removes the socket file.
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock)
        m_lock->unlock();
    m_isFirst = false;
}

void TSingleInst::NewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_openConnections >= MaxPendingConnections || !PeerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_openConnections;
        connect(socket, &QObject::destroyed, this, [this] { --m_openConnections; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        QTimer::singleShot(m_options.ReceiveTimeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        ReadFrom(socket);
    }
}

void TSingleInst::ReadFrom(QLocalSocket *socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    if (socket->bytesAvailable() < HeaderBytes)
        return;
    const QByteArray header = socket->peek(HeaderBytes);
    const quint32 length = GetUInt32(header, 4);
    if (GetUInt32(header, 0) != Signature || length > quint32(MaxPayloadBytes)) {
        Answer(socket, false);
        return;
    }
    if (socket->bytesAvailable() < HeaderBytes + qint64(length))
        return;
    socket->skip(HeaderBytes);
    const QByteArray payload = socket->read(length);
    const std::optional<THandedOverParams> params = DecodePayload(payload);
    // Extra bytes after the message make it malformed as well.
    const bool accepted = params && socket->bytesAvailable() == 0 && OnParamsReceived && !m_processing;
    Answer(socket, accepted);
    if (!accepted)
        return;
    // The sender has its answer; the list is processed after, so that a box it shows does not
    // keep the second start waiting. Lists arriving meanwhile are refused.
    m_processing = true;
    const auto receiver = OnParamsReceived;
    receiver(*params);
    m_processing = false;
}

void TSingleInst::Answer(QLocalSocket *socket, bool accepted)
{
    socket->setProperty("answered", true);
    const char reply = accepted ? 1 : 0;
    socket->write(&reply, 1);
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace lumidor

#include "moc_single_instance.cpp"
