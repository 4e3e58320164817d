#pragma once

#include "comm/thread.h"
#include "platform/media_players.h"
#include "platform/power.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lumidor {

// Standby and hibernation run in threads of their own: on some systems the request returns
// only after the computer has woken up again, and no update may wait that long.
class TSuspendThread : public TThread
{
public:
    ~TSuspendThread() override;
    // Set just before the thread leaves Execute.
    bool Done() const { return m_done.load(); }

protected:
    TSuspendThread(QString name, QString crashPrefix, TPowerAction action, std::shared_ptr<IPower> power,
                   std::function<void(const QString &)> log, std::function<void()> onDone);
    void Execute() override;

private:
    TPowerAction m_action;
    std::shared_ptr<IPower> m_power;
    std::function<void(const QString &)> m_log;
    std::function<void()> m_onDone;
    std::atomic<bool> m_done{false};
};

class TStandbyThread final : public TSuspendThread
{
public:
    TStandbyThread(std::shared_ptr<IPower> power, std::function<void(const QString &)> log,
                   std::function<void()> onDone = {});
};

class THibernateThread final : public TSuspendThread
{
public:
    THibernateThread(std::shared_ptr<IPower> power, std::function<void(const QString &)> log,
                     std::function<void()> onDone = {});
};

class TComputerSideUnits;

// Lives in the thread that created the units: an ended suspend thread posts the freeing of
// ended threads here, so the owner's thread frees it soon after it ends.
class TSuspendThreadReaper : public QObject
{
    Q_OBJECT
public:
    explicit TSuspendThreadReaper(TComputerSideUnits *owner) : m_owner(owner) {}
    // Asks, from any thread, for FreeEnded to run in this object's thread.
    void Post();

public Q_SLOTS:
    void FreeEnded();

private:
    TComputerSideUnits *m_owner;
};

// The units that stand for the computer itself: the media player (play/pause, stop,
// previous, next) and shut down, restart, standby and hibernate. The state update calls these
// routines, from whatever thread it runs in, when such a unit receives a function that is not
// a replay. Every routine may be called from any thread.
class TComputerSideUnits
{
public:
    using LogFunction = std::function<void(const QString &)>;

    // `log` receives the log lines (AddToLog unless a test listens).
    TComputerSideUnits(std::shared_ptr<IMediaPlayers> players, std::shared_ptr<IPower> power,
                       LogFunction log = {});
    // Waits for running standby and hibernate threads.
    ~TComputerSideUnits();
    TComputerSideUnits(const TComputerSideUnits &) = delete;
    TComputerSideUnits &operator=(const TComputerSideUnits &) = delete;

    // The session's media players and logind on the system bus (or the bus that
    // LUMIDOR_LOGIND_BUS_ADDRESS names).
    static std::unique_ptr<TComputerSideUnits> CreateDefault();

    // Offers the command to each player in turn; the first that accepts it ends the walk.
    // When none accepts it nothing else happens.
    void SendMediaPlayerCommand(TMediaCommand command);
    void MediaPlayerPlayPause() { SendMediaPlayerCommand(TMediaCommand::PlayPause); }
    void MediaPlayerStop() { SendMediaPlayerCommand(TMediaCommand::Stop); }
    void MediaPlayerPrevious() { SendMediaPlayerCommand(TMediaCommand::PreviousTrack); }
    void MediaPlayerNext() { SendMediaPlayerCommand(TMediaCommand::NextTrack); }

    // Shut down and restart without asking: when the power manager does not allow it,
    // "NTSetPrivilege failed" is logged and the request is still made.
    void ShutDownComputer();
    void RebootComputer();

    // Standby and hibernation from short-lived threads of their own; "SetSuspendState failed"
    // is logged when the request fails. A finished thread is freed soon after it ends (by the
    // thread that created this object, when it runs an event loop, else at the next start or
    // at destruction).
    void StartStandby();
    void StartHibernate();

    // The privilege step before shutting down or restarting: whether the power manager lets
    // this process carry out `action` without asking.
    bool NTSetPrivilege(TPowerAction action);

    // Standby and hibernate threads not yet freed (running, or ended and waiting to be freed).
    int SuspendThreadCount() const;
    // Frees the standby and hibernate threads that have ended.
    void FreeEndedThreads();
    // Waits for every standby and hibernate thread and frees it (shutdown).
    void WaitForThreads();

private:
    void ExitComputer(TPowerAction action, const QString &failureText);
    void StartSuspend(std::unique_ptr<TSuspendThread> thread);
    void Log(const QString &line) const;

    std::shared_ptr<IMediaPlayers> m_players;
    std::shared_ptr<IPower> m_power;
    LogFunction m_log;
    TSuspendThreadReaper m_reaper{this};
    mutable std::mutex m_threadsLock;
    std::vector<std::unique_ptr<TSuspendThread>> m_threads;
};

} // namespace lumidor
