// The interface-memory image builder and the sun-time object as the main window hosts them: their
// creation and freeing, the window's services to the builder, the sync and memory-use panels of
// the status bar, the computer-run timers, the catch-up of the device states and the sunrise and
// sunset chart.

#include "app/main_form.h"

#include "comm/cm11a.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/eeprom.h"
#include "house/eeprom_house.h"
#include "house/gateway_controller.h"
#include "house/macro_runner.h"
#include "house/my_sun_time.h"
#include "house/ui/sun_rise_set_box.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

namespace lumidor {

namespace {

// A click on a status panel runs its command.
class TPanelClick final : public QObject
{
public:
    TPanelClick(QLabel *panel, std::function<void()> click) : QObject(panel), m_click(std::move(click))
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_click();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_click;
};

constexpr int SyncPanel = 5;
constexpr int MemoryUsePanel = 6;

} // namespace

// ---- Creation and freeing ------------------------------------------------------------------------

TDateTime TMainForm::LastEepromDownload(TDateTime fallback)
{
    const QString text =
        Settings().ReadString(keys::Controller::Section, keys::Controller::LastEepromDownload, QString());
    // The controller's download writes it with DateTimeToStr.
    TDateTime value = 0;
    return TryStrToDateTime(text, value) ? value : fallback;
}

void TMainForm::CreateSunTime()
{
    m_sunTime = std::make_unique<TMySunTime>();
}

void TMainForm::CreateEeprom()
{
    // The builder reads the house that the page control holds at the moment it asks; before the
    // page control exists and after it has gone the house is empty.
    m_eepromHouse = std::make_unique<TEepromHouse>([this]() -> const THouse * { return House(); });
    m_eeprom = std::make_shared<TEeprom>(*m_eepromHouse, *this, *m_sunTime);

    ShowSunRiseSetAction = new QAction(QStringLiteral("&Sunrises and sunsets..."), this);
    ShowSunRiseSetAction->setObjectName(QStringLiteral("ShowSunRiseSetAction"));
    connect(ShowSunRiseSetAction, &QAction::triggered, this, [this] { ShowSunRiseSet(); });
    for (QAction *item : menuBar()->actions()) {
        if (item->menu() != nullptr && item->text() == QStringLiteral("&View")) {
            item->menu()->addAction(ShowSunRiseSetAction);
            break;
        }
    }
    if (QLabel *panel = StatusPanel(SyncPanel))
        new TPanelClick(panel, [this] { DownloadInterface(); });
}

std::shared_ptr<IInterfaceMemory> TMainForm::ControllerInterfaceMemory() const
{
    if (m_options.InterfaceMemory)
        return m_options.InterfaceMemory;
    return m_eeprom;
}

void TMainForm::FreeEeprom()
{
    // The chart draws from both; the controller drops its reference so the builder goes here.
    delete SunRiseSetBox();
    if (auto *serial = dynamic_cast<TX10_CM11A *>(m_gateway.get()))
        serial->SetInterfaceMemory(nullptr);
    if (m_eeprom)
        m_eeprom->StopPCTimer();
    m_eeprom.reset();
    m_eepromHouse.reset();
}

void TMainForm::FreeSunTime()
{
    m_sunTime.reset();
}

// ---- What the builder asks of the window ----------------------------------------------------------

TInterfaceCapabilities TMainForm::Capabilities() const
{
    return m_gateway ? m_gateway->Capabilities() : TInterfaceCapabilities{};
}

IMacroController &TMainForm::MacroController()
{
    return m_houseController ? m_houseController->Macros() : NoMacroController();
}

IMacroShell *TMainForm::MacroShell()
{
    return this;
}

TMacroRunner *TMainForm::MacroRunner()
{
    return m_macroRunner.get();
}

void TMainForm::RefreshSyncIndicator()
{
    UpdateEepromStatus();
}

void TMainForm::BroadcastStatus()
{
    if (m_gateway)
        m_gateway->BroadcastStatus();
}

void TMainForm::RefreshSunChart()
{
    if (TSunRiseSetBox *box = SunRiseSetBox())
        box->RefreshChart();
}

// ---- The house's requests ---------------------------------------------------------------------------

void TMainForm::CheckSync()
{
    // A document being read asks after every device; the open checks once when it is complete.
    if (m_loading || m_destroying)
        return;
    if (m_eeprom)
        m_eeprom->CheckSync();
    else
        UpdateEepromStatus();
}

void TMainForm::TimersChanged()
{
    if (m_macroRunner)
        m_macroRunner->StopPCMacroThreads(TPCMacroKind::Hidden);
    if (m_eeprom && !m_loading && !m_destroying)
        m_eeprom->SetNextPCTimer(Now());
}

void TMainForm::EstimateStates()
{
    // From the last download, but never more than a year back, up to now.
    const TDateTime now = Now();
    const TDateTime yearBack = FromQDateTime(ToQDateTime(now).addYears(-1));
    const TDateTime from = std::max(LastEepromDownload(yearBack), yearBack);
    if (m_eeprom)
        m_eeprom->EstimateDeviceStatus(from, now);
    m_statesEstimatedUntil = now;
}

// ---- Status panels --------------------------------------------------------------------------------

void TMainForm::UpdateEepromStatus()
{
    QLabel *sync = StatusPanel(SyncPanel);
    QLabel *use = StatusPanel(MemoryUsePanel);
    if (sync == nullptr || use == nullptr)
        return;
    if (m_eeprom && m_gateway && m_gateway->Active() &&
        m_gateway->HasCapability(TInterfaceCapability::capInterfaceMemory)) {
        const bool inSync = m_eeprom->InSync();
        sync->setText(inSync ? QStringLiteral("Eeprom in sync") : QStringLiteral("Eeprom out sync"));
        sync->setStyleSheet(inSync ? QStringLiteral("color: black") : QStringLiteral("color: red"));
        const bool full = m_eeprom->IsFull();
        use->setText(full ? QStringLiteral("Full")
                          : QString::number(m_eeprom->ImageSize()) + QStringLiteral("B / ") +
                                QString::number(InterfaceMemorySize) + QLatin1Char('B'));
        use->setStyleSheet(full ? QStringLiteral("color: red") : QStringLiteral("color: black"));
    } else {
        sync->clear();
        use->clear();
    }
    sync->setVisible(!sync->text().isEmpty());
    use->setVisible(!use->text().isEmpty());
    FitStatusBar();
}

// ---- Sunrise and sunset chart ----------------------------------------------------------------------

void TMainForm::ShowSunRiseSet()
{
    if (!m_sunTime)
        return;
    TSunRiseSetBox *box = SunRiseSetBox();
    if (box)
        box->hide();
    ShowSunRiseSetBox(*m_sunTime, m_eeprom.get(), this);
}

} // namespace lumidor
