#include "house/house.h"

#include "comm/document_mode.h"
#include "comm/log.h"
#include "house/device.h"
#include "house/room.h"
#include "house/worker_lookup.h"

#include <algorithm>

namespace lumidor {

namespace {

// Stands in while no controller object exists: nothing is sent or registered, nothing is usable.
class TNoController final : public IHouseController, public IMacroController
{
public:
    IMacroController &Macros() override { return *this; }
    void QueueGlobalFunction(const QString &, THouseCode, TX10Function, TExtendedCode) override {}
    void QueueDeviceFunction(const QString &, THouseCode, TUnitSet, TX10Function, TExtendedCode, TDimLevel,
                             TDimDuration, bool) override
    {
    }
    void GlobalFunctionNow(const QString &, THouseCode, TX10Function, TExtendedCode) override {}
    void DeviceFunctionNow(const QString &, THouseCode, TUnitSet, TX10Function, TExtendedCode, TDimLevel,
                           TDimDuration, bool) override
    {
    }
    bool ApplyDeviceFunction(const QString &, THouseCode, TUnitSet, TX10Function, TExtendedCode, TDimLevel,
                             TDateTime, TApplyOptions) override
    {
        return false;
    }
    TUnitType UnitType(THouseCode, TUnitCode) const override { return 0; }
    TFunctionSet UnitFunctions(THouseCode, TUnitCode) const override { return {}; }
    void QueueUnitFunction(const QString &, THouseCode, TUnitSet, TX10Function) override {}
    TInterfaceCapabilities Capabilities() const override { return {}; }
    bool Active() const override { return false; }
    bool IsDirect() const override { return true; }
    bool UnitOn(THouseCode, TUnitCode) const override { return false; }
    bool UnitCommandedOn(THouseCode, TUnitCode) const override { return false; }
    TDimLevel UnitDimLevel(THouseCode, TUnitCode) const override { return 0; }
    void SetUnitDevice(THouseCode, TUnitCode, TUnitType, TFunctionSet, const QString &) override {}
    void ClearUnitDevice(THouseCode, TUnitCode) override {}
};

// Stands in while no main window is wired: questions are answered No, messages go to the log.
class TNoShell final : public IHouseShell
{
public:
    void SetModified() override {}
    QString LocalIPAddress() const override { return QString(); }
    bool ShowTrayUpdates() const override { return false; }
    void ShowBalloon(const QString &) override {}
    bool Ask(const QString &) override { return false; }
    void ShowMessage(TMessageKind, const QString &text, bool) override { AddToLog(text); }
    void ForceModified() override {}
    void SetPicturesRenamed() override {}
    void CheckSync() override {}
    void TimersChanged() override {}
    void ExecuteMacro(std::unique_ptr<TMacroActionList>, const QString &, TMacroHead) override {}
    bool AllowMacroAddressesInMacro() const override { return false; }
    bool EmulationDimMemoryTweak() const override { return true; }
};

} // namespace

IMacroController &NoMacroController()
{
    static TNoController none;
    return none;
}

namespace {

int HouseIndex(THouseCode house)
{
    return house - FirstHouseCode + 1;
}

} // namespace

THouse::THouse()
    : m_noController(std::make_unique<TNoController>()), m_noShell(std::make_unique<TNoShell>()),
      m_dataFolder(DefaultDataFolder()), m_lookup(std::make_shared<THouseLookup>(this))
{
}

THouse::~THouse()
{
    m_lookup->Detach();
    ClearRooms();
    m_rooms.clear();
}

void THouse::SetController(IHouseController *controller)
{
    m_controller = controller;
}

IHouseController &THouse::Controller() const
{
    return m_controller != nullptr ? *m_controller : *m_noController;
}

bool THouse::DocumentMode() const
{
    return KeepsDocument(Controller().Capabilities());
}

void THouse::SetShell(IHouseShell *shell)
{
    m_shell = shell;
}

IHouseShell &THouse::Shell() const
{
    return m_shell != nullptr ? *m_shell : *m_noShell;
}

std::shared_ptr<IHouseLookup> THouse::Lookup() const
{
    return m_lookup;
}

// ---- Address registry ---------------------------------------------------------------------------

TFunctionSet THouse::RegisteredFunctions(TUnitType type, TFunctionSet optionalFunctions) const
{
    if (!IsValidUnitType(type))
        return {};
    const TUnitTypeInfo &info = UnitTypeTable[type];
    TFunctionSet functions = info.StandardFunctions | optionalFunctions;
    if (info.RFOnly) {
        if (Controller().HasCapability(TInterfaceCapability::capRF))
            functions &= RFFunctionSet;
        else
            functions = {};
    }
    return functions;
}

void THouse::AddDevice(THouseCode house, TUnitCode unit, TUnitType type, const QString &name,
                       TFunctionSet optionalFunctions)
{
    UsedUnits[std::size_t(house - FirstHouseCode)].Insert(unit);
    HouseCodes[unit].Insert(HouseIndex(house));
    Controller().SetUnitDevice(house, unit, type, RegisteredFunctions(type, optionalFunctions), name);
}

void THouse::RemoveDevice(THouseCode house, TUnitCode unit)
{
    Controller().ClearUnitDevice(house, unit);
    HouseCodes[unit].Remove(HouseIndex(house));
    UsedUnits[std::size_t(house - FirstHouseCode)].Remove(unit);
    m_lookup->Withdraw(TX10Address{house, unit});
}

bool THouse::IsUsed(THouseCode house, TUnitCode unit) const
{
    return IsValidHouseCode(house) && UsedUnits[std::size_t(house - FirstHouseCode)].Contains(unit);
}

bool THouse::FindFreeAddress(TUnitType type, THouseCode &house, TUnitCode &unit) const
{
    house = FirstHouseCode;
    if (!IsValidUnitType(type))
        return false;
    const TUnitSet allowed = UnitTypeTable[type].AllowedUnits;
    for (THouseCode h = FirstHouseCode; h <= LastHouseCode; ++h) {
        const TUnitSet usable = (AllUnits - UsedUnits[std::size_t(h - FirstHouseCode)]) & allowed;
        if (usable.Empty())
            continue;
        house = h;
        unit = *usable.begin();
        return true;
    }
    return false;
}

TDevice *THouse::FindDevice(THouseCode house, TUnitCode unit) const
{
    for (const auto &room : m_rooms) {
        for (int i = 0; i < room->Count(); ++i) {
            TDevice *device = room->GetDevice(i);
            if (device->House == house && device->Unit == unit)
                return device;
        }
    }
    return nullptr;
}

void THouse::PublishDevice(const TDevice &device)
{
    TDeviceMacroInfo info;
    info.OnMacro = {device.OnMacro->StoreInInterface, device.OnMacro->DirectMacroTrigger};
    info.OffMacro = {device.OffMacro->StoreInInterface, device.OffMacro->DirectMacroTrigger};
    info.DimDuration = device.DimDuration;
    m_lookup->Publish(TX10Address{device.House, device.Unit}, info);
}

// ---- Rooms ----------------------------------------------------------------------------------------

int THouse::IndexOf(const TRoom *room) const
{
    for (std::size_t i = 0; i < m_rooms.size(); ++i) {
        if (m_rooms[i].get() == room)
            return int(i);
    }
    return -1;
}

void THouse::ExecuteRoomCommand(int index, const QString &source, TX10Function function)
{
    if (index >= 0 && index < RoomCount())
        Room(index)->ExecuteRoomCommand(source, function);
}

TRoom *THouse::AddRoom(const QString &name, int index)
{
    if (index < 0 || index > RoomCount())
        index = RoomCount();
    auto room = std::make_unique<TRoom>(*this, name);
    TRoom *result = room.get();
    m_rooms.insert(m_rooms.begin() + index, std::move(room));
    emit RoomAdded(index);
    return result;
}

void THouse::RemoveRoom(int index)
{
    if (index < 0 || index >= RoomCount())
        return;
    emit RoomAboutToBeRemoved(index);
    // The room leaves the list first, so no pass finds its devices while they go.
    std::unique_ptr<TRoom> room = std::move(m_rooms[std::size_t(index)]);
    m_rooms.erase(m_rooms.begin() + index);
    room->ClearDevices(false);
    room.reset();
    emit RoomRemoved(index);
}

void THouse::MoveRoom(int from, int to)
{
    if (from < 0 || from >= RoomCount() || to < 0 || to >= RoomCount() || from == to)
        return;
    std::unique_ptr<TRoom> room = std::move(m_rooms[std::size_t(from)]);
    m_rooms.erase(m_rooms.begin() + from);
    m_rooms.insert(m_rooms.begin() + to, std::move(room));
    emit RoomMoved(from, to);
}

void THouse::ClearRooms()
{
    while (!m_rooms.empty()) {
        const int index = RoomCount() - 1;
        emit RoomAboutToBeRemoved(index);
        std::unique_ptr<TRoom> room = std::move(m_rooms.back());
        m_rooms.pop_back();
        room->ClearDevices(true);
        room.reset();
        emit RoomRemoved(index);
    }
}

std::vector<TDevice *> THouse::Devices() const
{
    std::vector<TDevice *> devices;
    for (const auto &room : m_rooms) {
        for (int i = 0; i < room->Count(); ++i)
            devices.push_back(room->GetDevice(i));
    }
    return devices;
}

// ---- Creating devices -----------------------------------------------------------------------------

TDevice *THouse::CreateDevice(TRoom &room, TUnitType type)
{
    std::unique_ptr<TDevice> device = TDevice::Create(*this, type);
    if (device == nullptr) {
        Shell().ShowMessage(TMessageKind::Information, MaximumDevicesMessage);
        return nullptr;
    }
    return room.AddDevice(std::move(device));
}

TDevice *THouse::DuplicateDevice(const TDevice &device, TRoom &room)
{
    AddToLog(QStringLiteral("Duplicating device ") + device.Caption());
    std::unique_ptr<TDevice> copy = device.Clone();
    if (copy == nullptr) {
        Shell().ShowMessage(TMessageKind::Information, MaximumDevicesMessage);
        return nullptr;
    }
    copy->SetCaption(QStringLiteral("Copy of ") + device.Caption());
    copy->UpdateMacroButton();
    copy->UpdateTimerButton();
    TDevice *added = room.AddDevice(std::move(copy));
    Shell().SetModified();
    Shell().CheckSync();
    return added;
}

void THouse::RemoveDeviceFromRoom(TDevice *device)
{
    if (device == nullptr || device->Room() == nullptr)
        return;
    AddToLog(QStringLiteral("Removing device ") + device->Caption());
    device->Room()->RemoveDevice(device);
    Shell().SetModified();
    Shell().CheckSync();
}

bool THouse::CanMoveDeviceToRoom(const TDevice &device, const TRoom &target) const
{
    TRoom *from = device.Room();
    if (from == nullptr || from == &target || IndexOf(from) < 0 || IndexOf(&target) < 0 ||
        from->IndexOf(&device) < 0)
        return false;
    return DocumentMode();
}

bool THouse::MoveDeviceToRoom(TDevice &device, TRoom &target)
{
    if (!CanMoveDeviceToRoom(device, target))
        return false;
    TRoom *from = device.Room();
    std::unique_ptr<TDevice> moved = from->TakeDevice(from->IndexOf(&device));
    target.AddDevice(std::move(moved));
    Shell().CheckSync();
    Shell().SetModified();
    return true;
}

// ---- House-wide passes ----------------------------------------------------------------------------

void THouse::RegisterAllDevices()
{
    for (TDevice *device : Devices())
        device->Register();
}

void THouse::UpdateAllDevices()
{
    for (const auto &room : m_rooms)
        room->UpdateAllDevices();
}

void THouse::UpdateMacroButtons()
{
    for (const auto &room : m_rooms)
        room->UpdateMacroButtons();
}

void THouse::UpdateTimerButtons()
{
    for (const auto &room : m_rooms)
        room->UpdateTimerButtons();
}

void THouse::LayoutAllDevices()
{
    for (const auto &room : m_rooms)
        room->LayoutAllDevices();
    emit LayoutDone();
}

void THouse::EnableEditing()
{
    for (const auto &room : m_rooms)
        room->EnableEditing();
    if (!m_editing) {
        m_editing = true;
        emit EditingChanged(true);
    }
}

void THouse::DisableEditing()
{
    for (const auto &room : m_rooms)
        room->DisableEditing();
    if (m_editing) {
        m_editing = false;
        emit EditingChanged(false);
    }
}

void THouse::ResetDefaultPictures()
{
    for (const auto &room : m_rooms)
        room->ResetDefaultPictures();
}

void THouse::UpdateColors()
{
    for (const auto &room : m_rooms)
        room->UpdateColors();
}

bool THouse::HasMacroTargets() const
{
    for (TDevice *device : Devices()) {
        if (device->DeviceType != UnitTypeMacro &&
            Controller().Macros().UnitFunctions(device->House, device->Unit).Contains(TX10Function::On))
            return true;
    }
    return false;
}

// ---- Pruning ----------------------------------------------------------------------------------------

namespace {

const QString SaveManually =
    QStringLiteral("You'll have to save your file manually if you want to keep these changes.");

QString Lines(const QString &first, const QString &second)
{
    return first + QLatin1Char('\n') + second + QLatin1Char('\n') + SaveManually;
}

} // namespace

bool THouse::PrunePass(bool (TRoom::*pass)())
{
    bool changed = false;
    for (const auto &room : m_rooms)
        changed = ((*room).*pass)() || changed;
    // Worker threads see the macro flags as they are now.
    if (changed) {
        for (TDevice *device : Devices())
            PublishDevice(*device);
    }
    return changed;
}

bool THouse::RemoveRFActions()
{
    return PrunePass(&TRoom::RemoveRFActions);
}

bool THouse::ReplaceExtendedCode()
{
    return PrunePass(&TRoom::ReplaceExtendedCode);
}

bool THouse::RemoveStatusRequests()
{
    return PrunePass(&TRoom::RemoveStatusRequests);
}

bool THouse::RemoveDirectMacroTriggers()
{
    return PrunePass(&TRoom::RemoveDirectMacroTriggers);
}

bool THouse::RemoveMacroAddresses()
{
    return PrunePass(&TRoom::RemoveMacroAddresses);
}

void THouse::CheckInterfaceSupport(bool showMessages, bool centered)
{
    const IHouseController &controller = Controller();
    auto step = [&](TInterfaceCapability cap, bool (THouse::*pass)(), const QString &first,
                    const QString &second) {
        if (controller.HasCapability(cap))
            return;
        if ((this->*pass)() && showMessages)
            Shell().ShowMessage(TMessageKind::Information, Lines(first, second), centered);
    };
    step(TInterfaceCapability::capRF, &THouse::RemoveRFActions,
         QStringLiteral("The selected interface does not support RF."),
         QStringLiteral("Automatically removed all items which require RF."));
    step(TInterfaceCapability::capExtendedCode, &THouse::ReplaceExtendedCode,
         QStringLiteral("The selected interface does not support extended code."),
         QStringLiteral("Automatically replaced extended code with standard code."));
    step(TInterfaceCapability::capUnitStatusRequest, &THouse::RemoveStatusRequests,
         QStringLiteral("The selected interface does not support unit status requests."),
         QStringLiteral("Automatically removed these unit status requests."));
    step(TInterfaceCapability::capDirectMacroTrigger, &THouse::RemoveDirectMacroTriggers,
         QStringLiteral("The selected interface does not support direct macro triggers."),
         QStringLiteral("Automatically removed these triggers."));
    CheckMacroAddresses(showMessages, centered);
}

void THouse::CheckMacroAddresses(bool showMessages, bool centered)
{
    if (Shell().AllowMacroAddressesInMacro())
        return;
    if (RemoveMacroAddresses() && showMessages)
        Shell().ShowMessage(TMessageKind::Information,
                            Lines(QStringLiteral("Macro addresses are not allowed in macros."),
                                  QStringLiteral("Automatically removed these macro addresses.")),
                            centered);
}

} // namespace lumidor

#include "moc_house.cpp"
