/*
 * Turns the web control's requests for a device or a room into gateway calls and macros. On, Off
 * and Dims do nothing when the device or the gateway is missing; otherwise they send what the
 * device can take and then update its state. On and Off hand a macro unit's macro to the host as a
 * copy, while RoomMacro leaves running its macro to the caller.
 */
#include "program/web/web_commands.h"

#include "comm/gateway.h"
#include "comm/log.h"
#include "house/device.h"
#include "house/house.h"
#include "house/macros.h"
#include "house/room.h"
#include "program/web/web_control_host.h"

namespace lumidor {

namespace {

const QString WebSource;
const QString EmulationLogLine = QStringLiteral("Emulate dim memory tweak in action");

} // namespace

TDevice *TWebCommands::DeviceAt(THouseCode house, TUnitCode unit) const
{
    THouse *model = m_host.House();
    return model ? model->FindDevice(house, unit) : nullptr;
}

void TWebCommands::RefreshDevices()
{
    if (TX10_Gateway *gateway = m_host.Gateway())
        gateway->NotifyDeviceStateChanged();
}

// Works on a copy because RemoveInactiveDevices changes the list and the device's own macro must
// stay whole. The house is dereferenced unchecked: On and Off come here with a device that
// DeviceAt found in it.
void TWebCommands::RunMacro(const TMacroActionList &macro)
{
    std::unique_ptr<TMacroActionList> copy = macro.Clone();
    copy->ShowTrayNotice(m_host.MacroShell());
    copy->RemoveInactiveDevices(*m_host.House());
    m_host.ExecuteMacro(std::move(copy));
    RefreshDevices();
}

void TWebCommands::On(THouseCode house, TUnitCode unit)
{
    TX10_Gateway *gateway = m_host.Gateway();
    TDevice *device = DeviceAt(house, unit);
    if (!device || !gateway)
        return;
    if (device->IsMacroUnit()) {
        RunMacro(*device->OnMacro);
        return;
    }
    // Read before the On is sent, because DimAfterSwitchOn needs the level the unit had until now.
    const TUnitState state = gateway->UnitState(house, unit);
    if (!state.Functions.Contains(TX10Function::On))
        return;
    const std::optional<TDimLevel> dims =
        DimAfterSwitchOn(device->TypeInfo(), state.Functions, m_emulateDimMemory, state.DimLevel);
    gateway->UnitFunctionNow(WebSource, house, TUnitSet{unit}, TX10Function::On);
    if (dims)
        gateway->DeviceFunctionNow(WebSource, house, TUnitSet{unit}, TX10Function::Dim,
                                   TExtendedCode::PresetDimLevel, *dims, TDimDuration::Seconds3_7, true);
    device->UpdateState();
}

void TWebCommands::Off(THouseCode house, TUnitCode unit)
{
    TX10_Gateway *gateway = m_host.Gateway();
    TDevice *device = DeviceAt(house, unit);
    if (!device || !gateway)
        return;
    if (device->IsMacroUnit()) {
        RunMacro(device->OnMacro->OffIsOn ? *device->OnMacro : *device->OffMacro);
        return;
    }
    if (!gateway->UnitState(house, unit).Functions.Contains(TX10Function::Off))
        return;
    gateway->UnitFunctionNow(WebSource, house, TUnitSet{unit}, TX10Function::Off);
    device->UpdateState();
}

// The first way that fits wins, with the extended codes first when both device and gateway know
// them. Those carry the target itself; the later branches send relative steps and so depend on the
// stored state.
void TWebCommands::Dims(THouseCode house, TUnitCode unit, int level)
{
    TX10_Gateway *gateway = m_host.Gateway();
    TDevice *device = DeviceAt(house, unit);
    if (!device || !gateway)
        return;
    // Clamped before the cast, so 140 becomes 100 and -5 becomes 0.
    const TDimLevel target = TDimLevel(std::clamp(level, 0, 100));
    const TUnitSet units{unit};
    const TExtendedCodeSet extended = device->TypeInfo().ExtendedCodes;
    const bool canExtend = gateway->HasCapability(TInterfaceCapability::capExtendedCode);
    const TUnitState state = gateway->UnitState(house, unit);
    if (extended.Contains(TExtendedCode::OpenShutter) && canExtend) {
        gateway->DeviceFunctionNow(WebSource, house, units, TX10Function::ExtendedCode,
                                   TExtendedCode::OpenShutter, target, device->DimDuration, true);
    } else if (extended.Contains(TExtendedCode::PresetDimLevel) && canExtend) {
        gateway->DeviceFunctionNow(WebSource, house, units, TX10Function::ExtendedCode,
                                   TExtendedCode::PresetDimLevel, target, device->DimDuration, true);
    } else if (!device->TypeInfo().DimMemory && !state.On && m_emulateDimMemory) {
        AddToLog(EmulationLogLine);
        gateway->UnitFunctionNow(WebSource, house, units, TX10Function::On);
        // The amount counts down from 100, taking the unit as fully on after the On: a target of
        // 30 dims by 70, and 100 needs no Dim.
        if (target < 100)
            gateway->DeviceFunctionNow(WebSource, house, units, TX10Function::Dim,
                                       TExtendedCode::PresetDimLevel, TDimLevel(100 - target),
                                       TDimDuration::Seconds3_7, true);
    } else if (target < state.DimLevel) {
        // Subtracting the smaller level keeps the amount positive: stored 80 and target 30 dim by
        // 50. When both are equal, neither branch sends anything.
        gateway->DeviceFunctionNow(WebSource, house, units, TX10Function::Dim, TExtendedCode::PresetDimLevel,
                                   TDimLevel(state.DimLevel - target), TDimDuration::Seconds3_7, true);
    } else if (target > state.DimLevel) {
        gateway->DeviceFunctionNow(WebSource, house, units, TX10Function::Bright,
                                   TExtendedCode::PresetDimLevel, TDimLevel(target - state.DimLevel),
                                   TDimDuration::Seconds3_7, true);
    }
    device->UpdateState();
}

// The unit needs no device in the house: the function is sent anyway, and the lookup serves the
// state update.
void TWebCommands::DimBright(THouseCode house, TUnitCode unit, TX10Function function)
{
    TX10_Gateway *gateway = m_host.Gateway();
    if (!gateway)
        return;
    gateway->UnitFunctionNow(WebSource, house, TUnitSet{unit}, function);
    if (TDevice *device = DeviceAt(house, unit))
        device->UpdateState();
}

void TWebCommands::ComputerUnit(THouseCode house, TUnitCode unit, TX10Function function)
{
    if (TX10_Gateway *gateway = m_host.Gateway())
        gateway->UpdateUnitFunction(WebSource, house, unit, TUnitSet{unit}, function,
                                    TExtendedCode::PresetDimLevel, 0, Now());
}

std::unique_ptr<TMacroActionList> TWebCommands::RoomMacro(int roomIndex, TX10Function function)
{
    auto macro = std::make_unique<TMacroActionList>();
    THouse *model = m_host.House();
    // An index that names no room leaves the macro empty, so the caller still gets a list and not
    // a null pointer.
    if (model && roomIndex >= 0 && roomIndex < model->RoomCount())
        model->Room(roomIndex)->BuildRoomMacro(*macro, function);
    macro->ShowTrayNotice(m_host.MacroShell());
    if (model)
        macro->RemoveInactiveDevices(*model);
    return macro;
}

} // namespace lumidor
