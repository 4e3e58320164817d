/*
 * Shows program and interface statistics in a dialog that rereads them each second while visible.
 * The constructor builds empty labels; showing the window fills them at once and starts the timer,
 * and hiding it stops the timer. Each tick takes one set of finished texts from ReadStatistics and
 * copies it into the labels, so no figures are worked out here. g_form holds the single window
 * that the action shows again, and closing it leads to a deferred delete.
 */
#include "app/dialogs/statistics_form.h"

#include "app/window/window_place.h"
#include "comm/interface_memory.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lumidor {
namespace {

namespace K = keys::Statistics;

// Set by the constructor and cleared by the destructor; as a guarded pointer it cannot be left
// dangling.
QPointer<TStatisticsForm> g_form;

} // namespace

// ---- The window -----------------------------------------------------------------------------

TStatisticsForm::TStatisticsForm(QWidget *parent, std::shared_ptr<const IStatisticsSource> source,
                                 TStatisticsActions actions)
    : QDialog(parent), m_source(std::move(source))
{
    setWindowTitle(QStringLiteral("Statistics"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    if (parent)
        setWindowIcon(parent->windowIcon());

    // Adds an empty label to the group; TimeTimerTimer supplies its text.
    auto label = [this](QVBoxLayout *layout) {
        auto *l = new QLabel(this);
        layout->addWidget(l);
        return l;
    };
    // Returns the box and hands its layout back through the reference parameter, so the caller can
    // go on filling the group.
    auto group = [this](const QString &title, QVBoxLayout *&layout) {
        auto *box = new QGroupBox(title, this);
        layout = new QVBoxLayout(box);
        return box;
    };
    // Makes a button that triggers a main-window action. Text and icon are copied once, so later
    // changes to the action do not show here; the ampersand that marks a menu shortcut is dropped,
    // so "&Timers" becomes "Timers". Without an action the button stays visible with the fallback
    // text, but disabled.
    auto actionButton = [this](QAction *action, QVBoxLayout *layout, const QString &fallback) {
        auto *button = new QPushButton(action ? action->text().remove(QLatin1Char('&')) : fallback, this);
        if (action) {
            button->setIcon(action->icon());
            connect(button, &QPushButton::clicked, action, &QAction::trigger);
        } else {
            button->setEnabled(false);
        }
        layout->addWidget(button, 0, Qt::AlignLeft);
    };

    QVBoxLayout *interfaceLayout, *sunLayout, *timeLayout, *fileLayout, *addressedLayout, *usageLayout,
        *networkLayout;
    gbInterface = group(QStringLiteral("Name of interface"), interfaceLayout);
    lblFirmware = label(interfaceLayout);
    lblEeprom = label(interfaceLayout);
    EepromProgressBar = new QProgressBar(this);
    // The bar spans the whole interface memory, so its value is set in the same unit, without
    // scaling to percent.
    EepromProgressBar->setRange(0, InterfaceMemorySize);
    EepromProgressBar->setTextVisible(false);
    interfaceLayout->addWidget(EepromProgressBar);
    lblEepromDownload = label(interfaceLayout);
    lblBatteries = label(interfaceLayout);
    lblBatteriesReplacedDateTime = label(interfaceLayout);
    lblBatteriesAge = label(interfaceLayout);

    QGroupBox *gbSun = group(QStringLiteral("Dusk / dawn"), sunLayout);
    lblResolution = label(sunLayout);
    lblDawn = label(sunLayout);
    lblDusk = label(sunLayout);
    actionButton(actions.SunRiseSet, sunLayout, QStringLiteral("Sunrise and sunset"));

    QGroupBox *gbTime = group(QStringLiteral("Time"), timeLayout);
    lblTimePC = label(timeLayout);
    lblTimeInterface = label(timeLayout);
    lblSystemUptime = label(timeLayout);
    lblProgramUptime = label(timeLayout);

    QGroupBox *gbFile = group(QStringLiteral("File"), fileLayout);
    lblDevice = label(fileLayout);
    lblMacros = label(fileLayout);
    lblTimers = label(fileLayout);
    lblFileSize = label(fileLayout);
    actionButton(actions.TimerOverview, fileLayout, QStringLiteral("Timer overview"));

    QGroupBox *gbAddressed = group(QStringLiteral("Addressed units"), addressedLayout);
    lblHouseCode = label(addressedLayout);
    lblDeviceCode = label(addressedLayout);

    QGroupBox *gbUsage = group(QStringLiteral("Usage"), usageLayout);
    lblNrofActions = label(usageLayout);
    lblNrofUpdates = label(usageLayout);

    gbNetwork = group(QStringLiteral("Network"), networkLayout);
    actionButton(actions.NetworkConnections, networkLayout, QStringLiteral("Network connections"));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *grid = new QGridLayout;
    // The interface group is the tallest and spans two rows, beside the dusk and time groups.
    grid->addWidget(gbInterface, 0, 0, 2, 1);
    grid->addWidget(gbSun, 0, 1);
    grid->addWidget(gbTime, 1, 1);
    grid->addWidget(gbFile, 2, 0);
    grid->addWidget(gbAddressed, 2, 1);
    grid->addWidget(gbUsage, 3, 0);
    grid->addWidget(gbNetwork, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // Lets the window follow its labels: a longer text on a later tick widens it, and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    TimeTimer = new QTimer(this);
    // Only configured here; showEvent starts it, so a window that is built but not shown reads
    // nothing.
    TimeTimer->setInterval(1000);
    connect(TimeTimer, &QTimer::timeout, this, &TStatisticsForm::TimeTimerTimer);
    // OK, Escape and the close box all free the window.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    // Puts the real name in the title before the first refresh. Without a controller the general
    // title stays until a read succeeds.
    if (m_source && m_source->HasController())
        gbInterface->setTitle(m_source->InterfaceName());
    if (!g_form)
        g_form = this;

    // The labels are still empty at this point, so this is a provisional size; the window grows
    // when the first show fills them.
    adjustSize();
    RestoreWindowPlace(*this, parent, K::Place);
}

// Runs for a closed window and for one deleted by its parent, so the place is stored either way.
TStatisticsForm::~TStatisticsForm()
{
    if (g_form == this)
        g_form = nullptr;
    StoreWindowPlace(*this, K::Place);
}

void TStatisticsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Fills the labels right away; the timer's first tick comes a full second later, and until
    // then the window would be blank.
    TimeTimerTimer();
    TimeTimer->start();
}

void TStatisticsForm::hideEvent(QHideEvent *event)
{
    // Spares the reads while nobody can see them; the next show refreshes and starts again.
    TimeTimer->stop();
    QDialog::hideEvent(event);
}

void TStatisticsForm::TimeTimerTimer()
{
    // The method is public and can be called outside the timer, so it checks visibility and source
    // itself.
    if (!isVisible() || !m_source)
        return;
    // One read with one time stamp serves all labels, so the figures shown together belong to the
    // same moment. When nothing can be read, the previous texts stay.
    const std::optional<TStatistics> read = ReadStatistics(*m_source, Settings(), Now());
    if (!read)
        return;
    const TStatistics &s = *read;
    // Set again on each tick, so a changed interface name shows without reopening the window.
    gbInterface->setTitle(s.InterfaceName);
    lblFirmware->setText(s.Firmware);
    lblEeprom->setText(s.EepromUse);
    EepromProgressBar->setEnabled(s.EepromBarEnabled);
    EepromProgressBar->setValue(s.EepromBar);
    lblEepromDownload->setText(s.EepromDownload);
    lblBatteries->setText(s.Batteries);
    lblBatteriesReplacedDateTime->setText(s.BatteriesPlacedOn);
    lblBatteriesAge->setText(s.BatteriesAge);
    lblResolution->setText(s.Resolution);
    lblDawn->setText(s.Sunrise);
    lblDusk->setText(s.Sunset);
    lblTimePC->setText(s.TimePC);
    lblTimeInterface->setText(s.TimeInterface);
    lblSystemUptime->setText(s.SystemUptime);
    lblProgramUptime->setText(s.ProgramUptime);
    lblDevice->setText(s.Units);
    lblMacros->setText(s.Macros);
    lblTimers->setText(s.Timers);
    lblFileSize->setText(s.FileSize);
    lblHouseCode->setText(s.HouseCodes);
    lblDeviceCode->setText(s.UnitCodes);
    lblNrofActions->setText(s.ActionsSent);
    lblNrofUpdates->setText(s.UpdatesReceived);
    gbNetwork->setTitle(s.Network);
}

TStatisticsForm *StatisticsForm()
{
    return g_form;
}

// The source and actions count only when a window is created; one that is already open keeps those
// it was built with.
void StatisticsActionExecute(QWidget *parent, std::shared_ptr<const IStatisticsSource> source,
                             TStatisticsActions actions)
{
    // The constructor stores the new window in g_form, which is why the calls below can use it;
    // `parent`, if given, owns the window.
    if (!g_form)
        new TStatisticsForm(parent, std::move(source), actions);
    g_form->show();
    g_form->raise();
    g_form->activateWindow();
}

} // namespace lumidor

#include "moc_statistics_form.cpp"
