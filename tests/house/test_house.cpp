// The house registry, free addresses, rooms, room commands, removal and the pruning passes.

#include "house_fixture.h"

#include "comm/settings.h"
#include "house/house_settings.h"

#include <QSignalSpy>

namespace lumidor::test {
namespace {

constexpr TUnitType AM12 = 1;   // appliance: All units off, On, Off
constexpr TUnitType LM12 = 7;   // lamp without dim memory
constexpr TUnitType TM13 = 15;  // allowed unit 1 only
constexpr TUnitType S4022 = 50; // radio only: On, Off
constexpr TUnitType RR501 = 63; // radio only, units 1 and 9
constexpr TUnitType Macro = UnitTypeMacro;

using HouseTest = HouseFixture;

QString Address(const TDevice *d)
{
    return AddressText(d->House, d->Unit);
}

TEST_F(HouseTest, FindFreeAddressFollowsTheTypesAllowedUnits)
{
    struct Case
    {
        TUnitType type;
        // Sixteen house codes times the units the type allows: 16 x 1 for TM13, 16 x 2 for RR501
        // and 16 x 16 for AM12.
        int count;            // devices that fit
        const char *first[4]; // their first addresses
    } cases[] = {
        {TM13, 16, {"A1", "B1", "C1", "D1"}},
        {RR501, 32, {"A1", "A9", "B1", "B9"}},
        {AM12, 256, {"A1", "A2", "A3", "A4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(UnitTypeName(c.type).toStdString());
        // Each type needs an empty house, since addresses held by the previous case would shift
        // the results. The room pointer has to be renewed because the old room goes with the
        // others.
        house.ClearRooms();
        room = house.AddRoom();
        // The message of the previous case would otherwise be counted in this one.
        shell.Messages.clear();
        QStringList addresses;
        for (int i = 0; i < c.count; ++i) {
            TDevice *d = Add(c.type);
            ASSERT_NE(d, nullptr) << i;
            addresses.append(Address(d));
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(addresses[i], QString::fromLatin1(c.first[i]));
        // The search goes through all allowed units of one house code before the next, so the last
        // device lands on the highest allowed unit of P.
        EXPECT_EQ(addresses.last(), c.type == TM13    ? QStringLiteral("P1")
                                    : c.type == RR501 ? QStringLiteral("P9")
                                                      : QStringLiteral("P16"));
        // One device more than fits is refused with a null pointer and a single message, and the
        // room does not grow.
        EXPECT_EQ(Add(c.type), nullptr);
        EXPECT_EQ(shell.Messages, QStringList{QStringLiteral("I: Maximum number of devices reached.")});
        EXPECT_EQ(room->Count(), c.count);
    }
}

TEST_F(HouseTest, TypeForUnitOneFindsNothingWhileOtherUnitsAreFree)
{
    // Takes unit 1 on all sixteen house codes. That leaves 240 free addresses, none of which a
    // TM13 may use.
    for (THouseCode h = 'A'; h <= 'P'; ++h)
        AddAt(AM12, h, 1);
    // Start values outside the valid ranges show whether the call writes its output parameters.
    THouseCode h = 'X';
    TUnitCode u = 0;
    EXPECT_FALSE(house.FindFreeAddress(TM13, h, u));
    // Even a failed search writes the house code, so a caller must go by the return value and not
    // by the outputs.
    EXPECT_EQ(h, 'A');
    EXPECT_TRUE(house.FindFreeAddress(AM12, h, u));
    EXPECT_EQ(AddressText(h, u), QStringLiteral("A2"));
}

TEST_F(HouseTest, FullHouseCodeIsSkippedAndFreedAddressComesBackFirst)
{
    // Sixteen devices fill A1 to A16; the seventeenth, at index 16, has to move on to B1.
    for (int i = 0; i < 17; ++i)
        Add(AM12);
    EXPECT_EQ(Address(room->GetDevice(16)), QStringLiteral("B1"));
    TDevice *a5 = house.FindDevice('A', 5);
    ASSERT_NE(a5, nullptr);
    house.RemoveDeviceFromRoom(a5);
    EXPECT_EQ(house.FindDevice('A', 5), nullptr);
    EXPECT_FALSE(house.IsUsed('A', 5));
    // This set is looked up by unit and holds house codes as numbers, with 1 for A.
    EXPECT_FALSE(house.HouseCodes[5].Contains(1));
    // Removal must clear the controller's entry too, or the address would still look occupied
    // there.
    EXPECT_EQ(controller.Cell('A', 5).Type, 0);
    EXPECT_TRUE(controller.Cell('A', 5).Functions.Empty());
    // The search starts again at A1 each time, so the gap at A5 is found before B2.
    EXPECT_EQ(Address(Add(AM12)), QStringLiteral("A5"));
}

TEST_F(HouseTest, RegistrationFillsTheControllerTables)
{
    TDevice *d = Add(LM12);
    const auto cell = controller.Cell('A', 1);
    EXPECT_EQ(cell.Type, LM12);
    EXPECT_EQ(cell.Name, QStringLiteral("LM12"));
    EXPECT_EQ(cell.Functions, UnitTypeTable[LM12].StandardFunctions);
    // The two tables mirror each other but count differently: UsedUnits is indexed by house code
    // from zero and holds units, HouseCodes is indexed by unit and holds house codes from one. A1
    // is therefore unit 1 in entry 0, and house code 1 in entry 1.
    EXPECT_TRUE(house.UsedUnits[0].Contains(1));
    EXPECT_TRUE(house.HouseCodes[1].Contains(1));
    // A change after registration has to reach the controller's table as well, without registering
    // the device again.
    d->SetOptionalFunctions(TFunctionSet{TX10Function::AllLightsOff});
    EXPECT_TRUE(controller.Cell('A', 1).Functions.Contains(TX10Function::AllLightsOff));
}

TEST_F(HouseTest, RadioOnlyFunctionsDependOnTheRadioCapability)
{
    // All units off is not among the functions a radio-only type can take, so it is missing from
    // both expected sets; Dim stays only when there is radio.
    const TFunctionSet optional{TX10Function::AllUnitsOff, TX10Function::Dim};
    struct Case
    {
        bool rf;
        TFunctionSet expected;
    } cases[] = {
        {false, {}},
        {true, {TX10Function::On, TX10Function::Off, TX10Function::Dim}},
    };
    for (const Case &c : cases) {
        // The capabilities are rebuilt for each case, so that the radio flag of one cannot carry
        // over to the next.
        controller.Caps = DriverCapabilities(TInterfaceKind::CM11A);
        if (c.rf)
            controller.Caps.Insert(TInterfaceCapability::capRF);
        // Both passes use C3, so the second registration must replace the functions stored by the
        // first.
        house.AddDevice('C', 3, S4022, QStringLiteral("radio"), optional);
        EXPECT_EQ(controller.Cell('C', 3).Functions, c.expected) << c.rf;
        // A type that is not radio only keeps everything.
        house.AddDevice('C', 4, AM12, QStringLiteral("plc"), optional);
        EXPECT_EQ(controller.Cell('C', 4).Functions, UnitTypeTable[AM12].StandardFunctions | optional);
    }
}

TEST_F(HouseTest, RoomMacroAddressesEachHouseCodeOnce)
{
    for (int i = 0; i < 3; ++i)
        Add(AM12);
    AddAt(AM12, 'B', 4);
    AddAt(Macro, 'C', 1);
    TDevice *inactive = AddAt(AM12, 'A', 9);
    // Toggling makes A9 inactive, and neither it nor the macro unit at C1 may appear in the room's
    // macro.
    inactive->ToggleActive();
    TMacroActionList macro;
    // An X10 All units off would reach the whole house code, other rooms included. The room
    // therefore sends a plain Off to its own units, in one action per house code: A 1,2,3 and then
    // B 4.
    room->BuildRoomMacro(macro, TX10Function::AllUnitsOff);
    QStringList actions;
    for (int i = 0; i < macro.Count(); ++i)
        actions.append(TFakeHouseShell::ActionText(macro.GetAction(i)));
    EXPECT_EQ(actions,
              (QStringList{QStringLiteral("A 1,2,3 Off delay=0"), QStringLiteral("B 4 Off delay=0")}));

    // All units on is translated in the same way, into On for the same two groups, and the run
    // carries the source it was given.
    room->ExecuteRoomCommand(QStringLiteral("S"), TX10Function::AllUnitsOn);
    EXPECT_EQ(shell.MacroRuns,
              (QStringList{QStringLiteral("run src=S name="), QStringLiteral("A 1,2,3 On delay=0"),
                           QStringLiteral("B 4 On delay=0")}));
}

TEST_F(HouseTest, RoomCommandOnlyForFunctionsADeviceTakes)
{
    Add(LM12); // takes All units off, All lights on, On: not All lights off
    struct Case
    {
        // All units on is supported although the type does not list it, because a room sends it as
        // On. The lights commands do depend on the type's own functions.
        TX10Function function;
        bool supported;
    } cases[] = {
        {TX10Function::AllUnitsOff, true},   {TX10Function::AllLightsOn, true},
        {TX10Function::AllLightsOff, false}, {TX10Function::On, true},
        {TX10Function::AllUnitsOn, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(room->SupportsFunction(c.function), c.supported) << FunctionName(c.function).toStdString();

    // A command that no device in the room takes must not even start an empty macro.
    room->ExecuteRoomCommand(QStringLiteral("S"), TX10Function::AllLightsOff);
    EXPECT_TRUE(shell.MacroRuns.isEmpty());
    // With an inactive controller nothing can be sent, so even On is no longer offered.
    controller.IsActive = false;
    EXPECT_FALSE(room->SupportsFunction(TX10Function::On));
}

TEST_F(HouseTest, RoomOfMacroAndComputerUnitsSupportsNothing)
{
    // These units are left out of room commands, so a room that holds nothing else has no command
    // to offer, whatever functions the types themselves take.
    for (TUnitType t :
         {Macro, UnitTypeMediaPlayer, UnitTypeShutDown, UnitTypeSleep, UnitTypeRestart, UnitTypeHibernate})
        Add(t);
    for (TX10Function f :
         {TX10Function::AllUnitsOff, TX10Function::On, TX10Function::AllUnitsOn, TX10Function::AllLightsOn})
        EXPECT_FALSE(room->SupportsFunction(f));
}

TEST_F(HouseTest, RemovingADeviceDeletesItsActionsFromMacroUnits)
{
    TDevice *lamp = Add(LM12);
    TDevice *other = Add(LM12);
    TDevice *macro = Add(Macro);
    // The lamp is named in both macros and the other device in one, so the removal has to search
    // both lists and take out matching actions only.
    macro->OnMacro->Add(TMacroAction('A', lamp->Unit, TX10Function::On, {}, 0, {}, false, 0));
    macro->OnMacro->Add(TMacroAction('A', other->Unit, TX10Function::On, {}, 0, {}, false, 0));
    macro->OffMacro->Add(TMacroAction('A', lamp->Unit, TX10Function::Off, {}, 0, {}, false, 0));
    QSignalSpy spy(macro, &TDevice::MacroButtonChanged);
    house.RemoveDeviceFromRoom(lamp);
    ASSERT_EQ(macro->OnMacro->Count(), 1);
    EXPECT_EQ(macro->OnMacro->GetAction(0).Unit, other->Unit);
    EXPECT_EQ(macro->OffMacro->Count(), 0);
    // Both macros change, and the number of signals this takes is left open; listeners only need
    // to hear of it at least once.
    EXPECT_GE(spy.count(), 1);
    EXPECT_FALSE(house.IsUsed('A', 1));
    // The whole removal asks for one comparison with the interface memory, however many actions
    // went with the device.
    EXPECT_EQ(shell.SyncChecks, 1);
}

TEST_F(HouseTest, RoomsKeepTheirOrderAndFirstMatchWins)
{
    TRoom *second = house.AddRoom(QStringLiteral("Kitchen"));
    // Inserting at index 1 pushes Kitchen from 1 to 2; the fixture's own room stays at 0.
    TRoom *inserted = house.AddRoom(QStringLiteral("Hall"), 1);
    EXPECT_EQ(house.IndexOf(inserted), 1);
    EXPECT_EQ(house.IndexOf(second), 2);
    // The order is now Kitchen, the fixture's room, Hall.
    house.MoveRoom(2, 0);
    EXPECT_EQ(house.Room(0)->Name(), QStringLiteral("Kitchen"));
    // Two devices on one address (as an old document may hold): the first room in order wins.
    TDevice *inKitchen = house.Room(0)->AddDevice(TDevice::CreateAt(house, AM12, 'D', 1));
    // This clears the registration of D1 but leaves the device in Kitchen, which lets a second
    // device be created on the same address.
    house.RemoveDevice('D', 1);
    TDevice *inNew = house.Room(2)->AddDevice(TDevice::CreateAt(house, LM12, 'D', 1));
    EXPECT_EQ(house.FindDevice('D', 1), inKitchen);
    // Kitchen goes to the end, so Hall with the second device now comes before it. The lookup
    // follows the order of the rooms, not the order in which devices were added.
    house.MoveRoom(0, 2);
    EXPECT_EQ(house.FindDevice('D', 1), inNew);
}

TEST_F(HouseTest, MovingADeviceToAnotherRoomKeepsAllItHas)
{
    TRoom *kitchen = house.AddRoom(QStringLiteral("Kitchen"));
    // The lamp is placed between two others, so that the gap it leaves must close.
    TDevice *first = AddAt(AM12, 'A', 1);
    TDevice *lamp = AddAt(LM12, 'C', 7);
    TDevice *last = AddAt(AM12, 'A', 2);
    TDevice *waiting = kitchen->AddDevice(TDevice::CreateAt(house, AM12, 'B', 1));
    lamp->SetCaption(QStringLiteral("Desk"));
    lamp->DimDuration = TDimDuration::Seconds30;
    lamp->Active = false;
    lamp->Timers->AddNew();
    lamp->OnMacro->Add(TMacroAction('A', 2, TX10Function::On, {}, 0, {}, false, 0));
    // The shown state is set to On at 60 first, because a move that built the device anew would
    // lose it.
    controller.SetState('C', 7, true, 60);
    lamp->UpdateState();
    // The set-up changes the document too, so the counts are compared with their values just
    // before the move.
    const int modified = shell.Modified;
    const int syncs = shell.SyncChecks;
    // This signal would give away a move done by deleting the device and making a copy.
    QSignalSpy destroyed(lamp, &QObject::destroyed);
    QSignalSpy left(room, &TRoom::DeviceRemoved);
    QSignalSpy joined(kitchen, &TRoom::DeviceAdded);

    ASSERT_TRUE(house.MoveDeviceToRoom(*lamp, *kitchen));
    // The same object, at the end of the target room, the source room closed up.
    EXPECT_TRUE(destroyed.isEmpty());
    EXPECT_EQ(room->Count(), 2);
    EXPECT_EQ(room->GetDevice(0), first);
    EXPECT_EQ(room->GetDevice(1), last);
    ASSERT_EQ(kitchen->Count(), 2);
    EXPECT_EQ(kitchen->GetDevice(0), waiting);
    EXPECT_EQ(kitchen->GetDevice(1), lamp);
    EXPECT_EQ(lamp->Room(), kitchen);
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(joined.count(), 1);
    // Address, registration, settings, timers, macros and shown state stay.
    EXPECT_EQ(Address(lamp), QStringLiteral("C7"));
    EXPECT_TRUE(house.IsUsed('C', 7));
    EXPECT_EQ(house.FindDevice('C', 7), lamp);
    EXPECT_EQ(controller.Cell('C', 7).Type, LM12);
    EXPECT_EQ(controller.Cell('C', 7).Name, QStringLiteral("Desk"));
    EXPECT_EQ(lamp->Caption(), QStringLiteral("Desk"));
    EXPECT_EQ(lamp->DimDuration, TDimDuration::Seconds30);
    EXPECT_FALSE(lamp->Active);
    ASSERT_EQ(lamp->Timers->Count(), 1);
    // Each timer points back at its device, and that pointer must still be right after the move.
    EXPECT_EQ(lamp->Timers->GetTimer(0)->Device, lamp);
    EXPECT_EQ(lamp->OnMacro->Count(), 1);
    EXPECT_TRUE(lamp->ShownOn());
    EXPECT_EQ(lamp->ShownDimLevel(), 60);
    // The document changed and the interface memory is compared again.
    EXPECT_EQ(shell.Modified, modified + 1);
    EXPECT_EQ(shell.SyncChecks, syncs + 1);

    // And back: it joins the end of its old room.
    ASSERT_TRUE(house.MoveDeviceToRoom(*lamp, *room));
    // Its former place in the middle is not restored: the order is now A1, A2, C7.
    EXPECT_EQ(room->GetDevice(2), lamp);
    EXPECT_EQ(kitchen->Count(), 1);
}

TEST_F(HouseTest, MovingADeviceIsRefusedWhereNothingWouldMoveOrTheDocumentIsNotOurs)
{
    TRoom *kitchen = house.AddRoom(QStringLiteral("Kitchen"));
    TDevice *lamp = AddAt(LM12, 'A', 1);
    THouse other;
    TRoom *elsewhere = other.AddRoom();
    struct Case
    {
        const char *name;
        TRoom *target;
        bool documentMode;
        bool moves;
    };
    // The case that moves must come last, since the refusals before it rely on the lamp still
    // being in its first room.
    const Case cases[] = {
        {"its own room", room, true, false},
        {"a room of another house", elsewhere, true, false},
        {"a network client's document", kitchen, false, false},
        {"another room", kitchen, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.SetCapability(TInterfaceCapability::capDocumentMode, c.documentMode);
        TRoom *before = lamp->Room();
        const int modified = shell.Modified;
        // The question is asked before the move, while the lamp is still in the old room; the two
        // answers must agree, so that a caller can offer only moves that will succeed.
        EXPECT_EQ(house.CanMoveDeviceToRoom(*lamp, *c.target), c.moves);
        EXPECT_EQ(house.MoveDeviceToRoom(*lamp, *c.target), c.moves);
        EXPECT_EQ(lamp->Room(), c.moves ? c.target : before);
        // A refused move must not mark the document as changed.
        EXPECT_EQ(shell.Modified, modified + (c.moves ? 1 : 0));
        EXPECT_EQ(elsewhere->Count(), 0);
    }
}

class PruningTest : public HouseFixture
{
protected:
    PruningTest()
    {
        radio = AddAt(S4022, 'A', 5);
        lamp = AddAt(10, 'A', 1); // LW11: extended codes
        macro = AddAt(Macro, 'B', 1);
        otherMacro = AddAt(Macro, 'B', 2);
        controller.Caps.Insert(TInterfaceCapability::capRF);
        // The devices were added before the radio capability was set, so they are registered
        // again; otherwise the radio unit at A5 would have no functions in the controller's table.
        house.RegisterAllDevices();
        // The On macro of B1 gets one action of each kind: a radio unit, a macro unit and a plain
        // lamp. The tests below tell from the count which of them were pruned.
        macro->OnMacro->Add(TMacroAction('A', 5, TX10Function::On, {}, 0, {}, false, 0));
        macro->OnMacro->Add(TMacroAction('B', 2, TX10Function::On, {}, 0, {}, false, 0));
        macro->OnMacro->Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, 0));
    }
    TDevice *radio, *lamp, *macro, *otherMacro;
};

TEST_F(PruningTest, MissingRadioRemovesRadioActionsWithItsMessage)
{
    controller.Caps.Remove(TInterfaceCapability::capRF);
    // With macro addresses allowed, the action for B2 survives, so the drop from three actions to
    // two is due to the radio unit alone.
    shell.AllowMacroAddresses = true;
    house.CheckInterfaceSupport(true, false);
    EXPECT_EQ(shell.Messages,
              QStringList{QStringLiteral("I: The selected interface does not support RF.\n"
                                         "Automatically removed all items which require RF.\n"
                                         "You'll have to save your file manually if you want to "
                                         "keep these changes. [plain]")});
    EXPECT_EQ(macro->OnMacro->Count(), 2);
    EXPECT_GE(shell.Modified, 1);
}

TEST_F(PruningTest, MacroAddressesGoUnlessAllowed)
{
    // The order of the cases matters: the first keeps all three actions, the second removes the
    // one for B2 and, with show false, does so without a message.
    struct Case
    {
        bool allowed;
        bool show;
        int remaining;
        int messages;
    } cases[] = {{true, true, 3, 0}, {false, false, 2, 0}};
    for (const Case &c : cases) {
        shell.AllowMacroAddresses = c.allowed;
        house.CheckInterfaceSupport(c.show, true);
        EXPECT_EQ(macro->OnMacro->Count(), c.remaining);
        EXPECT_EQ(shell.Messages.size(), c.messages);
    }
    // The action for B2 is already gone, so it is put back to give the next check something to
    // remove and report.
    macro->OnMacro->Add(TMacroAction('B', 2, TX10Function::On, {}, 0, {}, false, 0));
    house.CheckMacroAddresses(true, true);
    EXPECT_EQ(shell.Messages,
              QStringList{QStringLiteral("I: Macro addresses are not allowed in macros.\n"
                                         "Automatically removed these macro addresses.\n"
                                         "You'll have to save your file manually if you want to "
                                         "keep these changes.")});
}

TEST_F(PruningTest, DirectlyTriggeredMacroKeepsMacroAddressesOnlyWithTheCapability)
{
    macro->OnMacro->DirectMacroTrigger = true;
    controller.Caps.Insert(TInterfaceCapability::capDirectMacroTrigger);
    // With the capability present, a directly triggered macro may address B2, so nothing is
    // removed.
    EXPECT_FALSE(house.RemoveMacroAddresses());
    controller.Caps.Remove(TInterfaceCapability::capDirectMacroTrigger);
    house.CheckInterfaceSupport(true, true);
    EXPECT_FALSE(macro->OnMacro->DirectMacroTrigger);
    EXPECT_EQ(macro->OnMacro->Count(), 0); // a macro that lost its trigger loses its actions
    // Losing the trigger and losing the actions are reported together, in one message.
    EXPECT_EQ(shell.Messages.size(), 1);
    EXPECT_TRUE(shell.Messages[0].contains(QStringLiteral("direct macro triggers")));
    // What worker threads see follows the pruning.
    const auto info = house.Lookup()->DeviceMacroInfo('B', 1);
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(info->OnMacro.DirectTrigger);
}

TEST_F(HouseTest, MacroTargetsNeedASwitchableDeviceThatIsNoMacroUnit)
{
    Add(Macro);
    // A media player is a computer unit, which a macro cannot switch as a target, so it does not
    // count either.
    Add(UnitTypeMediaPlayer);
    EXPECT_FALSE(house.HasMacroTargets());
    Add(AM12);
    EXPECT_TRUE(house.HasMacroTargets());
}

TEST_F(HouseTest, EditingSwitchesEveryDevice)
{
    TDevice *d = Add(AM12);
    QSignalSpy spy(d, &TDevice::EditingChanged);
    house.DisableEditing();
    EXPECT_FALSE(d->EditingEnabled());
    EXPECT_FALSE(house.EditingEnabled());
    house.EnableEditing();
    EXPECT_TRUE(d->EditingEnabled());
    // One signal for disabling and one for enabling.
    EXPECT_EQ(spy.count(), 2);
}

TEST(HouseSettings, TweaksHaveTheirDefaultsAndFollowTheSettings)
{
    TempXdg xdg;
    // The two defaults differ: dim memory is on and macro addresses are not allowed. Reading them
    // must work before CreateSettings.
    EXPECT_TRUE(ReadEmulationDimMemoryTweak()); // no settings object at all
    EXPECT_FALSE(ReadAllowMacroAddressesInMacro());
    CreateSettings();
    EXPECT_TRUE(ReadEmulationDimMemoryTweak());
    Settings().WriteBool(QStringLiteral("Tweaks"), QStringLiteral("EmulationDimMemoryTweak"), false);
    Settings().WriteBool(QStringLiteral("Tweaks"), QStringLiteral("AllowMacroAddressesInMacro"), true);
    EXPECT_FALSE(ReadEmulationDimMemoryTweak());
    EXPECT_TRUE(ReadAllowMacroAddressesInMacro());
    // The settings object is global, and a test that expects none, as this one does at its start,
    // would fail if it were left behind.
    FreeSettings();
}

} // namespace
} // namespace lumidor::test
