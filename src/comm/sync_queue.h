#pragma once

// A blocking first-in first-out queue that owns its items, for one consumer and any number of
// producers: the controller's outgoing commands, and the items the network server sends to
// each connected client.
//
// Its "event" is a manual-reset flag: set by every Push and by SetEvent, reset only by a pop
// that leaves the queue empty, under the queue's lock. So the consumer never sleeps while an
// item is queued, and SetEvent wakes a consumer that should look at its stop flag.
//
//   TSyncQueue<TCommand> q;
//   q.Push(std::make_unique<TStatusRequestCommand>());
//   auto item = q.Pop([&] { return stopping; });   // nullptr when stopped or woken empty

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lumidor {

template <typename T> class TSyncQueue
{
public:
    TSyncQueue() = default;
    TSyncQueue(const TSyncQueue &) = delete;
    TSyncQueue &operator=(const TSyncQueue &) = delete;

    // Adds the item at the end and sets the event. A null item is ignored.
    void Push(std::unique_ptr<T> item)
    {
        if (!item)
            return;
        {
            std::lock_guard guard(m_lock);
            m_items.push_back(std::move(item));
            m_signalled = true;
        }
        m_cond.notify_all();
    }

    // Waits without time limit for the event, then takes the first item (nullptr when the
    // queue was woken empty). When `cancelled` says true (checked under the lock after every
    // wake-up) nothing is taken and the result is nullptr: a consumer told to stop never
    // takes an item that it will not carry out.
    std::unique_ptr<T> Pop(const std::function<bool()> &cancelled = {})
    {
        std::unique_lock guard(m_lock);
        m_cond.wait(guard, [&] { return m_signalled || (cancelled && cancelled()); });
        if (cancelled && cancelled())
            return nullptr;
        return TakeFirst();
    }

    // Takes the first item without waiting; nullptr when the queue is empty.
    std::unique_ptr<T> PopFront()
    {
        std::lock_guard guard(m_lock);
        return TakeFirst();
    }

    // Runs `test` on the first item (nullptr when empty) under the lock and returns its result.
    // The item must not be kept: only the consumer may look at it at all.
    template <typename Fn> auto Peek(Fn &&test) const
    {
        std::lock_guard guard(m_lock);
        return test(m_items.empty() ? static_cast<const T *>(nullptr) : m_items.front().get());
    }

    // Sets the event without adding an item (wakes the consumer).
    void SetEvent()
    {
        {
            std::lock_guard guard(m_lock);
            m_signalled = true;
        }
        m_cond.notify_all();
    }

    // Frees every queued item; returns how many there were. `whileLocked` runs first under
    // the same lock, so a decision to drain and the drain are one step for the producers.
    std::size_t Drain(const std::function<void()> &whileLocked = {})
    {
        std::deque<std::unique_ptr<T>> taken;
        {
            std::lock_guard guard(m_lock);
            if (whileLocked)
                whileLocked();
            taken.swap(m_items);
            m_signalled = false;
        }
        m_cond.notify_all(); // a consumer told to stop in `whileLocked` looks again
        return taken.size(); // freed here, outside the lock
    }

    std::size_t Size() const
    {
        std::lock_guard guard(m_lock);
        return m_items.size();
    }
    bool Empty() const { return Size() == 0; }

private:
    std::unique_ptr<T> TakeFirst()
    {
        std::unique_ptr<T> item;
        if (!m_items.empty()) {
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        if (m_items.empty())
            m_signalled = false;
        return item;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<std::unique_ptr<T>> m_items;
    bool m_signalled = false;
};

} // namespace lumidor
