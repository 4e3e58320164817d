#pragma once

// A room: a named, ordered list of devices (owned). The room's widget shows the devices in this
// order; the order is the one of the document, the snapshot, speech and the web control.
// Main thread only.

#include "comm/x10.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace lumidor {

class TDevice;
class THouse;
class TMacroActionList;

class TRoom : public QObject
{
    Q_OBJECT

public:
    explicit TRoom(THouse &house, const QString &name = QStringLiteral("New"));
    ~TRoom() override;

    THouse &House() const { return *m_house; }
    QString Name() const { return m_name; }
    void SetName(const QString &name);

    int Count() const { return int(m_devices.size()); }
    TDevice *GetDevice(int index) const { return m_devices.at(std::size_t(index)).get(); }
    int IndexOf(const TDevice *device) const;

    // Appends the device (the room owns it from here).
    TDevice *AddDevice(std::unique_ptr<TDevice> device);
    // Frees the device's address, removes its actions from every macro unit and frees it.
    void RemoveDevice(TDevice *device);
    // Frees every device's address and the devices (the room stays).
    void RemoveAllDevices() { ClearDevices(true); }
    // A device dragged onto another: moved to the target's index (the document changes).
    void MoveDevice(int from, int to);

    // The per-room steps of the house passes.
    void UpdateAllDevices();
    void UpdateMacroButtons();
    void UpdateTimerButtons();
    void LayoutAllDevices();
    void EnableEditing();
    void DisableEditing();
    void ResetDefaultPictures();
    void UpdateColors();
    bool RemoveRFActions();
    bool ReplaceExtendedCode();
    bool RemoveStatusRequests();
    bool RemoveDirectMacroTriggers();
    bool RemoveMacroAddresses();

    // Whether the room command `function` (0, 1, 2, 6 or 16) has a device to act on.
    bool SupportsFunction(TX10Function function) const;
    // Appends the room command's actions to the macro.
    void BuildRoomMacro(TMacroActionList &macro, TX10Function function) const;
    // Builds the room command's macro, leaves out inactive devices and runs it.
    void ExecuteRoomCommand(const QString &source, TX10Function function);

signals:
    void NameChanged();
    void DeviceAdded(int index);
    void DeviceAboutToBeRemoved(int index);
    void DeviceRemoved(int index);
    void DeviceMoved(int from, int to);

private:
    friend class THouse;
    // Frees every device; `houseGoing` skips the macro clean-up of the other devices.
    void ClearDevices(bool houseGoing);
    // Hands the device over to another room, whole: its address, settings, timers, macros and
    // pictures go with it (THouse::MoveDeviceToRoom).
    std::unique_ptr<TDevice> TakeDevice(int index);
    // Runs `prune` on both macros of every device; true when it changed one.
    template <typename Prune> bool PruneMacros(Prune prune, bool refreshButton);

    THouse *m_house;
    QString m_name;
    std::vector<std::unique_ptr<TDevice>> m_devices;
};

} // namespace lumidor
