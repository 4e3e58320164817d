#include "comm/network_server.h"

#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/network_reader.h"
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/socket_stream.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace lumidor {

namespace {

using Clock = std::chrono::steady_clock;

// The name of an address, empty when it has none.
QString ReverseLookup(const QString &address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &in.sin_addr) != 1)
        return {};
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr *>(&in), sizeof in, host, sizeof host, nullptr, 0, NI_NAMEREQD) !=
        0)
        return {};
    return QString::fromLatin1(host);
}

// "EmulationDimMemoryTweak" of section "Tweaks" as it stands now.
bool EmulateDimMemoryNow()
{
    return ReadSetting(keys::Tweaks::EmulationDimMemoryTweak);
}

} // namespace

TNetworkServerOptions NetworkServerOptionsFromSettings()
{
    TNetworkServerOptions options;
    if (!SettingsExist()) {
        options.Password = DefaultPassword().toUtf8();
        return options;
    }
    auto &settings = Settings();
    const int port = settings.Read(keys::Network::ServerPort);
    options.Port = static_cast<quint16>(port > 0 && port < 65536 ? port : keys::Network::ServerPort.Default);
    options.Password = ReadPassword(settings, keys::Passwords::ServerPassword);
    options.DetailedLogging = settings.Read(keys::Logging::DetailedLogging);
    return options;
}

// ---- TMySocket ------------------------------------------------------------------------------

TMySocket::TMySocket(int socket) : ClientSocket(socket), WakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TMySocket::~TMySocket()
{
    Queue.Drain();
    if (WakeFd >= 0)
        ::close(WakeFd);
    ::close(ClientSocket);
}

bool TMySocket::Push(std::unique_ptr<TNetworkItem> item, std::size_t limit)
{
    if (Queue.Size() >= limit)
        return false;
    Queue.Push(std::move(item));
    const std::uint64_t one = 1;
    if (WakeFd >= 0)
        [[maybe_unused]] auto written = ::write(WakeFd, &one, sizeof one);
    return true;
}

void TMySocket::Close()
{
    Closed = true;
    if (Stream)
        Stream->Abort();
    else
        ::shutdown(ClientSocket, SHUT_RDWR);
    const std::uint64_t one = 1;
    if (WakeFd >= 0)
        [[maybe_unused]] auto written = ::write(WakeFd, &one, sizeof one);
}

// ---- The host-name look-up of one client ---------------------------------------------------

class TLookUpHostnameThread : public TThread
{
public:
    TLookUpHostnameThread(TNetworkServer &server, std::weak_ptr<TMySocket> client)
        : TThread(QStringLiteral("Look up hostname"), QStringLiteral("Look up hostname thread has crashed: ")),
          m_server(server), m_client(std::move(client))
    {
    }
    ~TLookUpHostnameThread() override { Stop(); }

protected:
    void Execute() override
    {
        auto client = m_client.lock();
        if (!client)
            return;
        const auto &stream = *client->Stream;
        const auto lookup = [this](const QString &address) {
            const auto &custom = m_server.m_options.ReverseLookup;
            return custom ? custom(address) : ReverseLookup(address);
        };
        const QString localName = lookup(stream.LocalAddress());
        if (!Fill([&](TMySocket &record) {
                record.LocalAddress = stream.LocalAddress();
                record.LocalPort = QString::number(stream.LocalPort());
                record.LocalHostName = localName;
                record.RemoteAddress = stream.PeerAddress();
                record.RemotePort = QString::number(stream.PeerPort());
                record.RemoteHostName = QStringLiteral("Hostname not yet retrieved");
                record.ConnectTime = Now();
            }))
            return;
        QString name;
        const auto &timings = m_server.m_options.Timings;
        for (int attempt = 0; attempt < timings.LookupAttempts; ++attempt) {
            name = lookup(stream.PeerAddress());
            if (!name.isEmpty() || attempt + 1 == timings.LookupAttempts)
                break;
            if (WaitTerminated(timings.LookupRetry))
                return;
        }
        Fill([&](TMySocket &record) {
            record.RemoteHostName = name.isEmpty() ? QStringLiteral("Hostname could not be retrieved") : name;
        });
    }

private:
    // Runs `fill` on the record under the list's lock when it is still listed.
    template <typename Fn> bool Fill(Fn &&fill)
    {
        auto client = m_client.lock();
        if (!client)
            return false;
        {
            std::lock_guard guard(m_server.m_listLock);
            const auto &list = m_server.m_clients;
            if (std::find(list.begin(), list.end(), client) == list.end())
                return false;
            fill(*client);
        }
        PostToMain(TPrivateMessage::ConnectionInfo);
        return true;
    }

    TNetworkServer &m_server;
    std::weak_ptr<TMySocket> m_client;
};

// ---- One client's thread --------------------------------------------------------------------

class TServerThread : public TConnectionThread
{
public:
    TServerThread(TNetworkServer &server, int socket)
        : TConnectionThread(QStringLiteral("Server thread"), QStringLiteral("Server thread has crashed: ")),
          m_server(server), m_options(server.m_options), m_client(std::make_shared<TMySocket>(socket))
    {
        m_stream = std::make_shared<TMyWinSocketStream>(socket, m_options.Timings.IdlePass);
        m_client->Stream = m_stream;
    }
    ~TServerThread() override
    {
        Abort();
        WaitFor();
    }

    // Ends the thread's connection and the thread (from any thread).
    void Abort() override
    {
        Terminate();
        m_client->Close();
    }

protected:
    void Execute() override
    {
        m_peer = m_stream->PeerAddress() + QLatin1Char(':') + QString::number(m_stream->PeerPort());
        AddToLog(QStringLiteral("Server: Client connected ") + m_peer);
        PostToMain(TPrivateMessage::ServerClientConnected);
        m_server.Register(m_client);
        struct TCleanup
        {
            TServerThread &self;
            ~TCleanup()
            {
                if (self.m_lookup) {
                    try {
                        self.m_lookup->Stop();
                    } catch (...) {
                        AddToLog(QStringLiteral("Freeing lookup host name thread failed"));
                    }
                }
                self.m_server.Unregister(self.m_client);
                self.m_client->Close();
                AddToLog(QStringLiteral("Server: Client disconnected ") + self.m_peer);
                PostToMain(TPrivateMessage::ServerClientDisconnected);
            }
        } cleanup{*this};
        {
            std::function<void(const QString &)> sink;
            {
                std::lock_guard guard(m_server.m_wiringLock);
                sink = m_server.m_localAddressSink;
            }
            if (sink)
                sink(m_stream->LocalAddress());
        }
        m_lookup = std::make_unique<TLookUpHostnameThread>(m_server, m_client);
        m_lookup->Start();
        m_connected = Clock::now();
        RequestLoop();
    }

private:
    enum class TWake
    {
        Data,
        Nothing,
        Failed,
    };

    TWake WaitForRequest(std::chrono::milliseconds wait)
    {
        pollfd fds[2] = {{m_client->ClientSocket, POLLIN, 0}, {m_client->WakeFd, POLLIN, 0}};
        for (;;) {
            const nfds_t count = m_client->WakeFd >= 0 && m_options.WakeOnQueue ? 2 : 1;
            const int ready = ::poll(fds, count, static_cast<int>(wait.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return TWake::Failed;
            if (m_client->Closed)
                return TWake::Failed;
            if (count == 2 && (fds[1].revents & POLLIN)) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto got = ::read(m_client->WakeFd, &count, sizeof count);
            }
            return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? TWake::Data : TWake::Nothing;
        }
    }

    void RequestLoop()
    {
        const auto &timings = m_options.Timings;
        TNetworkMessageReader reader(*m_stream, TNetworkSide::Server);
        while (!Terminated() && !m_client->Closed) {
            const int active = m_server.m_activeConnections.load();
            auto wait = timings.IdlePass;
            if (!m_loggedIn) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_connected + timings.LoginDeadline - Clock::now());
                if (left.count() <= 0) {
                    AddToLog(QStringLiteral("Server: Client (") + m_peer +
                             QStringLiteral(") did not log in in time, connection closed"));
                    return;
                }
                wait = std::min(wait, left);
            }
            const TWake wake = WaitForRequest(wait);
            if (wake == TWake::Failed)
                return;
            if (wake == TWake::Nothing) {
                if (m_loggedIn) {
                    if (!SendQueuedCommands())
                        return;
                } else {
                    m_client->Queue.Drain();
                }
            } else {
                m_stream->SetTimeout(timings.PayloadTimeout);
                const TNetworkReadResult head = reader.ReadHeader();
                if (head.Status == TReadStatus::Closed)
                    return;
                if (!m_loggedIn && head.Header.Command != TNetworkCommand::GetConnected) {
                    WaitTerminated(timings.RefusedRequestPause);
                    return;
                }
                if (head.Status == TReadStatus::Violation) {
                    AddToLog(QStringLiteral("Unexpected command received from client (") + m_stream->PeerAddress() +
                             QLatin1Char(')'));
                    return;
                }
                const TNetworkReadResult request = reader.ReadPayload(head.Header);
                if (request.Status == TReadStatus::Closed || request.Status == TReadStatus::Violation)
                    return;
                if (request.Status == TReadStatus::Ok && !Handle(request.Message))
                    return;
                m_stream->SetTimeout(timings.IdlePass);
            }
            if (m_server.m_activeConnections.load() != active)
                PostToMain(TPrivateMessage::ServerClientDisconnected);
            PostTraffic();
        }
    }

    void PostTraffic()
    {
        const auto read = static_cast<std::uint32_t>(m_stream->BytesRead());
        const auto written = static_cast<std::uint32_t>(m_stream->BytesWritten());
        bool changed = false;
        {
            std::lock_guard guard(m_server.m_listLock);
            if (m_client->BytesReadPosted != read || m_client->BytesWrittenPosted != written) {
                m_client->BytesReadPosted = read;
                m_client->BytesWrittenPosted = written;
                changed = true;
            }
        }
        if (changed)
            PostToMain(TPrivateMessage::ConnectionTraffic);
    }

    void LogRequest(const QString &name)
    {
        AddToLog(QStringLiteral("Client (") + m_peer + QStringLiteral(") -> Server: ") + name);
    }

    bool Send(const QByteArray &bytes, const QString &name, bool detailedOnly = false)
    {
        if (!detailedOnly || m_server.DetailedLogging())
            AddToLog(QStringLiteral("Server -> Client (") + m_peer + QStringLiteral("): ") + name);
        m_stream->SetTimeout(m_options.Timings.PayloadTimeout);
        return m_stream->WriteAll(bytes);
    }

    // False when the connection is to end.
    bool Handle(const TNetworkMessage &message)
    {
        if (std::get_if<TKeepAliveMessage>(&message)) {
            if (m_server.DetailedLogging())
                LogRequest(QStringLiteral("Keep alive request"));
            return Send(EncodeMessage(TKeepAliveMessage{}), QStringLiteral("Keep alive acknowledge"), true);
        }
        if (const auto *command = std::get_if<TDeviceCommandMessage>(&message)) {
            LogRequest(QStringLiteral("Device command"));
            if (auto *gateway = m_server.Gateway()) {
                if (IsGlobalFunction(command->Function, command->ExtCode))
                    gateway->QueueGlobalFunction(command->Source, command->House, command->Function,
                                                 command->ExtCode);
                else
                    gateway->QueueDeviceFunction(command->Source, command->House, TUnitSet{command->Unit},
                                                 command->Function, command->ExtCode, command->Dims,
                                                 command->DimDuration, true);
            }
            return true;
        }
        if (const auto *room = std::get_if<TRoomCommandMessage>(&message)) {
            LogRequest(QStringLiteral("Room command"));
            if (auto document = m_server.Document())
                MainThread::Sync([&] { document->RoomCommand(room->RoomIndex, room->Function, room->Source); });
            return true;
        }
        if (const auto *get = std::get_if<TGetFileMessage>(&message)) {
            LogRequest(QStringLiteral("Get file"));
            return SendFileWhenChanged(get->Signature);
        }
        if (const auto *small = std::get_if<TGetFileSmallMessage>(&message)) {
            LogRequest(QStringLiteral("Get file (small), bitmap size: ") + QString::number(small->PictureSize) +
                       QLatin1Char('x') + QString::number(small->PictureSize) + QStringLiteral(" pixels"));
            m_pictureSize = small->PictureSize;
            const QString name = DocumentFileName();
            auto document = m_server.Document();
            if (document && FileSignature(name, m_pictureSize) != small->Signature) {
                auto item = std::make_unique<TSetFileSmallCommand>();
                MainThread::Sync([&] { item->Snapshot = document->HouseSnapshot(m_pictureSize); });
                if (!item->Snapshot.isEmpty() && !m_client->Push(std::move(item), m_options.MaxQueuedItems))
                    return false;
            }
            return true;
        }
        if (std::get_if<TGetStatusMessage>(&message)) {
            LogRequest(QStringLiteral("Get status"));
            return Send(EncodeMessage(StatusMessage()), QStringLiteral("Set status"));
        }
        if (std::get_if<TGetMonitoredHouseCodeMessage>(&message)) {
            LogRequest(QStringLiteral("Get monitored house code"));
            return SendMonitoredHouseCode(MonitoredHouse());
        }
        if (const auto *login = std::get_if<TGetConnectedMessage>(&message)) {
            LogRequest(QStringLiteral("Get connected"));
            return Login(*login);
        }
        if (const auto *type = std::get_if<TGetInterfaceTypeMessage>(&message)) {
            LogRequest(QStringLiteral("Get interface type"));
            m_server.CloseDuplicates(m_client, type->ClientID);
            return Send(EncodeMessage(InterfaceMessage()), QStringLiteral("Set interface type"));
        }
        if (std::get_if<TGetImagesMessage>(&message)) {
            LogRequest(QStringLiteral("Get images"));
            if (auto document = m_server.Document()) {
                std::vector<TNetworkPicture> pictures;
                MainThread::Sync([&] { pictures = document->DevicePictures(); });
                for (auto &picture : pictures) {
                    auto item = std::make_unique<TSetImageCommand>();
                    item->Message = {picture.House, picture.Unit, picture.IsOn, std::move(picture.Jpeg)};
                    if (!m_client->Push(std::move(item), m_options.MaxQueuedItems))
                        return false;
                }
            }
            return true;
        }
        // The reader lets nothing else through on the server's side.
        return false;
    }

    bool Login(const TGetConnectedMessage &login)
    {
        const TLoginResult result =
            m_options.Password ? CheckLogin(login, *m_options.Password) : TLoginResult::NotAuthorized;
        switch (result) {
        case TLoginResult::Accepted:
            AddToLog(QStringLiteral("Client authorized"));
            m_loggedIn = true;
            break;
        case TLoginResult::ClientNewer:
            AddToLog(QStringLiteral("Client protocol version (") + QString::number(login.Version) +
                     QStringLiteral(") newer than server protocol version (") + QString::number(ProtocolVersion) +
                     QLatin1Char(')'));
            PostToMain(TPrivateMessage::RemoteClientNewer);
            break;
        case TLoginResult::ClientOlder:
            AddToLog(QStringLiteral("Client protocol version (") + QString::number(login.Version) +
                     QStringLiteral(") older than server protocol version (") + QString::number(ProtocolVersion) +
                     QLatin1Char(')'));
            PostToMain(TPrivateMessage::RemoteClientOlder);
            break;
        case TLoginResult::NotAuthorized:
            if (!login.Password.isEmpty())
                AddToLog(QStringLiteral("Client not authorized"));
            break;
        }
        if (!Send(EncodeMessage(TSetConnectedMessage{result}), QStringLiteral("Set connected")))
            return false;
        if (!m_loggedIn)
            WaitTerminated(m_options.Timings.WrongLoginPause);
        return true;
    }

    QString DocumentFileName() const
    {
        auto document = m_server.Document();
        return document ? document->DocumentFileName() : QString();
    }

    bool SendFileWhenChanged(std::int32_t signature)
    {
        const QString name = DocumentFileName();
        if (name.isEmpty() || !QFile::exists(name))
            return true;
        const std::int32_t own = FileSignature(name, m_pictureSize);
        if (own == signature)
            return true;
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly) || file.size() > MaxNetworkFileSize) {
            AddToLog(QStringLiteral("SetFile failed: could not read file"));
            return true;
        }
        TSetFileMessage message{own, file.readAll()};
        return Send(EncodeMessage(message), QStringLiteral("Set file"));
    }

    bool SendMonitoredHouseCode(THouseCode house)
    {
        return Send(EncodeMessage(TSetMonitoredHouseCodeMessage{house}), QStringLiteral("Set monitored house code"));
    }

    THouseCode MonitoredHouse() const
    {
        auto *gateway = m_server.Gateway();
        return gateway ? gateway->MonitoredHouse() : THouseCode('A');
    }

    TSetStatusMessage StatusMessage() const
    {
        TSetStatusMessage message;
        if (auto *gateway = m_server.Gateway()) {
            const TGatewayTables tables = gateway->Snapshot();
            message.UnitOn = tables.UnitOn;
            message.UnitCommandedOn = tables.UnitCommandedOn;
            message.UnitDimLevels = tables.UnitDimLevels;
        }
        return message;
    }

    TSetInterfaceTypeMessage InterfaceMessage() const
    {
        auto *gateway = m_server.Gateway();
        if (!gateway || !gateway->Active())
            return {NoActiveInterfaceKind, 0};
        const auto caps = gateway->Capabilities();
        std::uint32_t flags = 0;
        if (caps.Contains(TInterfaceCapability::capStatusRequest))
            flags |= InterfaceFlagStatusRequest;
        if (caps.Contains(TInterfaceCapability::capAllLightsOff))
            flags |= InterfaceFlagAllLightsOff;
        if (EmulateDimMemoryNow())
            flags |= InterfaceFlagEmulateDimMemory;
        if (caps.Contains(TInterfaceCapability::capRF))
            flags |= InterfaceFlagRF;
        return {static_cast<std::uint8_t>(gateway->InterfaceKind()), flags};
    }

    bool SendQueuedCommands()
    {
        while (auto item = m_client->Queue.PopFront()) {
            bool ok = true;
            if (auto *status = dynamic_cast<TSetDeviceStatusCommand *>(item.get())) {
                ok = Send(EncodeMessage(status->Message), QStringLiteral("Update command"));
            } else if (auto *query = dynamic_cast<TSetFileQueryCommand *>(item.get())) {
                ok = Send(EncodeMessage(TSetFileQueryMessage{FileSignature(query->FileName, m_pictureSize)}),
                          QStringLiteral("Set file query"));
            } else if (dynamic_cast<TSetStatusCommand *>(item.get())) {
                ok = Send(EncodeMessage(StatusMessage()), QStringLiteral("Set status"));
            } else if (dynamic_cast<TSetInterfaceCommand *>(item.get())) {
                ok = Send(EncodeMessage(InterfaceMessage()), QStringLiteral("Set interface type"));
            } else if (auto *house = dynamic_cast<TSetMonitoredHouseCodeCommand *>(item.get())) {
                ok = SendMonitoredHouseCode(house->House);
            } else if (auto *image = dynamic_cast<TSetImageCommand *>(item.get())) {
                ok = Send(EncodeMessage(image->Message), QStringLiteral("Set image"), true);
            } else if (auto *small = dynamic_cast<TSetFileSmallCommand *>(item.get())) {
                ok = Send(EncodeMessage(TSetFileSmallMessage{FileSignature(DocumentFileName(), m_pictureSize),
                                                             small->Snapshot}),
                          QStringLiteral("Set file (small)"));
            }
            if (!ok)
                return false;
        }
        return true;
    }

    TNetworkServer &m_server;
    const TNetworkServerOptions &m_options;
    std::shared_ptr<TMySocket> m_client;
    std::shared_ptr<TMyWinSocketStream> m_stream;
    std::unique_ptr<TLookUpHostnameThread> m_lookup;
    QString m_peer;
    Clock::time_point m_connected;
    bool m_loggedIn = false;
    std::int32_t m_pictureSize = 1;
};

// ---- The listening side -------------------------------------------------------------------------

TNetworkServer::TNetworkServer(TNetworkServerOptions options)
    : m_options(std::move(options)), m_detailedLogging(m_options.DetailedLogging)
{
    m_socket.SetPerAddressRefusalLine([](const QString &address) -> QString {
        return QStringLiteral("Server: connection refused because ") + address +
               QStringLiteral(" has too many connections");
    });
}

TNetworkServer::~TNetworkServer()
{
    StopServer();
}

void TNetworkServer::SetGateway(TX10_Gateway *gateway)
{
    std::lock_guard guard(m_wiringLock);
    m_gateway = gateway;
}

void TNetworkServer::SetDocument(std::shared_ptr<INetworkDocument> document)
{
    std::lock_guard guard(m_wiringLock);
    m_document = std::move(document);
}

void TNetworkServer::SetLocalAddressSink(std::function<void(const QString &)> sink)
{
    std::lock_guard guard(m_wiringLock);
    m_localAddressSink = std::move(sink);
}

void TNetworkServer::SetStartFailedHandler(std::function<void()> handler)
{
    m_socket.SetStartFailedHandler(std::move(handler));
}

TX10_Gateway *TNetworkServer::Gateway() const
{
    std::lock_guard guard(m_wiringLock);
    return m_gateway;
}

std::shared_ptr<INetworkDocument> TNetworkServer::Document() const
{
    std::lock_guard guard(m_wiringLock);
    return m_document;
}

bool TNetworkServer::Running() const
{
    return m_socket.Running();
}

bool TNetworkServer::StartServer()
{
    return m_socket.Start(m_options.Port, m_options.LoopbackOnly, m_options.ConnectionLimits,
                          [this](int socket) { return std::make_unique<TServerThread>(*this, socket); });
}

void TNetworkServer::StopServer()
{
    m_socket.Stop();
}

void TNetworkServer::Register(const std::shared_ptr<TMySocket> &client)
{
    const QString address = client->Stream->PeerAddress();
    std::lock_guard guard(m_listLock);
    client->RemoteAddress = address;
    client->RemotePort = QString::number(client->Stream->PeerPort());
    client->LocalAddress = client->Stream->LocalAddress();
    client->LocalPort = QString::number(client->Stream->LocalPort());
    m_clients.push_back(client);
    ++m_activeConnections;
}

void TNetworkServer::Unregister(const std::shared_ptr<TMySocket> &client)
{
    std::lock_guard guard(m_listLock);
    const auto it = std::find(m_clients.begin(), m_clients.end(), client);
    if (it != m_clients.end()) {
        m_clients.erase(it);
        --m_activeConnections;
    }
}

void TNetworkServer::CloseDuplicates(const std::shared_ptr<TMySocket> &client, const QString &id)
{
    std::lock_guard guard(m_listLock);
    client->ClientID = id;
    if (id.isEmpty())
        return;
    for (const auto &other : m_clients) {
        if (other != client && other->ClientID == id) {
            AddToLog(QStringLiteral("Closing socket as this device already has a socket connected"));
            AddToLog(QStringLiteral("ID that connected twice: ") + id);
            other->Close();
        }
    }
}

std::vector<TClientInfo> TNetworkServer::Clients() const
{
    std::lock_guard guard(m_listLock);
    std::vector<TClientInfo> clients;
    for (const auto &c : m_clients)
        clients.push_back({c->LocalHostName, c->RemoteHostName, c->LocalAddress, c->LocalPort, c->RemoteAddress,
                           c->RemotePort, c->ClientID, c->ConnectTime, c->BytesReadPosted,
                           c->BytesWrittenPosted});
    return clients;
}

int TNetworkServer::ClientCount() const
{
    std::lock_guard guard(m_listLock);
    return static_cast<int>(m_clients.size());
}

int TNetworkServer::CountByAddress(const QString &address) const
{
    std::lock_guard guard(m_listLock);
    return static_cast<int>(
        std::count_if(m_clients.begin(), m_clients.end(), [&](const auto &c) { return c->RemoteAddress == address; }));
}

void TNetworkServer::Broadcast(const TMakeItem &make)
{
    std::lock_guard guard(m_listLock);
    for (const auto &client : m_clients) {
        if (client->Closed)
            continue;
        if (!client->Push(make(), m_options.MaxQueuedItems)) {
            AddToLog(QStringLiteral("Server: Client (") + client->RemoteAddress + QLatin1Char(':') +
                     client->RemotePort + QStringLiteral(") does not read, connection closed"));
            client->Close();
        }
    }
}

void TNetworkServer::BroadcastFileQuery(const QString &fileName)
{
    Broadcast([&] {
        auto item = std::make_unique<TSetFileQueryCommand>();
        item->FileName = fileName;
        return item;
    });
}

void TNetworkServer::BroadcastStatus()
{
    Broadcast([] { return std::make_unique<TSetStatusCommand>(); });
}

void TNetworkServer::BroadcastInterface()
{
    Broadcast([] { return std::make_unique<TSetInterfaceCommand>(); });
}

void TNetworkServer::BroadcastMonitoredHouseCode(THouseCode house)
{
    Broadcast([&] {
        auto item = std::make_unique<TSetMonitoredHouseCodeCommand>();
        item->House = house;
        return item;
    });
}

void TNetworkServer::BroadcastDeviceStatus(THouseCode house, TUnitCode unit, TX10Function function,
                                           TExtendedCode extCode, TDimLevel dims, const QString &source)
{
    Broadcast([&] {
        auto item = std::make_unique<TSetDeviceStatusCommand>();
        item->Message = {house, unit, function, extCode, dims, source};
        return item;
    });
}

} // namespace lumidor
