#pragma once

// One running instance per user session. The first start holds a lock file in the runtime
// folder for as long as it runs and, once its main window exists, listens on a local socket
// beside it (user-only). A second start finds the socket, hands its arguments (and its working
// folder, for relative document names) over in one message and ends; the first instance
// interprets them as its own. The running instance neither restores nor raises its window.
//
// The hand-over comes from another process, so the receiver trusts nothing in it: peers of
// another user are refused, the message is length-limited and checked whole (signature,
// length, terminators, UTF-8, no control characters, an absolute working folder) before any
// part of it is used, a list arriving while another one is processed is refused, and a
// connection that does not finish its message in time is dropped.
//
// Wire format (one message per connection):
//   4 bytes  signature, big-endian
//   4 bytes  payload length, big-endian, at most MaxPayloadBytes
//   payload  the working folder, then each argument, each followed by one zero byte, then one
//            more zero byte (so an empty argument cannot be carried: it ends the list anyway)
// Reply: one byte, 1 when the arguments were accepted, 0 when refused.
//
// The sender's side uses plain socket calls: a second start hands over before it connects to
// the window system.
//
// Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace lumidor {

struct TSingleInstOptions
{
    // The folder of the lock file and the socket (empty: $XDG_RUNTIME_DIR).
    QString Folder;
    // How long a second start waits once for the first instance's window to appear.
    std::chrono::milliseconds FirstWindowWait{5000};
    // Sender: connecting, and waiting for the receiver's answer.
    std::chrono::milliseconds ConnectTimeout{2000};
    std::chrono::milliseconds ReplyTimeout{10000};
    // Receiver: how long a connection may take to deliver its message.
    std::chrono::milliseconds ReceiveTimeout{5000};
};

// A list handed over by a second start.
struct THandedOverParams
{
    QStringList Arguments;
    QString WorkingFolder;
};

// What a second start's hand-over came to.
struct THandOver
{
    // The running instance accepted the arguments.
    bool HandedOver = false;
    // Why arguments were not handed over (empty when they were accepted, or when there were none).
    QString Error;
};

class TSingleInst : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 Signature = 0x4C6D6472u;
    static constexpr qsizetype MaxPayloadBytes = 64 * 1024;
    static constexpr qsizetype MaxArguments = 256;
    static constexpr int MaxPendingConnections = 8;
    static inline const QString LockFileName = QStringLiteral("Lumidor.lock");
    static inline const QString SocketName = QStringLiteral("Lumidor.socket");

    explicit TSingleInst(TSingleInstOptions options = {}, QObject *parent = nullptr);
    ~TSingleInst() override;

    QString Folder() const { return m_options.Folder; }
    QString LockFilePath() const;
    QString SocketPath() const;

    // Tries once to take the lock; true when this process holds it (now or already). A lock
    // left by a process that has died is taken over.
    bool TryLock();
    bool IsFirst() const { return m_isFirst; }

    // True when this start should go on. Otherwise it has handed `arguments` over to the
    // running instance (`handedOver`: they were accepted) or found an instance that has no
    // window yet, and should end.
    bool CanStart(const QStringList &arguments, const QString &workingFolder, bool &handedOver);
    // Why the last CanStart handed no arguments over although there were some (empty when they
    // were accepted, or when there were none): for the second start's own error output.
    QString HandOverError() const { return m_handOverError; }

    // Waits while another instance holds the lock, at most `attempts` times `interval`, running
    // pending events between looks; true when this process then holds the lock.
    bool WaitForLock(int attempts, std::chrono::milliseconds interval);

    // The hand-over to a running instance whose window answers at once (none: no window
    // answered and nothing was sent). It takes no lock and needs no application object, so a
    // second start makes it before it sets anything else up; CanStart makes it too.
    static std::optional<THandOver> HandOverToWindow(const TSingleInstOptions &options,
                                                     const QStringList &arguments,
                                                     const QString &workingFolder);

    // The first instance, once its window exists: listens for second starts. False when the
    // socket cannot be created (second starts then find no window).
    bool StartListening();
    bool Listening() const;
    // Stops listening and lets go of the lock while this process goes on (an installed update's
    // new program waits for it). Later starts then find no instance here.
    void LetGo();

    // The receiver: called for each valid list while no other is processed (a list arriving
    // meanwhile is refused). Without a receiver every list is refused.
    std::function<void(const THandedOverParams &)> OnParamsReceived;
    bool ProcessingRemoteParams() const { return m_processing; }

    // The message for a list, and the reading of a payload (for tests and the receiver).
    static std::optional<QByteArray> EncodeParams(const QStringList &arguments, const QString &workingFolder);
    static std::optional<THandedOverParams> DecodePayload(const QByteArray &payload);

private:
    void NewConnection();
    void ReadFrom(QLocalSocket *socket);
    void Answer(QLocalSocket *socket, bool accepted);

    TSingleInstOptions m_options;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_handOverError;
    bool m_isFirst = false;
    bool m_processing = false;
    int m_openConnections = 0;
};

} // namespace lumidor
