#pragma once

#include "comm/thread.h"
#include "house/macro_services.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace lumidor {

class TMacroActionList;
class TMacroRunner;

// Which running macros a stop request reaches: the runs of the computer-run timers (hidden), the
// others (shown), or all.
enum class TPCMacroKind
{
    Hidden,
    Shown,
    All,
};

// One macro running on the computer: sends its actions, each after its delay, from its own copy
// of the macro, so the original may be edited or freed meanwhile. Created and owned by the runner.
class TExecuteMacroThread final : public TThread
{
public:
    TExecuteMacroThread(TMacroRunner &runner, IMacroController &controller,
                        std::unique_ptr<TMacroActionList> macro, QString source, TMacroHead head,
                        TMacroOrigin origin);
    ~TExecuteMacroThread() override;

    const QString Source;
    // The undelayed head was sent already in the starting thread.
    const bool HeadRan;
    const std::unique_ptr<TMacroActionList> Macro;
    const bool FromPCTimer;

protected:
    void Execute() override;

private:
    TMacroRunner &m_runner;
    IMacroController &m_controller;
};

// The main window's list of running macro threads with its two counters. Threads are started
// from any thread; the list and the counters change only in the main thread (the threads reach
// it by synchronous calls), where OnCountsChanged reports them.
class TMacroRunner
{
public:
    explicit TMacroRunner(IMacroShell &shell);
    // Stops every run and waits for it (main thread).
    ~TMacroRunner();
    TMacroRunner(const TMacroRunner &) = delete;
    TMacroRunner &operator=(const TMacroRunner &) = delete;

    // The length of one minute of delay (tests shorten it).
    std::chrono::steady_clock::duration MinuteLength = std::chrono::minutes(1);

    // Run in the main thread whenever a counter changed: the status panel and the keep-awake
    // request follow the counters.
    std::function<void(int shown, int hidden)> OnCountsChanged;

    // Starts a run of a private copy of `macro` and returns at once; with `head` Now the caller
    // has sent its undelayed head already. Any thread.
    void Start(IMacroController &controller, const TMacroActionList &macro, const QString &source,
               TMacroHead head, TMacroOrigin origin);

    // Sets the Terminated flag of the chosen running threads (main thread); each stops before
    // its next action.
    void StopPCMacroThreads(TPCMacroKind kind);
    // Stops the chosen runs and waits until they have ended (main thread); for the controller
    // object's end, so that no run sends through a controller that is gone.
    void StopAndWait(TPCMacroKind kind);

    // Main thread.
    int ShownCount() const { return m_shown; }
    int HiddenCount() const { return m_hidden; }
    int RunningCount() const { return int(m_running.size()); }
    IMacroShell &Shell() { return m_shell; }
    // True when no run is going on or starting (any thread).
    bool Idle() const;

    // Frees the thread objects of ended runs (main thread; starting a run does it too).
    void ReapFinished();

private:
    friend class TExecuteMacroThread;
    // In the main thread, from the run itself.
    void Register(TExecuteMacroThread *thread);
    void Unregister(TExecuteMacroThread *thread);
    void CountsChanged();
    std::vector<TExecuteMacroThread *> Chosen(TPCMacroKind kind) const;

    IMacroShell &m_shell;
    mutable std::mutex m_threadsLock; // guards m_threads: runs start from any thread
    std::vector<std::unique_ptr<TExecuteMacroThread>> m_threads;
    std::set<TExecuteMacroThread *> m_running; // main thread only
    int m_shown = 0;
    int m_hidden = 0;
};

} // namespace lumidor
