#pragma once

// The web control's commands for one device or one room. Every command carries the empty source;
// each runs in the main thread (the connection's thread calls it through a synchronous call),
// because it reads the house and refreshes device panels.

#include "comm/x10.h"

#include <memory>

namespace lumidor {

class IWebControlHost;
class TDevice;
class TMacroActionList;

class TWebCommands
{
public:
    // `emulateDimMemory`: the setting "EmulationDimMemoryTweak".
    TWebCommands(IWebControlHost &host, bool emulateDimMemory)
        : m_host(host), m_emulateDimMemory(emulateDimMemory)
    {
    }

    // A macro unit runs its On macro; another device that accepts On is switched on (with the
    // dim-memory emulation where it applies). Nothing without a device at the address.
    void On(THouseCode house, TUnitCode unit);
    // A macro unit runs its Off macro (its On macro when that is marked "Off is On"); another
    // device that accepts Off is switched off.
    void Off(THouseCode house, TUnitCode unit);
    // Brings the device to `level` (0 to 100): shutter level, preset dim, the dim-memory
    // emulation, or Dim or Bright by the difference to the stored level.
    void Dims(THouseCode house, TUnitCode unit, int level);
    // One Dim or Bright for the unit.
    void DimBright(THouseCode house, TUnitCode unit, TX10Function function);
    // A computer-side unit (media player, power) acts on the function.
    void ComputerUnit(THouseCode house, TUnitCode unit, TX10Function function);
    // The room command's macro for the room at `roomIndex` (empty when it names no room), its tray
    // notice shown and its inactive devices left out; the caller runs it.
    std::unique_ptr<TMacroActionList> RoomMacro(int roomIndex, TX10Function function);

private:
    // The device at the address (nullptr when there is none or no house).
    TDevice *DeviceAt(THouseCode house, TUnitCode unit) const;
    void RunMacro(const TMacroActionList &macro);
    void RefreshDevices();

    IWebControlHost &m_host;
    bool m_emulateDimMemory;
};

} // namespace lumidor
