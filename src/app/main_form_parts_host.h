#pragma once

// The window as its tray, house commands, unit bar and sleep and clock handling see it: one
// adapter, so that none of those parts takes the window itself. Main thread.

#include "app/house_commands.h"
#include "app/power_event_handler.h"
#include "app/tray_controller.h"
#include "app/unit_bar.h"

namespace lumidor {

class TMainForm;
enum class TActionId;

class TMainFormPartsHost final : public IPowerEventHost,
                                 public ITrayWindow,
                                 public IHouseCommandHost,
                                 public IUnitBarHost
{
public:
    explicit TMainFormPartsHost(TMainForm &form) : m_form(form) {}

    // ---- IPowerEventHost ----
    void DisconnectController() override;
    void ConnectController() override;
    bool HasInterfaceMemory() const override;
    void ClearAllAddressedUnits() override;
    void ResetChangeTimes() override;
    // Run as the actions, after their update: nothing while they are disabled.
    void ExecuteStopRunningShownPCMacros() override;
    void ExecuteStatusRequest() override;
    void StopPCTimer() override;
    void SetNextPCTimer(TDateTime from) override;
    void EstimateDeviceStatus(TDateTime from, TDateTime to) override;
    TDateTime StatesEstimatedUntil() const override;
    void SetStatesEstimatedUntil(TDateTime value) override;
    void RefreshTimeZone() override;
    void CheckSync() override;
    void ResumeUpdateCheck() override;
    void UpdateStatusBar() override;

    // ---- ITrayWindow ----
    void AppMinimize() override;
    void AppRestore() override;
    bool ShownOnTop() const override;
    bool Minimized() const override;
    bool ControllerExists() const override;
    QString LocalIPAddress() const override;

    // ---- IHouseCommandHost ----
    TX10_Gateway *Gateway() const override;
    bool Confirm(const QString &question) override;
    TDateTime InterfaceClockDifference() const override;
    TRoom *ActiveRoom() const override;
    void SetModified() override;

    // ---- IUnitBarHost ----
    THouse *House() const override;
    void ShowTypeProperties(TUnitType type) override;

private:
    void Execute(TActionId id);

    TMainForm &m_form;
};

} // namespace lumidor
