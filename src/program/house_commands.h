#pragma once

// What the house-wide commands, the commands that drive the controller itself, the room commands
// and the pictures' reset do when they run. The program core runs them (its commands, and the
// window's bars and tray through it). Each queues a command (with the computer's address as its
// source) or hands a room command to the macro engine, and returns; none waits for the controller.
// Whether a program command may run at all is its enabling (program_commands.h), decided before
// any of these is called.

#include "comm/datetime.h"
#include "comm/x10.h"

#include <QString>

namespace lumidor {

class THouse;
class TRoom;
class TX10_Gateway;

// What the commands need of the program. Main thread.
class IHouseCommandHost
{
public:
    virtual ~IHouseCommandHost() = default;
    virtual THouse *House() const = 0;
    virtual TX10_Gateway *Gateway() const = 0;
    virtual QString LocalIPAddress() const = 0;
    // A confirmation with Yes and No; true for Yes.
    virtual bool Confirm(const QString &question) = 0;
    // The controller's clock minus the computer's, as the last clock check found it.
    virtual TDateTime InterfaceClockDifference() const = 0;
    // The room of the active page (nullptr when there is none).
    virtual TRoom *ActiveRoom() const = 0;
    // The document changed; the interface memory's sync is to be checked again.
    virtual void SetModified() = 0;
    virtual void CheckSync() = 0;
};

class THouseCommands
{
public:
    static inline const QString BatteriesQuestion = QStringLiteral("New batteries placed?");
    static inline const QString ResetPicturesQuestion =
        QStringLiteral("Do you want to reset all pictures to their default?");

    explicit THouseCommands(IHouseCommandHost &host) : m_host(host) {}

    // The house the commands act on (nullptr: none).
    THouse *House() const { return m_host.House(); }

    // A function (and extended code) for the controller's active house code.
    void ActiveHouseFunction(TX10Function function, TExtendedCode extCode = TExtendedCode::PresetDimLevel);
    void HailRequest();
    void StatusRequest();
    // Sets the controller's clock; its timers are purged only when its clock was more than five
    // whole minutes off.
    void SetClock();
    void Relay(bool open);
    // After the user confirmed: clears the battery timer and notes when the batteries went in.
    void NewBatteriesPlaced();
    // The four room commands on the active room.
    void RoomCommand(TX10Function function);
    // A room command on the house's room of this index (its page); an index no longer in the
    // house does nothing.
    void RoomCommand(int room, TX10Function function);
    // Frees every device of the active room and its address; no question is asked.
    void RemoveAllUnits();
    // After the user confirmed: every device shows its type's default pictures again.
    void ResetDefaultPictures();

    // True when a clock this far off is to have its timers purged along with the clock set.
    static bool PurgeTimers(TDateTime clockDifference);

private:
    IHouseCommandHost &m_host;
};

} // namespace lumidor
