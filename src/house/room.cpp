#include "house/room.h"

#include "house/device.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/macros.h"

namespace lumidor {

namespace {

// Devices a room command never reaches: macro units and the computer-side types.
bool TakesRoomCommands(const TDevice &device)
{
    switch (device.DeviceType) {
    case UnitTypeMacro:
    case UnitTypeMediaPlayer:
    case UnitTypeShutDown:
    case UnitTypeSleep:
    case UnitTypeRestart:
    case UnitTypeHibernate:
        return false;
    default:
        return true;
    }
}

// The function a room command tests: "All units on" is tested as On.
TX10Function TestedFunction(TX10Function function)
{
    return function == TX10Function::AllUnitsOn ? TX10Function::On : function;
}

} // namespace

TRoom::TRoom(THouse &house, const QString &name) : m_house(&house), m_name(StripControlCharacters(name)) {}

TRoom::~TRoom()
{
    ClearDevices(true);
}

void TRoom::SetName(const QString &entered)
{
    // A line break in a name would shift every later line of the document.
    const QString name = StripControlCharacters(entered);
    if (name == m_name)
        return;
    m_name = name;
    emit NameChanged();
}

int TRoom::IndexOf(const TDevice *device) const
{
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].get() == device)
            return int(i);
    }
    return -1;
}

TDevice *TRoom::AddDevice(std::unique_ptr<TDevice> device)
{
    TDevice *added = device.get();
    added->m_room = this;
    m_devices.push_back(std::move(device));
    m_house->PublishDevice(*added);
    emit DeviceAdded(Count() - 1);
    return added;
}

void TRoom::RemoveDevice(TDevice *device)
{
    const int index = IndexOf(device);
    if (index < 0)
        return;
    emit DeviceAboutToBeRemoved(index);
    device->Detach(false);
    std::unique_ptr<TDevice> owned = std::move(m_devices[std::size_t(index)]);
    m_devices.erase(m_devices.begin() + index);
    owned.reset();
    emit DeviceRemoved(index);
}

void TRoom::MoveDevice(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    std::unique_ptr<TDevice> device = std::move(m_devices[std::size_t(from)]);
    m_devices.erase(m_devices.begin() + from);
    m_devices.insert(m_devices.begin() + to, std::move(device));
    emit DeviceMoved(from, to);
    m_house->Shell().SetModified();
}

std::unique_ptr<TDevice> TRoom::TakeDevice(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    emit DeviceAboutToBeRemoved(index);
    std::unique_ptr<TDevice> device = std::move(m_devices[std::size_t(index)]);
    m_devices.erase(m_devices.begin() + index);
    device->m_room = nullptr;
    emit DeviceRemoved(index);
    return device;
}

void TRoom::ClearDevices(bool houseGoing)
{
    while (!m_devices.empty()) {
        const int index = Count() - 1;
        emit DeviceAboutToBeRemoved(index);
        m_devices.back()->Detach(houseGoing);
        m_devices.pop_back();
        emit DeviceRemoved(index);
    }
}

void TRoom::UpdateAllDevices()
{
    for (const auto &device : m_devices)
        device->UpdateState();
}

void TRoom::UpdateMacroButtons()
{
    for (const auto &device : m_devices)
        device->UpdateMacroButton();
}

void TRoom::UpdateTimerButtons()
{
    for (const auto &device : m_devices)
        device->UpdateTimerButton();
}

void TRoom::LayoutAllDevices()
{
    for (const auto &device : m_devices)
        device->Layout();
}

void TRoom::EnableEditing()
{
    for (const auto &device : m_devices)
        device->EnableEditing();
}

void TRoom::DisableEditing()
{
    for (const auto &device : m_devices)
        device->DisableEditing();
}

void TRoom::ResetDefaultPictures()
{
    for (const auto &device : m_devices)
        device->ResetDefaultPictures();
}

void TRoom::UpdateColors()
{
    for (const auto &device : m_devices)
        device->UpdateColors();
}

template <typename Prune> bool TRoom::PruneMacros(Prune prune, bool refreshButton)
{
    bool changed = false;
    for (const auto &device : m_devices) {
        const bool on = prune(*device->OnMacro);
        const bool off = prune(*device->OffMacro);
        if ((on || off) && refreshButton)
            device->UpdateMacroButton();
        changed = on || off || changed;
    }
    return changed;
}

bool TRoom::RemoveRFActions()
{
    return PruneMacros(
        [this](TMacroActionList &m) {
            return m.RemoveRFActions(m_house->Controller().Macros(), m_house->Shell());
        },
        false);
}

bool TRoom::ReplaceExtendedCode()
{
    return PruneMacros([this](TMacroActionList &m) { return m.ReplaceExtendedCode(m_house->Shell()); },
                       false);
}

bool TRoom::RemoveStatusRequests()
{
    return PruneMacros([this](TMacroActionList &m) { return m.RemoveStatusRequests(m_house->Shell()); },
                       true);
}

bool TRoom::RemoveDirectMacroTriggers()
{
    return PruneMacros([this](TMacroActionList &m) { return m.RemoveDirectMacroTrigger(m_house->Shell()); },
                       true);
}

bool TRoom::RemoveMacroAddresses()
{
    const IHouseController &controller = m_house->Controller();
    const bool directTrigger = controller.HasCapability(TInterfaceCapability::capDirectMacroTrigger);
    bool changed = false;
    for (const auto &device : m_devices) {
        bool on = false;
        bool off = false;
        // A macro the controller triggers directly may switch macro units.
        if (!(device->OnMacro->DirectMacroTrigger && directTrigger))
            on = device->OnMacro->RemoveMacroAddresses(controller.Macros(), m_house->Shell());
        if (!(device->OffMacro->DirectMacroTrigger && directTrigger))
            off = device->OffMacro->RemoveMacroAddresses(controller.Macros(), m_house->Shell());
        if (on || off)
            device->UpdateMacroButton();
        changed = on || off || changed;
    }
    return changed;
}

bool TRoom::SupportsFunction(TX10Function function) const
{
    const IHouseController &controller = m_house->Controller();
    if (!controller.Active())
        return false;
    const TX10Function tested = TestedFunction(function);
    for (const auto &device : m_devices) {
        if (device->Active && TakesRoomCommands(*device) &&
            controller.UnitFunctions(device->House, device->Unit).Contains(tested))
            return true;
    }
    return false;
}

void TRoom::BuildRoomMacro(TMacroActionList &macro, TX10Function function) const
{
    TX10Function sent;
    switch (function) {
    case TX10Function::AllUnitsOff:
    case TX10Function::AllLightsOff:
        sent = TX10Function::Off;
        break;
    case TX10Function::AllLightsOn:
    case TX10Function::On:
    case TX10Function::AllUnitsOn:
        sent = TX10Function::On;
        break;
    default:
        return;
    }
    const IHouseController &controller = m_house->Controller();
    const TX10Function tested = TestedFunction(function);
    for (const auto &device : m_devices) {
        if (!device->Active || !TakesRoomCommands(*device) ||
            !controller.UnitFunctions(device->House, device->Unit).Contains(tested))
            continue;
        macro.Add(TMacroAction(device->House, device->Unit, sent, TExtendedCode::PresetDimLevel, 0,
                               TDimDuration::Seconds3_7, false, 0));
    }
    macro.MergeZeroDelayActions();
}

void TRoom::ExecuteRoomCommand(const QString &source, TX10Function function)
{
    auto macro = std::make_unique<TMacroActionList>();
    BuildRoomMacro(*macro, function);
    macro->RemoveInactiveDevices(*m_house);
    if (macro->IsEmpty())
        return;
    m_house->Shell().ExecuteMacro(std::move(macro), source, TMacroHead::InThread);
}

} // namespace lumidor

#include "moc_room.cpp"
