#pragma once

// The network connections window: one row per client connected to this instance's server, with
// its addresses, host names, connection time and traffic. It stays open beside the main window
// and is refreshed whenever the window learns that connections, host names or traffic changed.

#include "comm/network_server.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class QTableWidget;

namespace lumidor {

class TMainForm;

// The connected clients as the window lists them.
class IConnectedClients
{
public:
    virtual ~IConnectedClients() = default;
    // A copy of every client record, in list order, taken under the client list's lock.
    virtual std::vector<TClientInfo> Clients() const = 0;
};

// The clients of the server `server` returns at the time of asking (none without a server).
class TServerClients final : public IConnectedClients
{
public:
    explicit TServerClients(std::function<const TNetworkServer *()> server) : m_server(std::move(server)) {}
    std::vector<TClientInfo> Clients() const override;

private:
    std::function<const TNetworkServer *()> m_server;
};

class TNetworkConnectionsForm : public QDialog
{
    Q_OBJECT

public:
    static inline const QStringList Headers = {QStringLiteral("Number"),
                                               QStringLiteral("Protocol"),
                                               QStringLiteral("Local address"),
                                               QStringLiteral("Local hostname"),
                                               QStringLiteral("Remote address"),
                                               QStringLiteral("Remote hostname"),
                                               QStringLiteral("Connection established"),
                                               QStringLiteral("Bytes read"),
                                               QStringLiteral("Bytes written")};

    // `registerProc` hands the window's refresh to the main window (which runs it once at once);
    // `unregisterProc` takes it back when the window closes.
    TNetworkConnectionsForm(QWidget *parent, std::shared_ptr<const IConnectedClients> clients,
                            std::function<void(std::function<void()>)> registerProc,
                            std::function<void()> unregisterProc);
    ~TNetworkConnectionsForm() override;

    // Fills the grid again from the client list (main thread).
    void RefreshConnections();

    QTableWidget *Grid = nullptr;
    QPushButton *cmdOK = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormClose();
    void SizeColumns();

    std::shared_ptr<const IConnectedClients> m_clients;
    std::function<void()> m_unregister;
};

// The window while it exists, else nullptr.
TNetworkConnectionsForm *NetworkConnectionsForm();

// The main window's network connections action: opens the window beside `main` (or brings the
// open one to the front), refreshed through main's connections-changed procedure.
void NetworkConnectionsActionExecute(TMainForm &main, std::shared_ptr<const IConnectedClients> clients);

} // namespace lumidor
