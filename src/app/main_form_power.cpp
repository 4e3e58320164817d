// What the main window gives the tray, the sleep and clock-change handling and the running-macro
// bookkeeping: each is a part of its own that reaches the window through a small interface.

#include "app/house_commands.h"
#include "app/logging_form.h"
#include "app/main_form.h"
#include "app/pc_macro_status.h"
#include "app/power_event_handler.h"
#include "app/room_bar.h"
#include "app/tray_controller.h"
#include "app/update/update_check.h"

#include "comm/log.h"
#include "comm/settings.h"
#include "comm/time_zone.h"
#include "house/macro_runner.h"
#include "house/ui/house_page_control.h"
#include "platform/clock_change.h"
#include "platform/power_events.h"
#include "platform/ui/message_dlg.h"
#include "platform/ui/tray_icon.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace lumidor {

// The window as the power-event handler, the tray and the house commands see it.
class TMainFormPowerHost final : public IPowerEventHost, public ITrayWindow, public IHouseCommandHost
{
public:
    explicit TMainFormPowerHost(TMainForm &form) : m_form(form) {}

    // ---- IPowerEventHost ----
    void DisconnectController() override
    {
        // Every controller call in this class asks the window for the gateway afresh instead of
        // keeping a pointer, so a replaced controller is picked up at the next call. With no
        // controller the call does nothing.
        if (TX10_Gateway *gateway = m_form.X10Gateway())
            gateway->Disconnect();
    }
    void ConnectController() override
    {
        if (TX10_Gateway *gateway = m_form.X10Gateway())
            gateway->Connect();
    }
    bool HasInterfaceMemory() const override
    {
        // No controller counts as no memory, so a caller needs no separate check for a missing
        // gateway.
        return m_form.X10Gateway() &&
               m_form.X10Gateway()->HasCapability(TInterfaceCapability::capInterfaceMemory);
    }
    void ClearAllAddressedUnits() override
    {
        if (TX10_Gateway *gateway = m_form.X10Gateway())
            gateway->ClearAllAddressedUnits();
    }
    void ResetChangeTimes() override
    {
        if (TX10_Gateway *gateway = m_form.X10Gateway())
            gateway->ResetChangeTimes();
    }
    void ExecuteStopRunningShownPCMacros() override
    {
        // As the user's click: only while shown macros run.
        if (m_form.m_macroRunner && m_form.m_macroRunner->ShownCount() > 0) {
            // Hidden macros alone do not get this far: with ShownCount() 0 and HiddenCount() 2,
            // nothing is logged and nothing is stopped.
            AddToLog(QStringLiteral("Stopping all running PC macros"));
            m_form.StopRunningShownPCMacros();
        }
    }
    void ExecuteStatusRequest() override
    {
        // As the user's click: only when the action is enabled after its update.
        m_form.UpdateInterfaceActions();
        // The enabled state read here is only current because UpdateInterfaceActions() ran just
        // before. Going through trigger() runs whatever is connected to the action, as a click
        // would.
        if (m_form.StatusRequestAction->isEnabled())
            m_form.StatusRequestAction->trigger();
    }
    void StopPCTimer() override
    {
        if (TEeprom *eeprom = m_form.Eeprom())
            eeprom->StopPCTimer();
    }
    void SetNextPCTimer(TDateTime from) override
    {
        if (TEeprom *eeprom = m_form.Eeprom())
            eeprom->SetNextPCTimer(from);
    }
    void EstimateDeviceStatus(TDateTime from, TDateTime to) override
    {
        if (TEeprom *eeprom = m_form.Eeprom())
            eeprom->EstimateDeviceStatus(from, to);
    }
    // The time lives in the window, not in this adapter or the power handler, so it is still there
    // after FreePowerHandling().
    TDateTime StatesEstimatedUntil() const override { return m_form.m_statesEstimatedUntil; }
    void SetStatesEstimatedUntil(TDateTime value) override { m_form.m_statesEstimatedUntil = value; }
    void RefreshTimeZone() override { RefreshTimeZoneInfo(); }
    void CheckSync() override { m_form.CheckSync(); }
    void ResumeUpdateCheck() override
    {
        if (TUpdateChecker *checker = m_form.UpdateChecker())
            checker->Resumed();
    }
    void UpdateStatusBar() override { m_form.UpdateStatusBar(); }

    // ---- ITrayWindow ----
    void AppMinimize() override { m_form.AppMinimize(); }
    void AppRestore() override { m_form.AppRestore(); }
    bool ShownOnTop() const override
    {
        // The desktop keeps the stacking order to itself: the active window stands for the
        // window on top.
        if (!m_form.isVisible() || m_form.isMinimized())
            return false;
        // Null when no window of this program has the focus, which counts as not on top.
        const QWidget *active = QApplication::activeWindow();
        // The logging form counts as well, even when the active widget is one of its children,
        // because window() climbs to the top level. Without a logging form the second comparison
        // is against null and fails. Another dialog of the program being active gives false.
        return active != nullptr && (active == &m_form || active->window() == m_form.m_loggingForm.data());
    }
    bool ControllerExists() const override { return m_form.X10Gateway() != nullptr; }
    QString LocalIPAddress() const override { return m_form.LocalIP(); }

    // ---- IHouseCommandHost ----
    TX10_Gateway *Gateway() const override { return m_form.X10Gateway(); }
    bool Confirm(const QString &question) override
    {
        // Anything but Yes is a refusal, including a box closed without an answer.
        return CenteredMessageDlg(question, TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
    }
    TDateTime InterfaceClockDifference() const override { return m_form.InterfaceClockDifference(); }
    TRoom *ActiveRoom() const override
    {
        return m_form.HousePageControl() ? m_form.HousePageControl()->ActiveRoom() : nullptr;
    }
    void SetModified() override { m_form.SetModified(true); }

private:
    // A plain reference: the adapter must not be used after the window is gone.
    TMainForm &m_form;
};

void TMainForm::CreateTray()
{
    // The host comes first because the house commands and the tray both keep to it by reference.
    // CreatePowerHandling() dereferences m_powerHost and CreateRoomBar() dereferences
    // m_houseCommands, so this method has to run before either of them.
    m_powerHost = std::make_shared<TMainFormPowerHost>(*this);
    m_houseCommands = std::make_unique<THouseCommands>(*m_powerHost);
    // A factory in the window's options replaces the platform's own icon; the same pattern picks
    // the keep-awake, power and clock sources below.
    std::unique_ptr<ITrayIcon> icon = m_options.TrayIcon ? m_options.TrayIcon() : CreateTrayIcon();
    // The house is passed as a function, not a pointer, so that a call gets the house open at that
    // moment rather than the one open when the tray was made.
    m_tray = std::make_unique<TTrayController>(std::move(icon), *m_powerHost, [this] { return House(); });
}

void TMainForm::CreatePowerHandling()
{
    std::unique_ptr<IKeepAwake> keepAwake =
        m_options.KeepAwake ? m_options.KeepAwake() : std::unique_ptr<IKeepAwake>(CreateLogindKeepAwake());
    // Kept apart from m_power, so the macro status can still be updated after FreePowerHandling()
    // has dropped the handler.
    m_pcMacroStatus = std::make_unique<TPCMacroStatus>(std::move(keepAwake));
    std::unique_ptr<IPowerEvents> events = m_options.PowerEvents
                                               ? m_options.PowerEvents()
                                               : std::unique_ptr<IPowerEvents>(CreateLogindPowerEvents());
    // The watcher is wrapped explicitly because both arms of the conditional need one type, and a
    // raw pointer does not turn into a unique_ptr by itself.
    std::unique_ptr<IClockChanges> clock = m_options.ClockChanges
                                               ? m_options.ClockChanges()
                                               : std::unique_ptr<IClockChanges>(new TClockChangeWatcher());
    // Needs the host made by CreateTray(). The handler takes over both event sources, so they go
    // when it goes.
    m_power = std::make_unique<TPowerEventHandler>(*m_powerHost, std::move(events), std::move(clock));
}

TRoomBar *TMainForm::RoomBar() const
{
    // Null until CreateRoomBar() has run, and still null after it if there was no page control.
    return m_roomBar.data();
}

void TMainForm::CreateRoomBar()
{
    if (!m_pageControl)
        return;
    // The room function tests m_pageControl again because it reads the member when called, which
    // can be long after the check above.
    m_roomBar = new TRoomBar(
        *m_houseCommands, [this] { return m_pageControl ? m_pageControl->ActiveRoom() : nullptr; },
        m_pageControl);
    // The page control becomes the parent of its corner widget and deletes the bar along with
    // itself.
    m_pageControl->setCornerWidget(m_roomBar, Qt::TopRightCorner);
    // The bar is shown when the setting has never been stored.
    m_roomBar->setVisible(Settings().ReadBool(QString(), QStringLiteral("Show roombar"), true));
    // Another page can mean another active room, so the bar's actions are brought up to date. The
    // bar is the connection's context object, so the lambda is no longer called once the bar is
    // destroyed.
    connect(m_pageControl, &QTabWidget::currentChanged, m_roomBar, [this] { m_roomBar->UpdateActions(); });
}

void TMainForm::FreePowerHandling()
{
    // Only the handler and its event sources go. The host must stay, since the tray and the house
    // commands still refer to it.
    m_power.reset();
}

void TMainForm::UpdatePCMacroStatus()
{
    // Either part can be absent, for instance before CreatePowerHandling() has run; the status bar
    // is then left alone too.
    if (!m_pcMacroStatus || !m_macroRunner)
        return;
    // The counts go in before the status bar is refreshed, so that it does not draw from the
    // previous ones.
    m_pcMacroStatus->UpdatePCMacroStatus(m_macroRunner->ShownCount(), m_macroRunner->HiddenCount());
    UpdateStatusBar();
}

void TMainForm::SetMinimizeToTray(bool on)
{
    // Without a tray the choice is dropped, not remembered for a tray made later.
    if (m_tray)
        m_tray->SetMinimizeToTray(on);
}

} // namespace lumidor
