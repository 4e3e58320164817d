#pragma once

// What the network server and the network client share: their timings (every wait of the link
// is taken from here, so tests run them short) and the two small interfaces through which they
// reach the house document without knowing the house: the hosting code implements them.

#include "comm/x10.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <vector>

namespace lumidor {

struct TNetworkTimings
{
    // Server: the wait for data of one pass; a pass that finds nothing sends the queued items.
    std::chrono::milliseconds IdlePass{500};
    // Both: how long the payload of a message (and a write) may take once its header came.
    std::chrono::milliseconds PayloadTimeout{20000};
    // Server: the pause before a connection that sent a request before logging in is closed.
    std::chrono::milliseconds RefusedRequestPause{5000};
    // Server: the pause after a login that was not accepted.
    std::chrono::milliseconds WrongLoginPause{10000};
    // Server: a connection that has not logged in within this time is closed.
    std::chrono::milliseconds LoginDeadline{30000};
    // Server: the pause between two host-name look-ups of a client's address.
    std::chrono::milliseconds LookupRetry{59100};
    int LookupAttempts = 3;

    // Client: the wait for data of one pass.
    std::chrono::milliseconds ClientPass{100};
    // Client: silence after which a keep-alive request goes out; as long again without an
    // answer closes the connection.
    std::chrono::milliseconds KeepAlive{30000};
    // Client: the pause before every reconnection.
    std::chrono::milliseconds Reconnect{1000};
    // Client: the pause after the server refused the login.
    std::chrono::milliseconds LoginRefusedPause{10000};
    // Client: the pause before a document that could not be opened is asked for again.
    std::chrono::milliseconds ReopenPause{1000};
    // Client: how long one connection attempt may take.
    std::chrono::milliseconds ConnectTimeout{5000};
};

// One device picture as the server sends it.
struct TNetworkPicture
{
    THouseCode House = 'A';
    TUnitCode Unit = 1;
    bool IsOn = false;
    QByteArray Jpeg; // compression quality 70
};

// The server's view of the house document (the house implements it).
class INetworkDocument
{
public:
    virtual ~INetworkDocument() = default;
    // Any thread: the document file clients are sent (the setting "Last opened file"), empty
    // when none.
    virtual QString DocumentFileName() const = 0;
    // Main thread: the binary house snapshot with pictures scaled to `pictureSize`.
    virtual QByteArray HouseSnapshot(int pictureSize) = 0;
    // Main thread: every device's On and Off picture that has a file name of its own.
    virtual std::vector<TNetworkPicture> DevicePictures() = 0;
    // Main thread: a room-wide function for the room on page `roomIndex` (an index out of range
    // does nothing).
    virtual void RoomCommand(int roomIndex, TX10Function function, const QString &source) = 0;
};

// The client's view of the house document (the main window implements it).
class INetworkClientDocument
{
public:
    virtual ~INetworkClientDocument() = default;
    // Main thread: closes the current document, makes `fileName` the last opened file, opens it
    // without error messages and disables editing. False when it could not be opened.
    virtual bool OpenReceivedFile(const QString &fileName) = 0;
    // Main thread: the device at House and Unit, when there is one, takes the JPEG as its On
    // (isOn) or Off picture and shows it. The bytes are the picture itself, never a file name.
    virtual void AssignImage(THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg) = 0;
};

} // namespace lumidor
