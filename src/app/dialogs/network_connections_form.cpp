/*
 * Lists a server's connected clients in a grid inside a dialog that takes its size from its
 * contents. The constructor hands a refresh closure to registerProc; each call of it copies the
 * client list, sorts it by connection time, rewrites the cells and fits the column widths. g_form
 * remembers the open window, so the action raises that one and does not build a second. Closing
 * unregisters the refresh first and then deletes the window later; the destructor stores the
 * window place.
 */
#include "app/dialogs/network_connections_form.h"

#include "app/window/main_form.h"
#include "app/dialogs/number_text.h"
#include "app/window/window_place.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumidor {
namespace {

namespace K = keys::NetworkConnections;

// A guarded pointer: it turns null when the window is destroyed, whether by closing or by its
// parent.
QPointer<TNetworkConnectionsForm> g_form;

// Red is in the lowest byte: 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF.
QColor SettingColor(int bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

} // namespace

std::vector<TClientInfo> TServerClients::Clients() const
{
    // The server is looked up on each call, so one that starts or goes away later is noticed. An
    // unset function and a null server both give an empty list.
    const TNetworkServer *server = m_server ? m_server() : nullptr;
    return server ? server->Clients() : std::vector<TClientInfo>{};
}

TNetworkConnectionsForm::TNetworkConnectionsForm(QWidget *parent,
                                                 std::shared_ptr<const IConnectedClients> clients,
                                                 std::function<void(std::function<void()>)> registerProc,
                                                 std::function<void()> unregisterProc)
    : QDialog(parent), m_clients(std::move(clients)), m_unregister(std::move(unregisterProc))
{
    setWindowTitle(QStringLiteral("Network connections"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    if (parent)
        setWindowIcon(parent->windowIcon());

    // Starts with one row, which the text for an empty list needs. The columns follow Headers, and
    // RefreshConnections must fill its cells in the same order.
    Grid = new QTableWidget(1, int(Headers.size()), this);
    Grid->setHorizontalHeaderLabels(Headers);
    Grid->verticalHeader()->hide();
    Grid->setShowGrid(true);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    const int colour = ReadSetting(keys::Desktop::Color);
    Grid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; }").arg(SettingColor(colour).name()));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(Grid, 1);
    layout->addLayout(buttons);
    // Ties the dialog to its size hint, so a new grid width set in SizeColumns resizes the whole
    // window.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // OK, Escape and the close box all end here.
    connect(this, &QDialog::finished, this, &TNetworkConnectionsForm::FormClose);

    // The first window keeps the slot; another one built while it exists does not replace it.
    if (!g_form)
        g_form = this;

    // The registered procedure can outlast the window, because unregistering happens on closing
    // and not in the destructor. The guarded pointer turns such a late call into nothing.
    QPointer<TNetworkConnectionsForm> self(this);
    if (registerProc)
        registerProc([self] {
            if (self)
                self->RefreshConnections();
        });
    else
        RefreshConnections();

    // Sized once the grid has been set up, so that the place is restored for a window of about its
    // final size.
    adjustSize();
    RestoreWindowPlace(*this, parent, K::Place);
}

TNetworkConnectionsForm::~TNetworkConnectionsForm()
{
    // Stored here and not in FormClose, so the place is also kept when the parent deletes the
    // window without closing it.
    StoreWindowPlace(*this, K::Place);
    if (g_form == this)
        g_form = nullptr;
}

void TNetworkConnectionsForm::FormClose()
{
    // Emptied after use, so a second finished signal cannot unregister again.
    if (m_unregister) {
        m_unregister();
        m_unregister = nullptr;
    }
    // Runs inside the dialog's own finished signal, so the object must live until control is back
    // in the event loop.
    deleteLater();
}

void TNetworkConnectionsForm::RefreshConnections()
{
    struct TRow
    {
        // The raw time is kept beside the cell texts because the sort must compare times, not
        // their formatted text.
        TDateTime Time = 0;
        QStringList Cells;
    };
    const std::vector<TClientInfo> clients = m_clients ? m_clients->Clients() : std::vector<TClientInfo>{};
    std::vector<TRow> rows;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const TClientInfo &c = clients[i];
        // The number is the position in the client list, taken before sorting: if the first client
        // connected at 10:05 and the second at 10:00, the rows read 2, 1.
        rows.push_back(
            {c.ConnectTime,
             {QString::number(i + 1), QStringLiteral("TCP"), c.LocalAddress + QLatin1Char(':') + c.LocalPort,
              c.LocalHostName, c.RemoteAddress + QLatin1Char(':') + c.RemotePort, c.RemoteHostName,
              DateTimeToStr(c.ConnectTime), ThousandsText(c.BytesRead) + QStringLiteral(" bytes"),
              ThousandsText(c.BytesWritten) + QStringLiteral(" bytes")}});
    }
    // Earliest connection first; clients of the same time keep their list order.
    std::stable_sort(rows.begin(), rows.end(), [](const TRow &a, const TRow &b) { return a.Time < b.Time; });

    Grid->clearContents();
    // An empty list still keeps one row, which carries the message in the Protocol column.
    Grid->setRowCount(rows.empty() ? 1 : int(rows.size()));
    if (rows.empty())
        Grid->setItem(0, 1, new QTableWidgetItem(QStringLiteral("No client connected")));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rows[std::size_t(r)].Cells.size()); ++c)
            Grid->setItem(r, c, new QTableWidgetItem(rows[std::size_t(r)].Cells[c]));
    SizeColumns();
}

// Gives each column its widest text, header included, and then fixes the grid to the sum, as there
// is no horizontal scroll bar to reach a cut-off column. With a widest text of 60 pixels and a
// focus margin of 2, a column gets 60 + 4 + 4 + 8 = 76.
void TNetworkConnectionsForm::SizeColumns()
{
    const QFontMetrics metrics(Grid->font());
    const QFontMetrics headerMetrics(Grid->horizontalHeader()->font());
    int total = 0;
    for (int c = 0; c < Grid->columnCount(); ++c) {
        int width = headerMetrics.horizontalAdvance(Headers[c]);
        for (int r = 0; r < Grid->rowCount(); ++r)
            if (const QTableWidgetItem *item = Grid->item(r, c))
                width = std::max(width, metrics.horizontalAdvance(item->text()));
        // Room for the cell's own margins and the header's sort-free padding.
        width += 4 + 2 * Grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
        Grid->setColumnWidth(c, width);
        total += width;
    }
    total += 2 * Grid->frameWidth() + Grid->columnCount();
    // The bar counts only while visible, which it cannot be before the dialog is shown; showEvent
    // therefore measures again.
    if (Grid->verticalScrollBar()->isVisible())
        total += Grid->verticalScrollBar()->sizeHint().width();
    Grid->setFixedWidth(total + 4);
}

void TNetworkConnectionsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    SizeColumns();
}

TNetworkConnectionsForm *NetworkConnectionsForm()
{
    return g_form;
}

void NetworkConnectionsActionExecute(TMainForm &main, std::shared_ptr<const IConnectedClients> clients)
{
    if (!g_form) {
        // Both closures hold the main window weakly and do nothing once it is gone.
        QPointer<TMainForm> window(&main);
        // The result is not kept here: the constructor sets g_form, which the calls below rely on,
        // and the main window owns the dialog as its parent.
        new TNetworkConnectionsForm(
            &main, std::move(clients),
            [window](std::function<void()> proc) {
                if (window)
                    window->Core().SetConnectionsChangedProc(std::move(proc));
            },
            [window] {
                if (window)
                    window->Core().ClearConnectionsChangedProc();
            });
    }
    g_form->show();
    g_form->raise();
    g_form->activateWindow();
}

} // namespace lumidor

#include "moc_network_connections_form.cpp"
