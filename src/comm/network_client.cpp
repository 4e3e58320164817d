/*
 * Runs the client end of a network link: a reader thread connects, logs in, asks for the server's
 * state and turns the answers into unit tables, capabilities, callbacks and a stored house
 * document. Execute loops over OpenConnection and RunConnection, and RunConnection passes whole
 * messages to Handle. Commands go out through WriteMessage from whatever thread calls them, so the
 * stream is shared under m_writeLock and m_streamLock. The two are separate so that
 * CloseConnection can abort a write that is still in progress. Changes to the window and the house
 * document go through MainThread::Sync, while notices are posted without waiting.
 */
#include "comm/network_client.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/network_reader.h"
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/socket_stream.h"
#include "comm/thread.h"
#include "platform/data_folder.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace lumidor {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// DataFolder and Timings keep their defaults here; CreateNetworkClient fills in the folder
// afterwards.
TNetworkClientOptions NetworkClientOptionsFromSettings(const QString &host, quint16 port)
{
    TNetworkClientOptions options;
    options.Host = host;
    options.Port = port;
    // Set before the try block, so this value remains when Settings() throws.
    options.PasswordBase64 = DefaultPasswordBase64();
    try {
        auto &settings = Settings();
        // A password that cannot be read is not replaced by the default: the client logs in
        // without one and the server refuses it.
        options.PasswordBase64 =
            ReadPasswordSetting(settings, keys::Passwords::ClientPassword).value_or(QString());
        options.DetailedLogging = settings.Read(keys::Logging::DetailedLogging);
    } catch (const Exception &) {
        // No settings installed: the defaults hold.
    }
    return options;
}

std::unique_ptr<TX10_Gateway> CreateNetworkClient(const TControllerArguments &arguments,
                                                  const TGatewayCallbacks &callbacks)
{
    // This read stands outside any try block: without installed settings the exception reaches the
    // caller, unlike in NetworkClientOptionsFromSettings.
    const int port = Settings().Read(keys::Network::ClientPort);
    // The range is checked before the narrowing to quint16, which would otherwise wrap: 70000
    // would become port 4464. With the check, 0, negative numbers and 65536 upwards give the
    // default port, and 65535 is still accepted.
    TNetworkClientOptions options = NetworkClientOptionsFromSettings(
        arguments.Host, quint16(port > 0 && port < 65536 ? port : keys::Network::ClientPort.Default));
    options.DataFolder = arguments.DataFolder;
    // Runs after the settings and the folder are filled in, so the caller's hook has the last word
    // on each option.
    if (arguments.ConfigureClient)
        arguments.ConfigureClient(options);
    // Nothing is connected yet: the reader thread starts with Connect().
    return std::make_unique<TX10_Network>(std::move(options), arguments.ActiveHouse, callbacks);
}

// ---- The reader thread -------------------------------------------------------------------------

class TX10_Network::TCommThread : public TThread
{
public:
    // m_owner and m_timings are references into the controller object, so the thread must end
    // before that object does; its destructor sees to this through Disconnect.
    explicit TCommThread(TX10_Network &owner)
        : TThread(QStringLiteral("Network comm"), QStringLiteral("Network comm thread has crashed: ")),
          m_owner(owner), m_timings(owner.m_options.Timings)
    {
    }
    // Stop belongs in this destructor and not just in a base one: Execute uses this class's
    // members, which are already gone when a base destructor runs.
    ~TCommThread() override { Stop(); }

protected:
    // One pass of the loop is one connection attempt, with the connection's whole life inside
    // RunConnection. A failed attempt and an ended connection both lead to the Reconnect pause.
    // After a refused login the two pauses add up, and the exchange clears the flag so that the
    // next ordinary break waits for Reconnect alone.
    void Execute() override
    {
        while (!Terminated()) {
            const int socket = OpenConnection();
            if (socket >= 0)
                RunConnection(socket);
            if (Terminated())
                break;
            // The pause after a refused login comes after the connection has ended, so the
            // window shows the client disconnected (and gives it nothing to send) meanwhile.
            if (std::exchange(m_loginRefused, false) && WaitTerminated(m_timings.LoginRefusedPause))
                break;
            WaitTerminated(m_timings.Reconnect);
        }
    }

private:
    // A connected socket, or -1 (the failure logged unless it was a time-out or an unusable
    // address).
    int OpenConnection()
    {
        // The hints limit the lookup to IPv4 stream addresses, which matches the AF_INET socket
        // made below. The first address found is the one tried.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const QByteArray host = m_owner.m_options.Host.toUtf8();
        const QByteArray port = QByteArray::number(m_owner.m_options.Port);
        if (const int error = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); error != 0) {
            // getaddrinfo has its own error codes, so the text comes from gai_strerror and not
            // from strerror as for the socket errors below.
            AddToLog(QStringLiteral("Socket error: ") + QString::fromLocal8Bit(::gai_strerror(error)));
            return -1;
        }
        // Owns the address list, so every return from here on frees it.
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
        // Non-blocking, so that connect returns at once and the loop below can watch for
        // termination and for our own deadline. The socket is set back to blocking once it is
        // connected.
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0)
            return -1;
        int error = 0;
        if (::connect(socket, found->ai_addr, found->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // Assume a time-out until the socket says otherwise: if the loop runs out or is
                // told to end, this value stays, and the failure is not logged.
                error = ETIMEDOUT;
                const auto deadline = Clock::now() + m_timings.ConnectTimeout;
                while (!Terminated() && Clock::now() < deadline) {
                    pollfd fd{socket, POLLOUT, 0};
                    // Waits in slices of 50 ms so that Terminated() is looked at often. An
                    // interrupted poll returns -1 and simply leads to the next slice.
                    if (::poll(&fd, 1, 50) > 0) {
                        // A writable socket does not prove success, since a refused connection
                        // wakes poll too. SO_ERROR tells them apart: 0 for connected, otherwise
                        // the errno of the failure.
                        socklen_t length = sizeof error;
                        ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
                        break;
                    }
                }
            }
        }
        // A connection that succeeded just as the thread was told to end is closed here as well,
        // without a log line.
        if (error != 0 || Terminated()) {
            if (error != 0 && error != ETIMEDOUT && error != EADDRNOTAVAIL)
                AddToLog(QStringLiteral("Socket error: ") + QString::fromLocal8Bit(std::strerror(error)));
            ::close(socket);
            return -1;
        }
        ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK);
        // The caller now owns the descriptor; RunConnection closes it through TClose.
        return socket;
    }

    void RunConnection(int socket)
    {
        // Shared, because WriteMessage takes its own reference and uses the stream outside
        // m_streamLock.
        auto stream = std::make_shared<TMyWinSocketStream>(socket, m_timings.ClientPass);
        {
            // m_closing is cleared in the same locked step that publishes the stream. A close
            // request left over from the previous connection therefore cannot end this one, and a
            // new request finds the stream it is meant for.
            std::lock_guard guard(m_owner.m_streamLock);
            m_owner.m_closing = false;
            m_owner.m_stream = stream;
        }
        // Ends the connection however this pass ends (an exception included).
        struct TClose
        {
            TX10_Network &owner;
            std::shared_ptr<TMyWinSocketStream> stream;
            int socket;
            ~TClose()
            {
                // Abort comes before the locks: a WriteMessage in progress holds m_writeLock until
                // WriteAll returns, and the next step has to wait for that lock.
                stream->Abort();
                {
                    // Holding the write lock means no WriteAll is running, and resetting m_stream
                    // means none can start. The descriptor can then be closed below without a late
                    // write reaching another file that got the same number. scoped_lock takes both
                    // locks without a deadlock against WriteMessage, which takes them one after
                    // the other.
                    std::scoped_lock guard(owner.m_writeLock, owner.m_streamLock);
                    owner.m_stream.reset();
                    owner.m_loggedIn = false;
                }
                ::close(socket);
                AddToLog(QStringLiteral("Client disconnected"));
                PostToMain(TPrivateMessage::ClientDisconnected);
            }
        } close{m_owner, stream, socket};

        {
            std::function<void(const QString &)> sink;
            {
                // The sink is copied under the lock and called after its release, so it may itself
                // call SetLocalAddressSink; the mutex is not recursive. It runs in the reader
                // thread.
                std::lock_guard guard(m_owner.m_wiringLock);
                sink = m_owner.m_localAddressSink;
            }
            if (sink)
                sink(stream->LocalAddress());
        }
        AddToLog(QStringLiteral("Client connected"));
        PostToMain(TPrivateMessage::ClientConnected);
        RestartKeepAlive();
        // The login request goes first. The others follow without waiting for its answer, so they
        // are sent before m_loggedIn can turn true; the answers are handled in the loop below.
        m_owner.SendGetConnected();
        m_owner.SendGetInterfaceType();
        m_owner.SendGetMonitoredHouseCode();
        m_owner.StatusRequest();
        m_owner.SendGetFile();

        TNetworkMessageReader reader(*stream, TNetworkSide::Client);
        while (!Terminated() && !m_owner.m_closing) {
            // m_lastHeard is the start of the current quiet period, not strictly the last message.
            // With a KeepAlive of 10 s, silence at 10 s sends a request and restarts the period;
            // if it is still silent at 20 s, the pending flag is found set and the connection
            // ends.
            if (Clock::now() - m_lastHeard >= m_timings.KeepAlive) {
                if (m_owner.m_keepAlivePending.exchange(false))
                    return; // silent for two keep-alive periods
                m_owner.m_keepAlivePending = true;
                m_lastHeard = Clock::now();
                m_owner.SendKeepAlive();
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_lastHeard + m_timings.KeepAlive - Clock::now());
            // Waits until the keep-alive is due but no longer than ClientPass, so Terminated() and
            // m_closing are checked regularly. With 300 ms left and a ClientPass of 100 ms it
            // waits 100 ms; a remainder of 0.4 ms is cut to 0 and raised to 1 ms.
            const auto wait = std::clamp(left, std::chrono::milliseconds(1), m_timings.ClientPass);
            if (!stream->WaitForData(wait))
                continue;
            // Once data has begun to arrive, the header and payload get the PayloadTimeout. The
            // short pass time-out returns after the message; the early returns need not restore
            // it, as the stream ends with them.
            stream->SetTimeout(m_timings.PayloadTimeout);
            const TNetworkReadResult head = reader.ReadHeader();
            if (!head.Ok())
                return;
            // Any header counts as a sign of life, not just the answer to a keep-alive request.
            RestartKeepAlive();
            const TNetworkReadResult message = reader.ReadPayload(head.Header);
            stream->SetTimeout(m_timings.ClientPass);
            // These two results end the connection. Any other result that is not Ok skips the
            // message, and reading goes on.
            if (message.Status == TReadStatus::Closed || message.Status == TReadStatus::Violation)
                return;
            if (message.Status == TReadStatus::Ok && !Handle(message.Message))
                return;
        }
    }

    void RestartKeepAlive()
    {
        m_owner.m_keepAlivePending = false;
        m_lastHeard = Clock::now();
    }

    void Log(const QString &name) { AddToLog(QStringLiteral("Server -> Client: ") + name); }

    // Waits for fn, so the callers' lambdas may capture locals by reference. Sync's result is not
    // looked at: during shutdown fn does not run, and locals it would have set keep their initial
    // values.
    void InMain(const std::function<void()> &fn) { MainThread::Sync(fn); }

    // False when the connection is to end.
    bool Handle(const TNetworkMessage &message)
    {
        auto &owner = m_owner;
        // Nothing more to do: RunConnection restarted the keep-alive period when the header
        // arrived.
        if (std::get_if<TKeepAliveMessage>(&message)) {
            if (owner.DetailedLogging())
                Log(QStringLiteral("Keep alive acknowledge"));
            return true;
        }
        if (const auto *login = std::get_if<TSetConnectedMessage>(&message)) {
            Log(QStringLiteral("Set connected"));
            if (login->Result == TLoginResult::Accepted) {
                owner.m_loggedIn = true;
                return true;
            }
            // Results other than Accepted, NotAuthorized and ClientNewer are reported as
            // ClientOlder.
            const TPrivateMessage refusal =
                login->Result == TLoginResult::NotAuthorized ? TPrivateMessage::NotAuthorized
                : login->Result == TLoginResult::ClientNewer ? TPrivateMessage::ClientNewer
                                                             : TPrivateMessage::ClientOlder;
            // Marks the connection as closing at once, so other threads' writes are turned away
            // before the refusal is posted. The refusal is also posted ahead of the
            // ClientDisconnected message from TClose.
            owner.CloseConnection();
            PostToMain(refusal);
            m_loginRefused = true;
            return false;
        }
        if (const auto *type = std::get_if<TSetInterfaceTypeMessage>(&message)) {
            Log(QStringLiteral("Set interface type"));
            // Checked while it is still a plain number, before the cast and the ControllerKind
            // lookup that rely on a valid kind.
            if (!IsValidInterfaceKind(type->InterfaceKind)) {
                AddToLog(QStringLiteral("Connected to an unknown interface"));
                owner.SetRemoteInterfaceKind(TInterfaceKind::CM11A);
                return false;
            }
            const auto kind = TInterfaceKind(type->InterfaceKind);
            // The capabilities are in place before the callbacks below run, so what they refresh
            // sees the new kind.
            owner.SetRemoteInterfaceKind(kind);
            if (const char *line = ControllerKind(kind).ConnectedLine)
                AddToLog(QString::fromLatin1(line));
            // Another kind brings other capabilities: the window's actions follow them.
            InMain([&] {
                if (owner.m_callbacks.OnRefreshDevices)
                    owner.m_callbacks.OnRefreshDevices();
                if (owner.m_callbacks.OnStatusChanged)
                    owner.m_callbacks.OnStatusChanged();
                owner.RefreshInterfaceActions();
            });
            return true;
        }
        if (const auto *house = std::get_if<TSetMonitoredHouseCodeMessage>(&message)) {
            Log(QStringLiteral("Set monitored house code"));
            owner.SetMonitoredHouse(house->House);
            InMain([&] {
                if (owner.m_callbacks.OnStatusChanged)
                    owner.m_callbacks.OnStatusChanged();
            });
            return true;
        }
        if (const auto *status = std::get_if<TSetStatusMessage>(&message)) {
            Log(QStringLiteral("Set status"));
            // The tables count from 0, houses from 'A' and units from 1: entry [2][4] is house C,
            // unit 5.
            for (int h = 0; h < HouseCodeCount; ++h)
                for (int u = 0; u < UnitCodeCount; ++u)
                    owner.SetUnitStatus(THouseCode('A' + h), TUnitCode(u + 1), status->UnitOn[h][u],
                                        status->UnitCommandedOn[h][u], status->UnitDimLevels[h][u]);
            // One refresh for the whole table, after the last unit is set.
            StatusReceived();
            return true;
        }
        if (const auto *update = std::get_if<TUpdateCommandMessage>(&message)) {
            Log(QStringLiteral("Update command"));
            InMain([&] {
                // Global functions concern the house and take no unit; the others go through the
                // device path with a set holding the one unit from the message.
                if (IsGlobalFunction(update->Function, update->ExtCode))
                    owner.UpdateGlobalFunction(update->Source, update->House, update->Function, update->ExtCode,
                                               Now());
                else
                    owner.ProcessDeviceFunction(update->Source, update->House, TUnitSet{update->Unit},
                                                update->Function, update->ExtCode, update->Level, Now());
                owner.CountUpdateReceived();
            });
            StatusReceived();
            return true;
        }
        if (const auto *query = std::get_if<TSetFileQueryMessage>(&message)) {
            Log(QStringLiteral("Set file query"));
            // Equal signatures mean the document received earlier is still current, so nothing is
            // fetched.
            if (query->Signature != owner.m_fileSignature)
                owner.SendGetFile();
            return true;
        }
        if (const auto *file = std::get_if<TSetFileMessage>(&message)) {
            Log(QStringLiteral("Set file: ") + QString::number(file->Data.size()) + QStringLiteral(" bytes"));
            // The signature is kept even when no data came with it; empty data leaves the stored
            // file and the open document alone.
            owner.m_fileSignature = file->Signature;
            if (!file->Data.isEmpty())
                StoreAndOpen(file->Data);
            return true;
        }
        if (const auto *image = std::get_if<TSetImageMessage>(&message)) {
            if (owner.DetailedLogging())
                Log(QStringLiteral("Set image: ") + QString::number(image->Jpeg.size()) + QStringLiteral(" bytes"));
            // The shared pointer keeps this document alive through the call, even if
            // SetClientDocument replaces it meanwhile.
            if (auto document = owner.ClientDocument())
                InMain([&] { document->AssignImage(image->House, image->Unit, image->IsOn, image->Jpeg); });
            return true;
        }
        return false; // the reader lets nothing else through on the client's side
    }

    // The reader waits for the refresh before it reads on, so the window takes in the server's
    // messages one at a time.
    void StatusReceived()
    {
        InMain([&] {
            if (m_owner.m_callbacks.OnRefreshDevices)
                m_owner.m_callbacks.OnRefreshDevices();
        });
    }

    void StoreAndOpen(const QByteArray &data)
    {
        const QString name = m_owner.ReceivedFileName();
        QDir().mkpath(QFileInfo(name).absolutePath());
        QFile file(name);
        // A short write is treated like a failed open: it is logged, the document is not opened,
        // and the connection stays up.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
            AddToLog(QStringLiteral("Error saving file"));
            return;
        }
        // QFile buffers what it writes, so the file is closed before the document reads it back.
        file.close();
        auto document = m_owner.ClientDocument();
        if (!document)
            return;
        // Starts as false so that a call that Sync did not run counts as not opened.
        bool opened = false;
        InMain([&] { opened = document->OpenReceivedFile(name); });
        if (!opened) {
            // The pause keeps a document that cannot be opened from being fetched in a tight loop;
            // no new request is made when the thread was told to end meanwhile.
            if (!WaitTerminated(m_timings.ReopenPause))
                m_owner.SendGetFile();
            return;
        }
        // Pictures are asked for after the document is open, since they are assigned to its units.
        m_owner.SendGetImages();
    }

    TX10_Network &m_owner;
    const TNetworkTimings &m_timings;
    // Used by the reader thread alone, so it needs no lock.
    Clock::time_point m_lastHeard = Clock::now();
    // Set by Handle and consumed by Execute, after RunConnection has closed the connection.
    bool m_loginRefused = false;
};

// ---- The controller object ---------------------------------------------------------------------

TX10_Network::TX10_Network(TNetworkClientOptions options, THouseCode activeHouse, TGatewayCallbacks callbacks)
    : TX10_Gateway(activeHouse, callbacks), m_options(std::move(options)),
      m_detailedLogging(m_options.DetailedLogging), m_callbacks(std::move(callbacks))
{
    AddToLog(QStringLiteral("Connecting to network address: ") + m_options.Host + QStringLiteral(" at port: ") +
             QString::number(m_options.Port));
    // The driver itself stays the Network kind, while its capabilities follow the remote kind.
    // CP10 is assumed until the server reports its own.
    SetDriverIdentity(TInterfaceKind::Network);
    SetRemoteInterfaceKind(TInterfaceKind::CP10);
}

TX10_Network::~TX10_Network()
{
    // Called here and not left to the base destructor: threads that call the virtual functions
    // must end while this class's overrides still exist. The connection they write to is closed
    // after them.
    StopThreads();
    Disconnect();
    // Elsewhere this callback runs through InMain. Here it is called directly, so it is skipped
    // when the object is destroyed in another thread.
    if (m_callbacks.OnStatusChanged && MainThread::IsMain())
        m_callbacks.OnStatusChanged();
}

void TX10_Network::SetClientDocument(std::shared_ptr<INetworkClientDocument> document)
{
    std::lock_guard guard(m_wiringLock);
    m_document = std::move(document);
}

// The sink is read when a connection opens, so a new one is first called at the next connection.
void TX10_Network::SetLocalAddressSink(std::function<void(const QString &)> sink)
{
    std::lock_guard guard(m_wiringLock);
    m_localAddressSink = std::move(sink);
}

std::shared_ptr<INetworkClientDocument> TX10_Network::ClientDocument() const
{
    std::lock_guard guard(m_wiringLock);
    return m_document;
}

QString TX10_Network::ReceivedFileName() const
{
    const QString folder =
        m_options.DataFolder.isEmpty()
            ? ProgramDataFolder()
            : m_options.DataFolder;
    return folder + QStringLiteral("/Network.x10");
}

void TX10_Network::SetRemoteInterfaceKind(TInterfaceKind kind)
{
    if (!IsValidInterfaceKind(int(kind)))
        return;
    m_remoteKind = kind;
    SetCapabilities(ControllerKind(kind).Served);
}

// Turns false as soon as a close is requested, although m_stream stays set until the reader thread
// has cleaned up.
bool TX10_Network::ConnectionOpen() const
{
    std::lock_guard guard(m_streamLock);
    return m_stream && !m_closing;
}

// Only marks and aborts; the reader thread resets the stream and closes the descriptor. While
// there is no connection the call has no effect.
void TX10_Network::CloseConnection()
{
    std::lock_guard guard(m_streamLock);
    if (m_stream) {
        m_closing = true;
        m_stream->Abort();
    }
}

void TX10_Network::Connect()
{
    std::lock_guard guard(m_threadLock);
    // A thread in its reconnect pause still counts as running and is left alone. One that has
    // finished is replaced by a new object, as Disconnect may not have been called.
    if (m_thread && !m_thread->Finished())
        return;
    m_thread = std::make_unique<TCommThread>(*this);
    m_thread->Start();
}

void TX10_Network::Disconnect()
{
    std::unique_ptr<TCommThread> thread;
    {
        std::lock_guard guard(m_threadLock);
        // Moved out so that the wait below happens without m_threadLock; a Connect called
        // meanwhile is not held up by it.
        thread = std::move(m_thread);
    }
    if (!thread)
        return;
    // Terminate comes before the close, or the reader could take the close for an ordinary break
    // and connect again. If no stream is published yet, CloseConnection does nothing and the
    // reader's own Terminated() checks end it.
    thread->Terminate();
    CloseConnection();
    thread->WaitFor();
}

bool TX10_Network::WriteMessage(const QByteArray &bytes, const QString &name, bool detailedOnly)
{
    // Held to the end of the function, across WriteAll, so the bytes of two messages never mix.
    std::lock_guard write(m_writeLock);
    std::shared_ptr<TMyWinSocketStream> stream;
    {
        // Released again before the write: CloseConnection needs this lock, and could not abort a
        // stuck write if it were held here.
        std::lock_guard guard(m_streamLock);
        if (m_closing)
            return false;
        stream = m_stream;
    }
    if (!stream)
        return false;
    if (!detailedOnly || DetailedLogging())
        AddToLog(QStringLiteral("Client -> Server: ") + name);
    // A failed write may have sent part of a message, after which the server could not find the
    // start of the next one, so the connection is given up.
    if (!stream->WriteAll(bytes)) {
        CloseConnection();
        return false;
    }
    return true;
}

void TX10_Network::SendGetConnected()
{
    // The password text never goes to the log: only the message's name does.
    WriteMessage(EncodeMessage(TGetConnectedMessage{ProtocolVersion, m_options.PasswordBase64.toLatin1()}),
                 QStringLiteral("Get connected"));
}

void TX10_Network::SendGetInterfaceType()
{
    WriteMessage(EncodeMessage(TGetInterfaceTypeMessage{}), QStringLiteral("Get interface type"));
}

void TX10_Network::SendGetMonitoredHouseCode()
{
    WriteMessage(EncodeMessage(TGetMonitoredHouseCodeMessage{}), QStringLiteral("Get monitored house code"));
}

void TX10_Network::SendGetFile()
{
    // Tells the server which document this client last received: NoFileSignature until the first
    // one has come, and kept across reconnects.
    WriteMessage(EncodeMessage(TGetFileMessage{m_fileSignature.load()}), QStringLiteral("Get file"));
}

void TX10_Network::SendGetImages()
{
    WriteMessage(EncodeMessage(TGetImagesMessage{}), QStringLiteral("Get images"));
}

void TX10_Network::SendKeepAlive()
{
    // The last argument keeps these periodic requests out of the log unless detailed logging is
    // on.
    WriteMessage(EncodeMessage(TKeepAliveMessage{}), QStringLiteral("Keep alive request"), true);
}

// The result of the write is not passed on: true is returned without a connection too.
bool TX10_Network::StatusRequest()
{
    CountActionSent();
    WriteMessage(EncodeMessage(TGetStatusMessage{}), QStringLiteral("Get status"));
    return true;
}

bool TX10_Network::GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                                  TExtendedCode ExtCode)
{
    CountActionSent();
    // The message's remaining fields, the unit among them, keep their defaults, as the function is
    // for the whole house.
    TDeviceCommandMessage message;
    message.House = House;
    message.Function = Function;
    message.ExtCode = ExtCode;
    message.Source = Source;
    WriteMessage(EncodeMessage(message), QStringLiteral("Global function"));
    return true;
}

// The two unnamed flags of the interface are not sent to the server.
bool TX10_Network::DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                                  TExtendedCode ExtCode, TDimLevel Dims, TDimDuration DimDuration, bool, bool)
{
    // Counted once per call, however many messages follow: units 2 and 5 give one action and two
    // messages, and an empty set gives one action and no message.
    CountActionSent();
    for (int unit = 1; unit <= 16; ++unit) {
        if (!Units.Contains(TUnitCode(unit)))
            continue;
        // Each unit's message takes the write lock by itself, so another thread's message may go
        // out between two units.
        WriteMessage(EncodeMessage(TDeviceCommandMessage{House, TUnitCode(unit), Function, ExtCode, Dims, DimDuration,
                                                         Source}),
                     QStringLiteral("Device function"));
    }
    return true;
}

} // namespace lumidor
