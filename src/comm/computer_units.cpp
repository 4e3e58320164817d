#include "comm/computer_units.h"

#include "comm/log.h"

#include <QMetaObject>

namespace lumidor {

TSuspendThread::TSuspendThread(QString name, QString crashPrefix, TPowerAction action,
                               std::shared_ptr<IPower> power, std::function<void(const QString &)> log,
                               std::function<void()> onDone)
    : TThread(std::move(name), std::move(crashPrefix)), m_action(action), m_power(std::move(power)),
      m_log(std::move(log)), m_onDone(std::move(onDone))
{
}

TSuspendThread::~TSuspendThread()
{
    WaitFor();
}

void TSuspendThread::Execute()
{
    // Also when the request throws: the owner must learn that this thread is ending.
    struct EndNotice
    {
        TSuspendThread *thread;
        ~EndNotice()
        {
            thread->m_done = true;
            if (thread->m_onDone)
                thread->m_onDone();
        }
    } notice{this};

    if (!m_power->Request(m_action))
        m_log(QStringLiteral("SetSuspendState failed"));
}

TStandbyThread::TStandbyThread(std::shared_ptr<IPower> power, std::function<void(const QString &)> log,
                               std::function<void()> onDone)
    : TSuspendThread(QStringLiteral("Standby"), QStringLiteral("Standby thread has crashed: "),
                     TPowerAction::Suspend, std::move(power), std::move(log), std::move(onDone))
{
}

THibernateThread::THibernateThread(std::shared_ptr<IPower> power, std::function<void(const QString &)> log,
                                   std::function<void()> onDone)
    : TSuspendThread(QStringLiteral("Hibernate"), QStringLiteral("Hibernate thread has crashed: "),
                     TPowerAction::Hibernate, std::move(power), std::move(log), std::move(onDone))
{
}

TComputerSideUnits::TComputerSideUnits(std::shared_ptr<IMediaPlayers> players, std::shared_ptr<IPower> power,
                                       LogFunction log)
    : m_players(std::move(players)), m_power(std::move(power)), m_log(std::move(log))
{
    if (!m_log)
        m_log = [](const QString &line) { AddToLog(line); };
}

TComputerSideUnits::~TComputerSideUnits()
{
    WaitForThreads();
}

std::unique_ptr<TComputerSideUnits> TComputerSideUnits::CreateDefault()
{
    return std::make_unique<TComputerSideUnits>(CreateSessionMediaPlayers(), CreateLogindPower());
}

void TComputerSideUnits::Log(const QString &line) const
{
    m_log(line);
}

void TComputerSideUnits::SendMediaPlayerCommand(TMediaCommand command)
{
    const QStringList players = m_players->Players();
    for (const QString &player : players) {
        if (m_players->Send(player, command))
            return;
    }
}

bool TComputerSideUnits::NTSetPrivilege(TPowerAction action)
{
    return m_power->Allowed(action);
}

void TComputerSideUnits::ExitComputer(TPowerAction action, const QString &failureText)
{
    if (!NTSetPrivilege(action))
        Log(QStringLiteral("NTSetPrivilege failed"));
    QString error;
    if (!m_power->Request(action, &error))
        Log(failureText + error);
}

void TComputerSideUnits::ShutDownComputer()
{
    ExitComputer(TPowerAction::PowerOff, QStringLiteral("Shut down failed: "));
}

void TComputerSideUnits::RebootComputer()
{
    ExitComputer(TPowerAction::Reboot, QStringLiteral("Restart failed: "));
}

void TSuspendThreadReaper::Post()
{
    // By name, so that nothing the ending thread wrote travels with the posted call.
    QMetaObject::invokeMethod(this, "FreeEnded", Qt::QueuedConnection);
}

void TSuspendThreadReaper::FreeEnded()
{
    m_owner->FreeEndedThreads();
}

void TComputerSideUnits::StartStandby()
{
    StartSuspend(std::make_unique<TStandbyThread>(m_power, m_log, [reaper = &m_reaper] { reaper->Post(); }));
}

void TComputerSideUnits::StartHibernate()
{
    StartSuspend(
        std::make_unique<THibernateThread>(m_power, m_log, [reaper = &m_reaper] { reaper->Post(); }));
}

void TComputerSideUnits::StartSuspend(std::unique_ptr<TSuspendThread> thread)
{
    FreeEndedThreads();
    // Started under the lock, so no one waiting for the threads meanwhile finds it unstarted.
    std::lock_guard guard(m_threadsLock);
    m_threads.push_back(std::move(thread));
    m_threads.back()->Start();
}

int TComputerSideUnits::SuspendThreadCount() const
{
    std::lock_guard guard(m_threadsLock);
    return int(m_threads.size());
}

void TComputerSideUnits::FreeEndedThreads()
{
    std::vector<std::unique_ptr<TSuspendThread>> ended;
    {
        std::lock_guard guard(m_threadsLock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if ((*it)->Done()) {
                ended.push_back(std::move(*it));
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock: an ending thread may still be reporting its crash.
    for (auto &thread : ended)
        thread->WaitFor();
}

void TComputerSideUnits::WaitForThreads()
{
    std::vector<std::unique_ptr<TSuspendThread>> all;
    {
        std::lock_guard guard(m_threadsLock);
        all.swap(m_threads);
    }
    for (auto &thread : all)
        thread->WaitFor();
}

} // namespace lumidor

#include "moc_computer_units.cpp"
