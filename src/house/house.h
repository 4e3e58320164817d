#pragma once

// The house: rooms in page order, each with its devices, and the registry of the X10 addresses
// in use. Every house-wide operation walks the rooms in order and each room's devices in order;
// the first match wins. The controller object's per-unit tables are kept in step with the
// registry (type, name and accepted functions of every device's address).
//
// Threads: everything here runs in the main thread. Worker threads (the controller's state
// update) use Lookup(), which answers from a copy kept under its own lock and never hands out a
// device, so removing devices in the main thread is always safe.

#include "comm/house_lookup.h"
#include "comm/x10.h"
#include "house/device.h"
#include "house/house_services.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace lumidor {

class TRoom;
class THouseLookup;

inline const QString MaximumDevicesMessage = QStringLiteral("Maximum number of devices reached.");

class THouse : public QObject, public IDeviceLookup
{
    Q_OBJECT

public:
    THouse();
    ~THouse() override;

    // ---- Wiring (main thread; the objects must outlive their use or be replaced) -----------
    // nullptr: no controller (nothing is sent, nothing is registered).
    void SetController(IHouseController *controller);
    IHouseController &Controller() const;
    // The controller keeps the document here (comm/document_mode.h): rooms, devices and pictures
    // are edited and moved only then.
    bool DocumentMode() const;
    void SetShell(IHouseShell *shell);
    IHouseShell &Shell() const;
    // The data folder of the pictures ($XDG_DATA_HOME/Lumidor unless set).
    void SetDataFolder(const QString &folder) { m_dataFolder = folder; }
    QString DataFolder() const { return m_dataFolder; }
    // The look-up the controller object uses from its worker threads.
    std::shared_ptr<IHouseLookup> Lookup() const;

    // ---- Address registry ------------------------------------------------------------------
    std::array<TUnitSet, 16> UsedUnits{};                     // [letter - 'A']: units in use
    std::array<TBitSet<int, std::uint32_t>, 17> HouseCodes{}; // [unit]: house indexes 1..16 in use

    void AddDevice(THouseCode house, TUnitCode unit, TUnitType type, const QString &name,
                   TFunctionSet optionalFunctions = {});
    void RemoveDevice(THouseCode house, TUnitCode unit);
    bool FindFreeAddress(TUnitType type, THouseCode &house, TUnitCode &unit) const;
    bool IsUsed(THouseCode house, TUnitCode unit) const;
    // The first device at the address (main thread only).
    TDevice *FindDevice(THouseCode house, TUnitCode unit) const override;
    // The functions an address accepts for a type and optional functions on this controller.
    TFunctionSet RegisteredFunctions(TUnitType type, TFunctionSet optionalFunctions) const;

    // ---- Rooms -------------------------------------------------------------------------------
    int RoomCount() const { return int(m_rooms.size()); }
    TRoom *Room(int index) const { return m_rooms.at(std::size_t(index)).get(); }
    int IndexOf(const TRoom *room) const;
    // The room command on the room of this index (a page, a room the network or the tray names);
    // an index outside the house does nothing.
    void ExecuteRoomCommand(int index, const QString &source, TX10Function function);
    // Inserts a room at the index (-1: last).
    TRoom *AddRoom(const QString &name = QStringLiteral("New"), int index = -1);
    void RemoveRoom(int index);
    void MoveRoom(int from, int to);
    // Frees every room and device (closing the document).
    void ClearRooms();
    // Every device, rooms in order.
    std::vector<TDevice *> Devices() const;

    // ---- Creating devices ------------------------------------------------------------------
    // A new device of the type in the room; nullptr after showing "Maximum number of devices
    // reached." when no address is free.
    TDevice *CreateDevice(TRoom &room, TUnitType type);
    // "&Duplicate": the copy goes to `room` (the active room); nullptr after the message when no
    // address is free.
    TDevice *DuplicateDevice(const TDevice &device, TRoom &room);
    // "&Remove".
    void RemoveDeviceFromRoom(TDevice *device);
    // A device dropped on another room's tab: it leaves its room and joins the end of `target`,
    // keeping its address, settings, state, timers, macros and pictures; the document changes.
    // Refused (false, nothing changes) for the device's own room, a room or device not of this
    // house, and a controller that does not edit documents (a network client's document is its
    // server's).
    bool MoveDeviceToRoom(TDevice &device, TRoom &target);
    bool CanMoveDeviceToRoom(const TDevice &device, const TRoom &target) const;

    // ---- House-wide passes -------------------------------------------------------------------
    void RegisterAllDevices();
    void UpdateAllDevices();
    void UpdateMacroButtons();
    void UpdateTimerButtons();
    void LayoutAllDevices();
    void EnableEditing();
    void DisableEditing();
    bool EditingEnabled() const { return m_editing; }
    void ResetDefaultPictures();
    void UpdateColors();
    bool HasMacroTargets() const;

    // ---- Pruning after a controller change ---------------------------------------------------
    void CheckInterfaceSupport(bool showMessages, bool centered);
    void CheckMacroAddresses(bool showMessages, bool centered);
    bool RemoveRFActions();
    bool ReplaceExtendedCode();
    bool RemoveStatusRequests();
    bool RemoveDirectMacroTriggers();
    bool RemoveMacroAddresses();

    // What worker threads see of a device: called whenever its address, macros or dim duration
    // changed.
    void PublishDevice(const TDevice &device);

signals:
    void RoomAdded(int index);
    void RoomAboutToBeRemoved(int index);
    void RoomRemoved(int index);
    void RoomMoved(int from, int to);
    void EditingChanged(bool enabled);
    // LayoutAllDevices ran (the view keeps its active page).
    void LayoutDone();

private:
    bool PrunePass(bool (TRoom::*pass)());

    IHouseController *m_controller = nullptr;
    IHouseShell *m_shell = nullptr;
    std::unique_ptr<IHouseController> m_noController;
    std::unique_ptr<IHouseShell> m_noShell;
    QString m_dataFolder;
    bool m_editing = true;
    std::vector<std::unique_ptr<TRoom>> m_rooms;
    std::shared_ptr<THouseLookup> m_lookup;
};

} // namespace lumidor
