#pragma once

// The private messages the worker threads (and a little main-thread code) post for the main
// thread: WM_USER + n to the main window on the desktop the program came from, here a typed
// notice that the running program receives in the main thread (PostToMain, comm/main_thread.h).
// Every poster and the program's handler use these names; the numbers are those of the desktop's
// messages.

namespace lumidor {

enum class TPrivateMessage : int
{
    // 1 is the log's: the log window follows the log itself (LogSignals, comm/log.h); 2 the
    // progress dialog's, which follows the program's signals.
    Speak = 3,
    ClientConnected = 4,
    ClientDisconnected = 5,
    ServerClientConnected = 6,
    ServerClientDisconnected = 7,
    // 8 is no message.
    NotAuthorized = 9,
    ClientNewer = 10,
    ClientOlder = 11,
    RemoteClientOlder = 12,
    RemoteClientNewer = 13,
    Balloon = 14,
    InputFilterCompromised = 15,
    ConnectionInfo = 16,
    ConnectionTraffic = 17,
    ThreadError = 18,
    SetClockFailed = 19,
    HouseCodeInUse = 20,
};

} // namespace lumidor
