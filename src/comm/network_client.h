#pragma once

// The controller object of an instance that uses another instance's controller: it connects to
// that instance's network server, logs in, sends the X10 functions the outgoing thread hands
// it, and keeps its unit tables, monitored house code, capabilities and house document in step
// with the server. One reader thread connects (again every Reconnect after the connection
// ended), reads the server's messages and keeps the connection alive; any thread may write a
// message, one whole message at a time under the write lock.
//
// What the server sends is never trusted: lengths are checked before anything is read, an
// unknown or wrong-way message closes the connection, a received document is only ever stored
// as "Network.x10" in the data folder, and pictures reach the house as bytes, never as names.

#include "comm/gateway.h"
#include "comm/network_link.h"
#include "comm/network_protocol.h"
#include "comm/settings_keys.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace lumidor {

class TMyWinSocketStream;

struct TNetworkClientOptions
{
    QString Host;
    quint16 Port = DefaultNetworkPort;
    // The Base64 text of the client's password ("Client password"); empty when the stored one
    // could not be read.
    QString PasswordBase64;
    // "DetailedLogging".
    bool DetailedLogging = keys::Logging::DetailedLogging.Default;
    // Where "Network.x10" is stored; empty: $XDG_DATA_HOME/Lumidor.
    QString DataFolder;
    TNetworkTimings Timings;
};

// Host and port as given, the rest from the settings (defaults without settings).
TNetworkClientOptions NetworkClientOptionsFromSettings(const QString &host, quint16 port);

// The network kind's driver: a client of the server `arguments.Host` at the port "Client port",
// the rest of its options from the settings.
std::unique_ptr<TX10_Gateway> CreateNetworkClient(const TControllerArguments &arguments,
                                                  const TGatewayCallbacks &callbacks);

class TX10_Network : public TX10_Gateway
{
public:
    TX10_Network(TNetworkClientOptions options, THouseCode activeHouse, TGatewayCallbacks callbacks);
    ~TX10_Network() override;

    // Wiring (main thread).
    void SetClientDocument(std::shared_ptr<INetworkClientDocument> document);
    // Told this instance's address on every new connection (the source of its own commands).
    void SetLocalAddressSink(std::function<void(const QString &)> sink);

    bool StatusRequest() override;
    bool SetInterfaceClock(TSetClockOptions) override { return false; }
    bool HailRequest() override { return false; }
    bool SerialRing(bool) override { return false; }
    bool GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                        TExtendedCode ExtCode) override;
    bool DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                        TExtendedCode ExtCode, TDimLevel Dims, TDimDuration DimDuration, bool ResendAddress,
                        bool TriggerMacro) override;
    bool Relay(bool) override { return false; }
    bool WriteEepromImage(const QByteArray &, bool) override { return false; }
    bool PowerUpTimer(std::uint8_t, std::uint8_t) override { return false; }
    void ClearInterface() override {}
    void DownloadInterface() override {}
    // Ends the connection and the reader thread (waits for it).
    void Disconnect() override;
    // Starts the reader thread when none runs.
    void Connect() override;

    // The kind the server reported and the capabilities it gives (an unknown kind leaves them).
    void SetRemoteInterfaceKind(TInterfaceKind kind);
    TInterfaceKind RemoteInterfaceKind() const { return m_remoteKind.load(); }

    bool ConnectionOpen() const;
    bool LoggedIn() const { return m_loggedIn.load(); }
    std::int32_t ReceivedFileSignature() const { return m_fileSignature.load(); }
    // The path a received document is stored at.
    QString ReceivedFileName() const;
    // Closes the connection (the reader thread then connects again).
    void CloseConnection();
    // "DetailedLogging" as applied now: the connection follows a change at once (any thread).
    void SetDetailedLogging(bool detailed) { m_detailedLogging = detailed; }
    bool DetailedLogging() const { return m_detailedLogging.load(); }

    // The client's messages (each only while the connection is open).
    void SendGetConnected();
    void SendGetInterfaceType();
    void SendGetMonitoredHouseCode();
    void SendGetFile();
    void SendGetImages();
    void SendKeepAlive();

private:
    class TCommThread;
    friend class TCommThread;

    bool WriteMessage(const QByteArray &bytes, const QString &name, bool detailedOnly = false);
    std::shared_ptr<INetworkClientDocument> ClientDocument() const;

    TNetworkClientOptions m_options;
    std::atomic<bool> m_detailedLogging;
    TGatewayCallbacks m_callbacks;
    std::atomic<TInterfaceKind> m_remoteKind{TInterfaceKind::CP10};
    std::atomic<bool> m_keepAlivePending{false};
    std::atomic<bool> m_loggedIn{false};
    std::atomic<std::int32_t> m_fileSignature{NoFileSignature};

    mutable std::mutex m_wiringLock;
    std::shared_ptr<INetworkClientDocument> m_document;
    std::function<void(const QString &)> m_localAddressSink;

    // WriteLock: one whole message at a time.
    std::mutex m_writeLock;
    // The open connection's stream (none while disconnected).
    mutable std::mutex m_streamLock;
    std::shared_ptr<TMyWinSocketStream> m_stream;
    std::atomic<bool> m_closing{false};

    std::mutex m_threadLock;
    std::unique_ptr<TCommThread> m_thread;
};

} // namespace lumidor
