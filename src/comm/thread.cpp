#include "comm/thread.h"

#include "comm/exception.h"
#include "comm/fatal_signal.h"
#include "comm/log.h"
#include "comm/main_thread.h"

#include <exception>

#include <pthread.h>

namespace lumidor {

TThread::TThread(QString name, QString crashPrefix) : m_name(std::move(name)), m_crashPrefix(std::move(crashPrefix)) {}

TThread::~TThread()
{
    // A derived class must stop its thread in its own destructor (Execute is gone by now);
    // this is the last safety net so that a std::thread is never destroyed joinable.
    Stop();
}

void TThread::Start()
{
    if (m_started.exchange(true))
        return;
    m_thread = std::thread([this] { Run(); });
}

void TThread::Terminate()
{
    m_terminated = true;
    {
        std::lock_guard guard(m_waitLock);
        m_woken = true;
    }
    m_waitCond.notify_all();
}

void TThread::Wake()
{
    {
        std::lock_guard guard(m_waitLock);
        m_woken = true;
    }
    m_waitCond.notify_all();
}

bool TThread::WaitTerminated(std::chrono::steady_clock::duration duration)
{
    std::unique_lock guard(m_waitLock);
    m_waitCond.wait_for(guard, duration, [this] { return m_woken || m_terminated.load(); });
    m_woken = false;
    return m_terminated.load();
}

void TThread::WaitFor()
{
    if (IsCurrent())
        return; // a thread cannot wait for itself; it ends when its Execute returns
    std::lock_guard guard(m_joinLock);
    if (!m_thread.joinable())
        return;
    if (MainThread::IsMain())
        MainThread::Join([this] { return m_finished.load(); });
    m_thread.join();
}

void TThread::Stop()
{
    Terminate();
    WaitFor();
}

void TThread::Run()
{
    m_id = std::this_thread::get_id();
    // A stack overflow in this thread still reaches the fatal-signal handler.
    const TAltSignalStack signalStack;
    pthread_setname_np(pthread_self(), m_name.left(15).toLocal8Bit().constData());
    try {
        Execute();
    } catch (const std::exception &e) {
        AddToErrorLog(m_crashPrefix + ExceptionText(e));
    } catch (...) {
        AddToErrorLog(m_crashPrefix + QStringLiteral("unknown exception"));
    }
    if (OnTerminate) {
        try {
            MainThread::Sync(OnTerminate);
        } catch (const std::exception &e) {
            AddToErrorLog(m_crashPrefix + ExceptionText(e));
        } catch (...) {
            AddToErrorLog(m_crashPrefix + QStringLiteral("unknown exception"));
        }
    }
    m_finished = true;
    MainThread::WakeJoiners();
}

} // namespace lumidor
