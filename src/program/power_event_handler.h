#pragma once

// Keeps the controller, the computer-run timers and the device states right across a sleep of
// the computer and across changes of its clock or time zone. The steps run in the main thread
// on the notifications of a platform source (the power manager's sleep signal, the clock-change
// watcher); what they act on is reached through IPowerEventHost, never the window itself.

#include "comm/datetime.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace lumidor {

class IClockChanges;
class IPowerEvents;

// What the suspend, resume and clock-change steps need of the program. Main thread.
class IPowerEventHost
{
public:
    virtual ~IPowerEventHost() = default;
    virtual void DisconnectController() = 0;
    virtual void ConnectController() = 0;
    // The controller has interface memory (its stored timers ran while the computer slept).
    virtual bool HasInterfaceMemory() const = 0;
    virtual void ClearAllAddressedUnits() = 0;
    // Every unit's last change time back to "never", so no later function counts as older.
    virtual void ResetChangeTimes() = 0;
    // The program's stop command for the macros the user sees (nothing while it is disabled).
    virtual void ExecuteStopRunningShownPCMacros() = 0;
    // The program's status request command (nothing while it is disabled).
    virtual void ExecuteStatusRequest() = 0;
    virtual void StopPCTimer() = 0;
    virtual void SetNextPCTimer(TDateTime from) = 0;
    virtual void EstimateDeviceStatus(TDateTime from, TDateTime to) = 0;
    virtual TDateTime StatesEstimatedUntil() const = 0;
    virtual void SetStatesEstimatedUntil(TDateTime value) = 0;
    virtual void RefreshTimeZone() = 0;
    virtual void CheckSync() = 0;
    // A due automatic update check runs one minute after waking (its timer stays as enabled as
    // it was).
    virtual void ResumeUpdateCheck() = 0;
    virtual void UpdateStatusBar() = 0;
};

class TPowerEventHandler final : public QObject
{
    Q_OBJECT

public:
    static constexpr int IgnoreTimeUpdateMs = 10000;
    static constexpr int ResumeRetryMs = 1000;

    // `events` and `clock` may be nullptr (no power manager, no watcher). The sleep delay is
    // taken at once, so the first sleep waits for the suspend steps.
    TPowerEventHandler(IPowerEventHost &host, std::unique_ptr<IPowerEvents> events,
                       std::unique_ptr<IClockChanges> clock, std::function<TDateTime()> now = Now);
    ~TPowerEventHandler() override;

    // The steps, also callable directly.
    void Suspend();
    void Resume();
    void TimeChanged();
    // The end of the period after a resume in which clock changes are ignored.
    void IgnoreTimeUpdateTimerTimer();

    bool SuspendFinished() const { return m_suspendFinished; }
    bool IgnoreTimeChange() const { return m_ignoreTimeChange; }
    QTimer &IgnoreTimeUpdateTimer() { return m_ignoreTimer; }

private:
    void PrepareForSleep(bool goingToSleep);

    IPowerEventHost &m_host;
    std::unique_ptr<IPowerEvents> m_events;
    std::unique_ptr<IClockChanges> m_clock;
    std::function<TDateTime()> m_now;
    bool m_suspendFinished = true;
    bool m_ignoreTimeChange = false;
    QTimer m_ignoreTimer;
};

} // namespace lumidor
