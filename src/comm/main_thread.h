#pragma once

#include "comm/private_message.h"

#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>

namespace lumidor {

class TThread;

// The main thread's side of the threading rules: workers run code in the main thread with a
// synchronous call, the main thread waits for workers without deadlocking against such a call,
// and private messages reach the running program in the main thread.
namespace MainThread {

// True in the thread that owns the QCoreApplication (or, before there is one, in the thread
// that first used these primitives).
bool IsMain();

// Runs fn in the main thread and waits until it has run. Inline when already on the main
// thread. Returns false, without running fn, once shutdown has begun (see BeginShutdown), or
// when there is no application object to serve the call. Exceptions thrown by fn are caught in
// the main thread and rethrown in the caller.
bool Sync(const std::function<void()> &fn);

// Runs the Sync calls that are waiting now. Join and the event loop call it; tests may too.
void ServePending();

// Waits in the main thread until `finished` says true, running queued Sync calls meanwhile
// (a plain join deadlocks against a worker that waits inside Sync). `finished` is polled after
// every served call and at least every 10 ms.
void Join(const std::function<bool()> &finished);

// From now on pending and new Sync calls return false without running, so workers that wait
// in Sync are released and can end. EndShutdown re-arms Sync (tests, or a restart).
void BeginShutdown();
void EndShutdown();
bool ShuttingDown();

// Hands fn to the main thread without waiting for it to run (a worker that holds the port lock
// may do so, where Sync would deadlock). The call and what it carries wait in a list under a lock
// of ours, so ThreadSanitizer sees the hand-over that Qt's event queue makes invisibly. `owner`
// names the object the call belongs to: Forget takes back the calls of an owner that goes first.
// Dropped when there is no application object.
void Post(const void *owner, std::function<void()> fn);
void Forget(const void *owner);

// Wakes a Join that waits, so it looks at its `finished` test again (a worker calls it when it
// ends).
void WakeJoiners();

} // namespace MainThread

// Carries out the private messages of the worker threads (comm/private_message.h) in the main
// thread: the running program. A QObject, so that the messages on their way to a receiver that
// has gone go with it.
class TPrivateMessageReceiver : public QObject
{
public:
    using QObject::QObject;
    // Main thread: one message, in the order the messages were posted.
    virtual void ReceiveMessage(TPrivateMessage message, qintptr param) = 0;
};

// The private messages of the worker threads: each reaches the registered receiver later, in the
// main thread, in the order posted (delivering the receiver's posted events delivers them). Only
// the message crosses threads, under a lock of ours. Without a receiver the message is dropped,
// and so is a message whose receiver went before it arrived.
void SetMessageReceiver(TPrivateMessageReceiver *receiver);
TPrivateMessageReceiver *MessageReceiver();
void PostToMain(TPrivateMessage message, qintptr param = 0);
// Main thread: the messages of these kinds that are still on their way are dropped (what a
// worker that has ended said about a state that has gone with it).
void DropPendingMessages(std::initializer_list<TPrivateMessage> kinds);

} // namespace lumidor
