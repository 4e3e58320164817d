#pragma once

// The network server: a controller attached to this computer serves other instances over TCP.
// A listening socket accepts connections; every connection gets its own TServerThread with a
// blocking socket stream, which logs the client in, carries out its requests and sends it what
// was queued for it. Whatever changes here is broadcast by queuing one item for every
// connected client (IClientBroadcast); a client's thread sends its items when a pass finds
// nothing to read, and is woken for that at once when an item is queued.
//
// Guards against clients that misbehave: a connection that has not logged in within the login
// deadline is closed; the listener's caps on the connections at once, in all and per address (10
// from one address), refuse a flood before any thread is made; a client whose queue reaches
// MaxQueuedItems (it does not read) is dropped; every announced length is checked by the reader
// before anything is read; an unknown request closes the connection.

#include "comm/client_broadcast.h"
#include "comm/gateway.h"
#include "comm/network_link.h"
#include "comm/network_protocol.h"
#include "comm/settings_keys.h"
#include "comm/sync_queue.h"
#include "comm/server_socket.h"
#include "comm/tcp_listener.h"
#include "comm/thread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumidor {

class TMyWinSocketStream;
class TNetworkServer;

// ---- Queue items ------------------------------------------------------------------------------

class TNetworkItem
{
public:
    virtual ~TNetworkItem() = default;
};

class TSetDeviceStatusCommand : public TNetworkItem
{
public:
    TUpdateCommandMessage Message;
};
class TSetStatusCommand : public TNetworkItem
{
};
class TSetInterfaceCommand : public TNetworkItem
{
};
class TSetMonitoredHouseCodeCommand : public TNetworkItem
{
public:
    THouseCode House = 'A';
};
class TSetEmptyFileCommand : public TNetworkItem
{
};
class TSetFileQueryCommand : public TSetEmptyFileCommand
{
public:
    QString FileName;
};
class TSetImageCommand : public TNetworkItem
{
public:
    TSetImageMessage Message;
};
class TSetFileSmallCommand : public TNetworkItem
{
public:
    QByteArray Snapshot;
};

// ---- One connected client ---------------------------------------------------------------------

class TMySocket
{
public:
    explicit TMySocket(int socket);
    ~TMySocket();
    TMySocket(const TMySocket &) = delete;
    TMySocket &operator=(const TMySocket &) = delete;

    // Queues an item and wakes the client's thread; false (and the item freed) when the queue
    // is full.
    bool Push(std::unique_ptr<TNetworkItem> item, std::size_t limit);
    // Ends the connection's reads and writes (its thread then ends).
    void Close();

    TSyncQueue<TNetworkItem> Queue;
    // Guarded by the client list's lock.
    QString LocalHostName, RemoteHostName;
    QString LocalAddress, LocalPort;
    QString RemoteAddress, RemotePort;
    TDateTime ConnectTime = 0;
    std::uint32_t BytesReadPosted = 0, BytesWrittenPosted = 0;
    QString ClientID;

    int ClientSocket;
    // Readable when an item was queued (an eventfd).
    int WakeFd;
    std::atomic<bool> Closed{false};
    std::shared_ptr<TMyWinSocketStream> Stream; // set once before the record is listed
};

// A copy of one client record for the connections window.
struct TClientInfo
{
    QString LocalHostName, RemoteHostName, LocalAddress, LocalPort, RemoteAddress, RemotePort, ClientID;
    TDateTime ConnectTime = 0;
    // The traffic as last posted to the window.
    std::uint32_t BytesRead = 0, BytesWritten = 0;
};

struct TNetworkServerOptions
{
    // "Server port"; 0 picks a free port (tests).
    quint16 Port = DefaultNetworkPort;
    // Listen on the loopback address only (tests) instead of every address.
    bool LoopbackOnly = false;
    // The server's password (the decoded "Server password"); none when the stored one could not
    // be read: then every login is answered as a wrong password.
    std::optional<QByteArray> Password;
    // "DetailedLogging".
    bool DetailedLogging = keys::Logging::DetailedLogging.Default;
    // The connections at once, in all and from one address: the eleventh from one address is
    // refused ("Server: connection refused because <address> has too many connections").
    TConnectionLimits ConnectionLimits{.MaxPerAddress = 10};
    std::size_t MaxQueuedItems = 4096;
    // A queued item wakes the client's thread, so it goes out at once when the client is not
    // sending; false leaves it for the end of the current idle wait.
    bool WakeOnQueue = true;
    TNetworkTimings Timings;
    // The name of an IPv4 address, empty when it has none (empty function: the system's reverse
    // look-up). Tests give names without asking any name service.
    std::function<QString(const QString &)> ReverseLookup;
};

// The options from the settings ("Server port", "Server password", "DetailedLogging"); defaults
// when no settings are installed. "EmulationDimMemoryTweak" is read whenever the interface type
// goes out, so a changed setting reaches the clients with the next one.
TNetworkServerOptions NetworkServerOptionsFromSettings();

class TNetworkServer : public INetworkServerHost, public IClientBroadcast
{
public:
    explicit TNetworkServer(TNetworkServerOptions options);
    ~TNetworkServer() override;

    // Wiring (main thread, before Start).
    void SetGateway(TX10_Gateway *gateway);
    void SetDocument(std::shared_ptr<INetworkDocument> document);
    // Told this instance's address on every new connection (the source of its own commands).
    void SetLocalAddressSink(std::function<void(const QString &)> sink);
    // Called when the server could not be started, after "Server" was written false (the hosting
    // code tells the user).
    void SetStartFailedHandler(std::function<void()> handler);

    // INetworkServerHost
    bool Running() const override;
    void Start() override { StartServer(); }
    void Stop() override { StopServer(); }

    bool StartServer();
    void StopServer();
    // The port the server listens on (0 when stopped).
    quint16 Port() const { return m_socket.Port(); }
    // Connections whose threads have not ended yet (the ones the listener's caps count).
    int ConnectionCount() const { return m_socket.ConnectionCount(); }

    // IClientBroadcast
    void BroadcastFileQuery(const QString &fileName) override;
    void BroadcastStatus() override;
    void BroadcastInterface() override;
    void BroadcastMonitoredHouseCode(THouseCode house) override;
    void BroadcastDeviceStatus(THouseCode house, TUnitCode unit, TX10Function function, TExtendedCode extCode,
                               TDimLevel dims, const QString &source) override;

    // The connected clients.
    std::vector<TClientInfo> Clients() const;
    int ClientCount() const;
    int CountByAddress(const QString &address) const;
    const TNetworkServerOptions &Options() const { return m_options; }
    // "DetailedLogging" as applied now: its connections follow a change at once (any thread).
    void SetDetailedLogging(bool detailed) { m_detailedLogging = detailed; }
    bool DetailedLogging() const { return m_detailedLogging.load(); }

private:
    friend class TServerThread;
    friend class TLookUpHostnameThread;

    using TMakeItem = std::function<std::unique_ptr<TNetworkItem>()>;
    void Broadcast(const TMakeItem &make);
    void Register(const std::shared_ptr<TMySocket> &client);
    void Unregister(const std::shared_ptr<TMySocket> &client);
    // Closes every other client with the same non-empty ID.
    void CloseDuplicates(const std::shared_ptr<TMySocket> &client, const QString &id);
    TX10_Gateway *Gateway() const;
    std::shared_ptr<INetworkDocument> Document() const;

    TNetworkServerOptions m_options;
    std::atomic<bool> m_detailedLogging;
    mutable std::mutex m_wiringLock;
    TX10_Gateway *m_gateway = nullptr;
    std::shared_ptr<INetworkDocument> m_document;
    std::function<void(const QString &)> m_localAddressSink;

    // The client list and every record's text fields.
    mutable std::mutex m_listLock;
    std::vector<std::shared_ptr<TMySocket>> m_clients;

    TServerSocket m_socket{{QStringLiteral("Server listener"), QStringLiteral("Server thread has crashed: "),
                            QStringLiteral("Server"), QStringLiteral("Starting server at port: "),
                            [](const QString &) -> QString {
                                return QStringLiteral("Server could not be started, server has been disabled.");
                            },
                            QStringLiteral("Stopping server")},
                           keys::Controller::Server};
    std::atomic<int> m_activeConnections{0};
};

} // namespace lumidor
