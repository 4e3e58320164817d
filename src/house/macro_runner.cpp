#include "house/macro_runner.h"

#include "comm/main_thread.h"
#include "house/macros.h"

#include <algorithm>

namespace lumidor {

// ---- TExecuteMacroThread ------------------------------------------------------------------------

TExecuteMacroThread::TExecuteMacroThread(TMacroRunner &runner, IMacroController &controller,
                                         std::unique_ptr<TMacroActionList> macro, QString source,
                                         TMacroHead head, TMacroOrigin origin)
    : TThread(QStringLiteral("Execute macro"), QStringLiteral("Execute macro thread has crashed: ")),
      Source(std::move(source)), HeadRan(head == TMacroHead::Now), Macro(std::move(macro)),
      FromPCTimer(origin == TMacroOrigin::FromPCTimer), m_runner(runner), m_controller(controller)
{
    // The end handler runs whether the run ended normally or by an exception (whose crash text
    // the thread has already put on the error list), so the list and the counters always match.
    OnTerminate = [this] { m_runner.Unregister(this); };
}

TExecuteMacroThread::~TExecuteMacroThread()
{
    Stop();
}

void TExecuteMacroThread::Execute()
{
    // Once the program shuts down (or without an application) the run is dropped, as a run
    // started after the main window has gone is.
    if (!MainThread::Sync([this] { m_runner.Register(this); }))
        return;
    if (!HeadRan)
        Macro->ShowTrayNotice(m_runner.Shell());

    const auto work = Macro->Clone();
    work->MergeZeroDelayActions();
    for (int i = 0; i < work->Count(); ++i) {
        const TMacroAction &action = work->GetAction(i);
        // Each wait counts from the moment the previous action was queued, on the steady clock,
        // so a change of the wall clock neither stretches nor cuts it.
        const auto deadline =
            std::chrono::steady_clock::now() + action.DelayMinutes() * m_runner.MinuteLength;
        while (!Terminated()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            WaitTerminated(deadline - now);
        }
        if (Terminated())
            return;
        action.Execute(m_controller, Source);
    }
}

// ---- TMacroRunner -------------------------------------------------------------------------------

TMacroRunner::TMacroRunner(IMacroShell &shell) : m_shell(shell) {}

TMacroRunner::~TMacroRunner()
{
    std::vector<std::unique_ptr<TExecuteMacroThread>> threads;
    {
        std::lock_guard guard(m_threadsLock);
        threads.swap(m_threads);
    }
    for (const auto &t : threads)
        t->Terminate();
    for (const auto &t : threads)
        t->WaitFor();
}

void TMacroRunner::Start(IMacroController &controller, const TMacroActionList &macro, const QString &source,
                         TMacroHead head, TMacroOrigin origin)
{
    if (MainThread::IsMain())
        ReapFinished();
    auto thread =
        std::make_unique<TExecuteMacroThread>(*this, controller, macro.Clone(), source, head, origin);
    TExecuteMacroThread *raw = thread.get();
    {
        std::lock_guard guard(m_threadsLock);
        m_threads.push_back(std::move(thread));
    }
    raw->Start();
}

std::vector<TExecuteMacroThread *> TMacroRunner::Chosen(TPCMacroKind kind) const
{
    std::vector<TExecuteMacroThread *> chosen;
    for (TExecuteMacroThread *t : m_running) {
        if (kind == TPCMacroKind::All || (kind == TPCMacroKind::Hidden) == t->FromPCTimer)
            chosen.push_back(t);
    }
    return chosen;
}

void TMacroRunner::StopPCMacroThreads(TPCMacroKind kind)
{
    for (TExecuteMacroThread *t : Chosen(kind))
        t->Terminate();
}

void TMacroRunner::StopAndWait(TPCMacroKind kind)
{
    // Runs that started but have not registered yet are stopped too: every thread object not yet
    // finished of the chosen kind.
    std::vector<TExecuteMacroThread *> chosen;
    {
        std::lock_guard guard(m_threadsLock);
        for (const auto &t : m_threads) {
            if (!t->Finished() &&
                (kind == TPCMacroKind::All || (kind == TPCMacroKind::Hidden) == t->FromPCTimer))
                chosen.push_back(t.get());
        }
    }
    for (TExecuteMacroThread *t : chosen)
        t->Terminate();
    for (TExecuteMacroThread *t : chosen)
        t->WaitFor();
    ReapFinished();
}

bool TMacroRunner::Idle() const
{
    std::lock_guard guard(m_threadsLock);
    return std::all_of(m_threads.begin(), m_threads.end(), [](const auto &t) { return t->Finished(); });
}

void TMacroRunner::ReapFinished()
{
    std::vector<std::unique_ptr<TExecuteMacroThread>> finished;
    {
        std::lock_guard guard(m_threadsLock);
        auto it = std::stable_partition(m_threads.begin(), m_threads.end(),
                                        [](const auto &t) { return !t->Finished(); });
        std::move(it, m_threads.end(), std::back_inserter(finished));
        m_threads.erase(it, m_threads.end());
    }
    // Joined outside the lock; a finished thread is past its last synchronous call.
    finished.clear();
}

void TMacroRunner::Register(TExecuteMacroThread *thread)
{
    m_running.insert(thread);
    ++(thread->FromPCTimer ? m_hidden : m_shown);
    CountsChanged();
}

void TMacroRunner::Unregister(TExecuteMacroThread *thread)
{
    if (m_running.erase(thread) == 0)
        return; // never registered (shutdown had begun)
    --(thread->FromPCTimer ? m_hidden : m_shown);
    CountsChanged();
}

void TMacroRunner::CountsChanged()
{
    if (OnCountsChanged)
        OnCountsChanged(m_shown, m_hidden);
}

} // namespace lumidor
