#include "program/power_event_handler.h"

#include "comm/log.h"
#include "platform/clock_change.h"
#include "platform/power_events.h"

#include <algorithm>

namespace lumidor {

TPowerEventHandler::TPowerEventHandler(IPowerEventHost &host, std::unique_ptr<IPowerEvents> events,
                                       std::unique_ptr<IClockChanges> clock, std::function<TDateTime()> now)
    : m_host(host), m_events(std::move(events)), m_clock(std::move(clock)), m_now(std::move(now))
{
    m_ignoreTimer.setInterval(IgnoreTimeUpdateMs);
    m_ignoreTimer.setSingleShot(false);
    connect(&m_ignoreTimer, &QTimer::timeout, this, [this] { IgnoreTimeUpdateTimerTimer(); });
    if (m_events) {
        m_events->OnPrepareForSleep = [this](bool goingToSleep) { PrepareForSleep(goingToSleep); };
        m_events->TakeSleepDelay();
    }
    if (m_clock)
        m_clock->OnClockChanged = [this] { TimeChanged(); };
}

TPowerEventHandler::~TPowerEventHandler()
{
    if (m_events) {
        m_events->OnPrepareForSleep = nullptr;
        m_events->ReleaseSleepDelay();
    }
    if (m_clock)
        m_clock->OnClockChanged = nullptr;
}

void TPowerEventHandler::PrepareForSleep(bool goingToSleep)
{
    if (goingToSleep) {
        Suspend();
        // The computer sleeps once every delay is released.
        m_events->ReleaseSleepDelay();
    } else {
        Resume();
        m_events->TakeSleepDelay();
    }
}

void TPowerEventHandler::Suspend()
{
    m_suspendFinished = false;
    AddToLog(QStringLiteral("PBT_APMSUSPEND received"));
    AddToLog(QStringLiteral("Going to sleep; suspend communication"));
    m_ignoreTimeChange = true;
    m_host.DisconnectController();
    m_host.ExecuteStopRunningShownPCMacros();
    m_host.SetStatesEstimatedUntil(m_now());
    m_host.StopPCTimer();
    AddToLog(QStringLiteral("Going to sleep; finished"));
    m_suspendFinished = true;
}

void TPowerEventHandler::Resume()
{
    AddToLog(QStringLiteral("PBT_APMRESUMEAUTOMATIC received"));
    if (!m_suspendFinished) {
        // The suspend steps let the event loop run while they wait (disconnecting, stopping
        // threads): the wake-up is handled again once they are done, never inside them.
        QTimer::singleShot(ResumeRetryMs, this, [this] { Resume(); });
        AddToLog(QStringLiteral("Going to sleep not yet finished..."));
        return;
    }
    AddToLog(QStringLiteral("Resume from sleep; resume communication"));
    const TDateTime now = m_now();
    if (m_host.HasInterfaceMemory()) {
        // Only what the controller ran from its own memory happened meanwhile; a sleep longer
        // than a year catches up the last year only.
        m_host.EstimateDeviceStatus(std::max(m_host.StatesEstimatedUntil(), now - 365.0), now);
        m_host.SetStatesEstimatedUntil(now);
    }
    m_host.ClearAllAddressedUnits();
    m_host.ConnectController();
    m_host.SetNextPCTimer(now);
    m_ignoreTimer.start();
    m_host.ResumeUpdateCheck();
    AddToLog(QStringLiteral("Resume from sleep; finished"));
}

void TPowerEventHandler::IgnoreTimeUpdateTimerTimer()
{
    m_ignoreTimer.stop();
    m_ignoreTimeChange = false;
    m_host.UpdateStatusBar();
}

void TPowerEventHandler::TimeChanged()
{
    if (m_ignoreTimeChange) {
        AddToLog(QStringLiteral("Coming out of sleep, so Time changed event has been ignored"));
        return;
    }
    AddToLog(QStringLiteral("Time changed event"));
    m_host.RefreshTimeZone();
    m_host.ResetChangeTimes();
    m_host.ExecuteStatusRequest();
    m_host.CheckSync();
    // The armed moment belongs to the old clock: a jump forward would otherwise fire every
    // skipped edge one second after the other, and a new time zone would leave it at the wrong
    // local moment. Plan again from the new now; the skipped edges are not run.
    m_host.SetNextPCTimer(m_now());
}

} // namespace lumidor

#include "moc_power_event_handler.cpp"
