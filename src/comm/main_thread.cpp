#include "comm/main_thread.h"
#include "comm/port_lock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lumidor {

namespace {

struct SyncCall
{
    std::function<void()> fn;
    bool done = false;
    bool ran = false;
    std::exception_ptr error;
};

struct SyncState
{
    std::mutex lock;
    std::condition_variable changed; // a call finished, or a new call arrived
    std::deque<std::shared_ptr<SyncCall>> pending;
    std::atomic<bool> shuttingDown{false};
    std::atomic<Qt::HANDLE> fallbackMain{nullptr};
    std::uint64_t wakeups = 0; // counts WakeJoiners calls, under `lock`
};

SyncState &State()
{
    static SyncState s;
    return s;
}

// The calls handed over by Post, waiting for the main thread.
struct LaterCalls
{
    std::mutex lock;
    std::vector<std::pair<const void *, std::function<void()>>> calls;
};

LaterCalls &Later()
{
    static LaterCalls later;
    return later;
}

void RunLaterCalls()
{
    std::vector<std::pair<const void *, std::function<void()>>> calls;
    {
        std::lock_guard guard(Later().lock);
        calls.swap(Later().calls);
    }
    for (auto &call : calls)
        call.second();
}

std::mutex g_targetLock;
QPointer<TPrivateMessageReceiver> g_target;

void Finish(const std::shared_ptr<SyncCall> &call, bool ran)
{
    auto &s = State();
    {
        std::lock_guard guard(s.lock);
        call->done = true;
        call->ran = ran;
    }
    s.changed.notify_all();
}

// Cancels every waiting call (shutdown).
void CancelPending()
{
    auto &s = State();
    std::deque<std::shared_ptr<SyncCall>> calls;
    {
        std::lock_guard guard(s.lock);
        calls.swap(s.pending);
    }
    for (auto &c : calls)
        Finish(c, false);
}

} // namespace

bool MainThread::IsMain()
{
    if (auto *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    auto &s = State();
    Qt::HANDLE expected = nullptr;
    s.fallbackMain.compare_exchange_strong(expected, QThread::currentThreadId());
    return s.fallbackMain.load() == QThread::currentThreadId();
}

bool MainThread::Sync(const std::function<void()> &fn)
{
    // The main thread may be waiting for the port this thread holds.
    AssertNoPortLockHeld("MainThread::Sync");
    auto &s = State();
    if (s.shuttingDown)
        return false;
    if (IsMain()) {
        fn();
        return true;
    }
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;

    auto call = std::make_shared<SyncCall>();
    call->fn = fn;
    {
        std::lock_guard guard(s.lock);
        if (s.shuttingDown)
            return false;
        s.pending.push_back(call);
    }
    s.changed.notify_all();
    QMetaObject::invokeMethod(app, [] { ServePending(); }, Qt::QueuedConnection);

    std::unique_lock guard(s.lock);
    s.changed.wait(guard, [&] { return call->done; });
    if (call->error)
        std::rethrow_exception(call->error);
    return call->ran;
}

void MainThread::ServePending()
{
    auto &s = State();
    for (;;) {
        std::shared_ptr<SyncCall> call;
        {
            std::lock_guard guard(s.lock);
            if (s.pending.empty())
                return;
            call = s.pending.front();
            s.pending.pop_front();
        }
        if (s.shuttingDown) {
            Finish(call, false);
            continue;
        }
        try {
            call->fn();
        } catch (...) {
            call->error = std::current_exception();
        }
        Finish(call, true);
    }
}

void MainThread::Join(const std::function<bool()> &finished)
{
    // The worker joined may be waiting for the port this thread holds.
    AssertNoPortLockHeld("MainThread::Join");
    auto &s = State();
    for (;;) {
        ServePending();
        std::uint64_t seen;
        {
            // Read the wake count before testing, so an end that comes in between is not missed.
            std::lock_guard guard(s.lock);
            seen = s.wakeups;
        }
        if (finished())
            return;
        std::unique_lock guard(s.lock);
        s.changed.wait_for(guard, std::chrono::milliseconds(10),
                           [&] { return !s.pending.empty() || s.wakeups != seen; });
    }
}

void MainThread::BeginShutdown()
{
    State().shuttingDown = true;
    CancelPending();
}

void MainThread::EndShutdown() { State().shuttingDown = false; }

bool MainThread::ShuttingDown() { return State().shuttingDown; }

void MainThread::WakeJoiners()
{
    auto &s = State();
    {
        std::lock_guard guard(s.lock);
        ++s.wakeups;
    }
    s.changed.notify_all();
}

void MainThread::Post(const void *owner, std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    {
        std::lock_guard guard(Later().lock);
        Later().calls.emplace_back(owner, std::move(fn));
    }
    QMetaObject::invokeMethod(
        app, [] { RunLaterCalls(); }, Qt::QueuedConnection);
}

void MainThread::Forget(const void *owner)
{
    std::lock_guard guard(Later().lock);
    auto &calls = Later().calls;
    calls.erase(
        std::remove_if(calls.begin(), calls.end(), [owner](const auto &c) { return c.first == owner; }),
        calls.end());
}

void SetMessageReceiver(TPrivateMessageReceiver *receiver)
{
    std::lock_guard guard(g_targetLock);
    g_target = receiver;
}

TPrivateMessageReceiver *MessageReceiver()
{
    std::lock_guard guard(g_targetLock);
    return g_target.data();
}

namespace {

// The private messages on their way to the receiver. Only their number and parameter cross
// threads, under this lock; the receiver is called in the main thread. A call that carried them
// through Qt's own queue would hand them over under Qt's lock, which ThreadSanitizer cannot see.
struct PendingMessage
{
    QPointer<TPrivateMessageReceiver> target;
    TPrivateMessage message;
    qintptr param;
};

struct PendingMessages
{
    std::mutex lock;
    std::deque<PendingMessage> messages;
};

PendingMessages &Pending()
{
    static PendingMessages pending;
    return pending;
}

// In the main thread, once for every message posted: hands the oldest one to its receiver.
void DeliverOne()
{
    std::optional<PendingMessage> next;
    {
        std::lock_guard guard(Pending().lock);
        auto &messages = Pending().messages;
        // Messages of a receiver that went before they arrived go with it.
        std::erase_if(messages, [](const PendingMessage &m) { return m.target.isNull(); });
        if (messages.empty())
            return;
        next = std::move(messages.front());
        messages.pop_front();
    }
    next->target->ReceiveMessage(next->message, next->param);
}

} // namespace

void DropPendingMessages(std::initializer_list<TPrivateMessage> kinds)
{
    // The calls queued for them find the queue shorter and deliver the next message, or none.
    std::lock_guard guard(Pending().lock);
    std::erase_if(Pending().messages, [kinds](const PendingMessage &m) {
        return std::find(kinds.begin(), kinds.end(), m.message) != kinds.end();
    });
}

void PostToMain(TPrivateMessage message, qintptr param)
{
    // Under the target's lock the receiver is still there (it leaves the target before it goes).
    std::lock_guard guard(g_targetLock);
    if (!g_target)
        return;
    {
        std::lock_guard pendingGuard(Pending().lock);
        Pending().messages.push_back({g_target, message, param});
    }
    // A call queued on the receiver itself, carrying nothing: it is dropped with the receiver, and
    // whoever delivers the receiver's posted events delivers the message.
    QMetaObject::invokeMethod(g_target.data(), [] { DeliverOne(); }, Qt::QueuedConnection);
}

} // namespace lumidor
