#pragma once

// The private messages the worker threads (and a little main-thread code) post to the main
// window: WM_USER + n on the desktop the program came from, a QEvent of type QEvent::User + n
// here. Every poster and the window's handler use these names; the numbers are fixed because
// they are what a posted event carries.

namespace lumidor {

enum class TPrivateMessage : int
{
    LogLines = 1,
    ProgressLines = 2,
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
