// What a device sends on a click, a button or the dim slider; address, caption and type changes;
// layout; duplicates.

#include "house_fixture.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>

namespace lumidor::test {
namespace {

constexpr TUnitType AM12 = 1;
constexpr TUnitType LD11 = 6;    // dimmer with dim memory and preset dim
constexpr TUnitType LM12 = 7;    // dimmer without dim memory
constexpr TUnitType SW10 = 14;   // shutter: shutter level
constexpr TUnitType TM13 = 15;   // unit 1 only
constexpr TUnitType UM506P = 52; // pulse: On only
constexpr TUnitType TM751 = 62;  // radio only, unit 1

const QString IP = QStringLiteral("192.0.2.10");

QString U(const char *rest)
{
    return QStringLiteral("U A 1 ") + QString::fromLatin1(rest) + QStringLiteral(" src=") + IP;
}
QString Q(const char *rest)
{
    return QStringLiteral("Q A 1 ") + QString::fromLatin1(rest) + QStringLiteral(" src=") + IP;
}

using DeviceTest = HouseFixture;

TEST_F(DeviceTest, ClickSendsByStateTypeAndTweak)
{
    struct Case
    {
        const char *name;
        TUnitType type;
        bool on;
        TDimLevel level;
        bool emulate;
        QStringList sent;
    } cases[] = {
        {"off dimmer at 40 emulated", LM12, false, 40, true, {U("On"), Q("Dim ext=0 dims=60 dur=0 trig=1")}},
        {"off dimmer at 40 not emulated", LM12, false, 40, false, {U("On")}},
        {"off dimmer at 100", LM12, false, 100, true, {U("On")}},
        {"on dimmer", LM12, true, 40, true, {U("Off")}},
        {"dim memory", LD11, false, 40, true, {U("On")}},
        {"appliance off", AM12, false, 0, true, {U("On")}},
        {"pulse shown on", UM506P, true, 0, true, {U("On")}},
        {"pulse off", UM506P, false, 0, true, {U("On")}},
        {"macro unit", UnitTypeMacro, false, 0, true, {}},
        {"media player", UnitTypeMediaPlayer, false, 0, true, {}},
        {"sleep", UnitTypeSleep, false, 0, true, {U("On")}},
        {"hibernate", UnitTypeHibernate, false, 0, true, {U("On")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        house.ClearRooms();
        room = house.AddRoom();
        TDevice *d = Add(c.type);
        ASSERT_EQ(AddressText(d->House, d->Unit), QStringLiteral("A1"));
        controller.SetState('A', 1, c.on, c.level);
        shell.EmulateDimMemory = c.emulate;
        d->UpdateState();
        controller.ClearCalls();
        d->DeviceClick();
        EXPECT_EQ(controller.Calls(), c.sent);
    }
    EXPECT_TRUE(shell.Questions.isEmpty());
}

TEST_F(DeviceTest, ComputerPowerUnitsAskFirst)
{
    struct Case
    {
        TUnitType type;
        bool answer;
        const char *question;
        int sent;
    } cases[] = {
        {UnitTypeShutDown, true, "Do you want to shut down the server PC?", 1},
        {UnitTypeShutDown, false, "Do you want to shut down the server PC?", 0},
        {UnitTypeRestart, true, "Do you want to restart the server PC?", 1},
    };
    for (const Case &c : cases) {
        house.ClearRooms();
        room = house.AddRoom();
        TDevice *d = Add(c.type);
        controller.ClearCalls();
        shell.Questions.clear();
        shell.Answer = c.answer;
        d->DeviceClick();
        EXPECT_EQ(shell.Questions, QStringList{QString::fromLatin1(c.question)});
        EXPECT_EQ(controller.Calls().size(), c.sent);
    }
}

TEST_F(DeviceTest, DimSliderPrecedence)
{
    const TInterfaceCapabilities withExt = DriverCapabilities(TInterfaceKind::CM11A);
    TInterfaceCapabilities withoutExt = withExt;
    withoutExt.Remove(TInterfaceCapability::capExtendedCode);
    struct Case
    {
        const char *name;
        TUnitType type;
        TInterfaceCapabilities caps;
        bool on;
        TDimLevel level;
        int position;
        QStringList sent;
    } cases[] = {
        {"shutter level", SW10, withExt, true, 50, 70, {Q("Extended code ext=1 dims=70 dur=2 trig=1")}},
        {"shutter without extended code",
         SW10,
         withoutExt,
         true,
         50,
         70,
         {Q("Bright ext=0 dims=20 dur=2 trig=1")}},
        {"preset dim", LD11, withExt, false, 50, 30, {Q("Extended code ext=0 dims=30 dur=2 trig=1")}},
        {"emulated from off",
         LM12,
         withExt,
         false,
         50,
         40,
         {Q("On ext=0 dims=0 dur=2 trig=1"), Q("Dim ext=0 dims=60 dur=2 trig=1")}},
        {"emulated to full", LM12, withExt, false, 50, 100, {Q("On ext=0 dims=0 dur=2 trig=1")}},
        {"on dimmer down", LM12, withExt, true, 50, 30, {Q("Dim ext=0 dims=20 dur=2 trig=1")}},
        {"on dimmer up", LM12, withExt, true, 50, 80, {Q("Bright ext=0 dims=30 dur=2 trig=1")}},
        {"same level", LM12, withExt, false, 50, 50, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        house.ClearRooms();
        room = house.AddRoom();
        controller.Caps = c.caps;
        TDevice *d = Add(c.type);
        d->DimDuration = TDimDuration::Minute1;
        controller.SetState('A', 1, c.on, c.level);
        d->UpdateState();
        controller.ClearCalls();
        d->SendDimLevel(c.position);
        EXPECT_EQ(controller.Calls(), c.sent);
        EXPECT_EQ(d->ShownDimLevel(), c.position);
    }
}

TEST_F(DeviceTest, ButtonsSendTheirFunctions)
{
    TDevice *player = Add(UnitTypeMediaPlayer);
    controller.ClearCalls();
    player->PlayPauseClick();
    player->StopClick();
    player->PreviousClick();
    player->NextClick();
    player->StatusRequestClick();
    EXPECT_EQ(controller.Calls(),
              (QStringList{U("On"), U("Off"), U("Dim"), U("Bright"), U("Status request")}));
}

TEST_F(DeviceTest, MacroButtonsRunLocallyOrAskTheServer)
{
    Add(AM12);
    TDevice *macro = Add(UnitTypeMacro); // A2
    macro->SetCaption(QStringLiteral("Evening"));
    macro->OnMacro->Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, 0));
    macro->OffMacro->Add(TMacroAction('A', 1, TX10Function::Off, {}, 0, {}, false, 0));
    controller.ClearCalls();
    macro->OnButtonClick();
    macro->OnMacro->OffIsOn = true;
    macro->OffButtonClick();
    EXPECT_EQ(shell.MacroRuns, (QStringList{QStringLiteral("run src=") + IP + QStringLiteral(" name=Evening"),
                                            QStringLiteral("A 1 On delay=0"),
                                            QStringLiteral("run src=") + IP + QStringLiteral(" name=Evening"),
                                            QStringLiteral("A 1 On delay=0")}));
    EXPECT_TRUE(controller.Calls().isEmpty());

    controller.Direct = false;
    macro->OnButtonClick();
    macro->OffButtonClick();
    EXPECT_EQ(controller.Calls(),
              (QStringList{QStringLiteral("U A 2 On src=") + IP, QStringLiteral("U A 2 Off src=") + IP}));
}

TEST_F(DeviceTest, MacroButtonStateCountsOnlyActiveDevices)
{
    TDevice *lamp = Add(AM12);
    TDevice *macro = Add(UnitTypeMacro);
    EXPECT_FALSE(macro->MacroButtonBold());
    macro->OffMacro->Add(TMacroAction('A', 1, TX10Function::Off, {}, 0, {}, false, 0));
    EXPECT_TRUE(macro->MacroButtonBold());
    EXPECT_FALSE(macro->OnButtonEnabled());
    EXPECT_TRUE(macro->OffButtonEnabled());
    macro->OnMacro->OffIsOn = true;
    EXPECT_FALSE(macro->OffButtonEnabled());
    macro->OnMacro->OffIsOn = false;
    lamp->ToggleActive();
    EXPECT_FALSE(macro->MacroButtonBold());
}

TEST_F(DeviceTest, AddressChangeRetargetsMacrosAndRenamesPictures)
{
    TDevice *lamp = Add(LM12);           // A1
    TDevice *macro = Add(UnitTypeMacro); // A2
    macro->OnMacro->Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, 0));
    QDir(dataDir.path()).mkpath(QStringLiteral("Images"));
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dataDir.filePath(QStringLiteral("Images/A1_On.bmp")), "BMP"));
    ASSERT_TRUE(picture.save(dataDir.filePath(QStringLiteral("Images/mine.bmp")), "BMP"));
    lamp->OnImage.SetFileName(QStringLiteral("Images\\A1_On.bmp"));
    lamp->OffImage.SetFileName(QStringLiteral("Images\\mine.bmp"));
    ASSERT_FALSE(lamp->OnImage.Image.isNull());
    QSignalSpy moved(lamp, &TDevice::AddressChanged);

    ASSERT_TRUE(lamp->ChangeHouseCode('C'));
    EXPECT_EQ(AddressText(lamp->House, lamp->Unit), QStringLiteral("C1"));
    EXPECT_EQ(lamp->ComponentName(), QStringLiteral("DeviceC1"));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(macro->OnMacro->GetAction(0).House, 'C');
    EXPECT_EQ(lamp->OnImage.FileName, QStringLiteral("Images\\C1_On.bmp"));
    EXPECT_TRUE(QFile::exists(dataDir.filePath(QStringLiteral("Images/C1_On.bmp"))));
    EXPECT_FALSE(QFile::exists(dataDir.filePath(QStringLiteral("Images/A1_On.bmp"))));
    EXPECT_EQ(lamp->OffImage.FileName, QStringLiteral("Images\\mine.bmp"));
    EXPECT_EQ(shell.PicturesRenamed, 1);
    EXPECT_EQ(controller.Cell('A', 1).Type, 0);
    EXPECT_EQ(controller.Cell('C', 1).Type, LM12);
    EXPECT_FALSE(house.IsUsed('A', 1));

    // The unit combo: a free unit of the same house code.
    ASSERT_TRUE(lamp->ChangeUnitCode(7));
    EXPECT_EQ(macro->OnMacro->GetAction(0).Unit, 7);
    EXPECT_EQ(macro->OnMacro->GetAction(0).Units, TUnitSet{7});
    EXPECT_EQ(lamp->OnImage.FileName, QStringLiteral("Images\\C7_On.bmp"));
}

TEST_F(DeviceTest, SinglePicturesFollowTheAddressToo)
{
    struct Case
    {
        TUnitType type;
        const char *name;
        const char *renamed;
    } cases[] = {
        {UnitTypeMacro, "A1.bmp", "B1.bmp"},
        {UnitTypeMediaPlayer, "A1.bmp", "B1.bmp"},
        {UnitTypeMacro, "A1_On.bmp", nullptr}, // a macro unit has no On picture of its own
    };
    QDir(dataDir.path()).mkpath(QStringLiteral("Images"));
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    for (const Case &c : cases) {
        house.ClearRooms();
        room = house.AddRoom();
        const QString file = QString::fromLatin1(c.name);
        ASSERT_TRUE(red.save(dataDir.filePath(QStringLiteral("Images/") + file), "BMP"));
        TDevice *d = Add(c.type);
        d->OnImage.SetFileName(QStringLiteral("Images\\") + file);
        ASSERT_TRUE(d->ChangeHouseCode('B'));
        const QString expected = c.renamed ? QString::fromLatin1(c.renamed) : file;
        EXPECT_EQ(d->OnImage.FileName, QStringLiteral("Images\\") + expected) << c.name;
        EXPECT_TRUE(QFile::exists(dataDir.filePath(QStringLiteral("Images/") + expected)));
        QFile::remove(dataDir.filePath(QStringLiteral("Images/") + expected));
    }
}

TEST_F(DeviceTest, RenamingNeverOverwritesAnotherFile)
{
    TDevice *lamp = Add(LM12);
    QDir(dataDir.path()).mkpath(QStringLiteral("Images"));
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(20, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(red.save(dataDir.filePath(QStringLiteral("Images/A1_On.bmp")), "BMP"));
    ASSERT_TRUE(blue.save(dataDir.filePath(QStringLiteral("Images/B1_On.bmp")), "BMP"));
    lamp->OnImage.SetFileName(QStringLiteral("Images\\A1_On.bmp"));
    ASSERT_TRUE(lamp->ChangeHouseCode('B'));
    EXPECT_EQ(lamp->OnImage.FileName, QStringLiteral("Images\\A1_On.bmp"));
    EXPECT_EQ(QImage(dataDir.filePath(QStringLiteral("Images/B1_On.bmp"))).width(), 20);
    EXPECT_TRUE(QFile::exists(dataDir.filePath(QStringLiteral("Images/A1_On.bmp"))));
    EXPECT_EQ(shell.PicturesRenamed, 0);
}

TEST_F(DeviceTest, HouseCodeWhereTheUnitIsTakenMovesToTheLowestFreeUnit)
{
    TDevice *lamp = AddAt(LM12, 'A', 3);
    AddAt(AM12, 'B', 1);
    AddAt(AM12, 'B', 3);
    ASSERT_TRUE(lamp->ChangeHouseCode('B'));
    EXPECT_EQ(AddressText(lamp->House, lamp->Unit), QStringLiteral("B2"));
    // Its own letter again: the lowest free unit there (its own address counts as free).
    ASSERT_TRUE(lamp->ChangeUnitCode(9));
    ASSERT_TRUE(lamp->ChangeHouseCode('B'));
    EXPECT_EQ(AddressText(lamp->House, lamp->Unit), QStringLiteral("B2"));
    // A taken unit is refused.
    EXPECT_FALSE(lamp->ChangeUnitCode(3));
    EXPECT_EQ(lamp->Unit, 2);
}

TEST_F(DeviceTest, CombosOfferOnlyAddressesTheTypeAllows)
{
    TDevice *tm = Add(TM13); // A1
    AddAt(AM12, 'B', 1);
    AddAt(AM12, 'C', 2);
    const QList<THouseCode> letters = tm->HouseCodeChoices();
    EXPECT_TRUE(letters.contains('A'));
    EXPECT_FALSE(letters.contains('B'));
    EXPECT_TRUE(letters.contains('C'));
    EXPECT_EQ(tm->UnitCodeChoices(), QList<TUnitCode>{1});
    EXPECT_FALSE(tm->ChangeHouseCode('B'));
    EXPECT_FALSE(tm->ChangeUnitCode(2));
    EXPECT_EQ(AddressText(tm->House, tm->Unit), QStringLiteral("A1"));
    EXPECT_FALSE(tm->Controls().UnitComboEnabled);

    TDevice *lamp = AddAt(LM12, 'C', 5);
    const QList<TUnitCode> units = lamp->UnitCodeChoices();
    EXPECT_EQ(units.size(), 15);
    EXPECT_FALSE(units.contains(2));
    EXPECT_TRUE(units.contains(5));
    // A house code with every unit in use is offered only to its own devices.
    for (TUnitCode u = 1; u <= 16; ++u) {
        if (!house.IsUsed('D', u))
            AddAt(AM12, 'D', u);
    }
    EXPECT_FALSE(lamp->HouseCodeChoices().contains('D'));
    EXPECT_TRUE(house.FindDevice('D', 4)->HouseCodeChoices().contains('D'));
}

// The kept timers of a unit that lost On are inactive while the timer button is hidden, and
// active again once a radio controller gives the unit its functions back.
TEST_F(DeviceTest, KeptTimersBehindAHiddenTimerButtonAreInactive)
{
    controller.Caps.Insert(TInterfaceCapability::capRF);
    house.RegisterAllDevices();
    TDevice *radio = Add(TM751);
    TX10Timer &timer = *radio->Timers->AddNew();
    timer.Days = AllWeekdays;
    timer.On->TimeSetting = TTimeSetting::Time;
    EXPECT_TRUE(radio->AcceptsOn());
    EXPECT_TRUE(timer.IsActive(house));
    EXPECT_TRUE(radio->HasActiveTimer());

    controller.Caps.Remove(TInterfaceCapability::capRF);
    house.RegisterAllDevices();
    house.LayoutAllDevices();
    ASSERT_FALSE(radio->Controls().TimerButton);
    EXPECT_FALSE(radio->AcceptsOn());
    EXPECT_FALSE(timer.IsActive(house));
    EXPECT_FALSE(radio->HasActiveTimer());

    controller.Caps.Insert(TInterfaceCapability::capRF);
    house.RegisterAllDevices();
    house.LayoutAllDevices();
    EXPECT_TRUE(radio->Controls().TimerButton);
    EXPECT_TRUE(timer.IsActive(house));
}

TEST_F(DeviceTest, LayoutFollowsTheFunctionsAndKeepsTimers)
{
    controller.Caps.Insert(TInterfaceCapability::capRF);
    TDevice *radio = Add(TM751);
    radio->Timers->AddNew();
    EXPECT_TRUE(radio->Controls().TimerButton);
    controller.Caps.Remove(TInterfaceCapability::capRF);
    house.RegisterAllDevices();
    QSignalSpy layout(radio, &TDevice::LayoutChanged);
    house.LayoutAllDevices();
    EXPECT_FALSE(radio->Controls().TimerButton);
    EXPECT_EQ(radio->Timers->Count(), 1);
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(shell.TimerChanges, 0);

    struct Case
    {
        TUnitType type;
        TDeviceControls controls;
    } cases[] = {
        {LM12, {true, true, false, false, false, true, true, false}},
        {UnitTypeMacro, {true, true, true, false, false, false, true, false}},
        {UnitTypeMediaPlayer, {false, false, false, false, false, false, true, true}},
        {UM506P, {false, true, false, false, false, false, true, false}},
        {5 /* AWM2: status request */, {true, true, false, true, true, false, true, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Add(c.type)->Controls(), c.controls) << UnitTypeName(c.type).toStdString();
}

TEST_F(DeviceTest, StateShowsCommandedOnForPresetTypes)
{
    TDevice *preset = Add(LD11);
    TDevice *plain = Add(LM12);
    controller.SetState('A', 1, false, 30, true);
    controller.SetState('A', 2, false, 30, true);
    house.UpdateAllDevices();
    EXPECT_TRUE(preset->ShownOn());
    EXPECT_FALSE(plain->ShownOn());
    EXPECT_EQ(plain->ShownDimLevel(), 30);
}

TEST_F(DeviceTest, CaptionReregistersAndRenamesMacros)
{
    TDevice *d = Add(AM12);
    EXPECT_EQ(d->Caption(), QStringLiteral("AM12"));
    d->SetCaption(QStringLiteral("Kettle"));
    EXPECT_EQ(controller.Cell('A', 1).Name, QStringLiteral("Kettle"));
    EXPECT_EQ(d->OnMacro->Name, QStringLiteral("Kettle"));
    EXPECT_EQ(d->OffMacro->Name, QStringLiteral("Kettle"));
    EXPECT_EQ(shell.SyncChecks, 1);
}

TEST_F(DeviceTest, ChangeTypeOffersOnlyTypesThatLoseNothing)
{
    TDevice *d = Add(11); // LW12: selectable 0, 1, 6; extended code preset dim
    const auto groups = d->ChangeTypeChoices(TContinents{TContinent::Europe, TContinent::AllContinents});
    for (const auto &group : groups) {
        for (TUnitType t : group) {
            const TUnitTypeInfo &info = UnitTypeTable[t];
            EXPECT_TRUE(info.StandardFunctions.ContainsAll(d->TypeInfo().StandardFunctions));
            EXPECT_TRUE(info.SelectableFunctions.ContainsAll(d->TypeInfo().SelectableFunctions));
            EXPECT_TRUE(info.ExtendedCodes.ContainsAll(d->TypeInfo().ExtendedCodes));
            EXPECT_NE(t, d->DeviceType);
        }
    }
    EXPECT_TRUE(Add(UnitTypeMacro)->ChangeTypeChoices(TContinents{TContinent::Europe})[4].empty());

    TDevice *lamp = Add(LM12);
    lamp->ChangeType(AM12);
    EXPECT_EQ(controller.Cell(lamp->House, lamp->Unit).Type, AM12);
    EXPECT_FALSE(lamp->Controls().DimSlider);
}

TEST_F(DeviceTest, DuplicateCopiesEverythingUnderItsOwnAddress)
{
    TDevice *lamp = Add(LM12);
    lamp->SetCaption(QStringLiteral("Desk"));
    lamp->DimDuration = TDimDuration::Seconds30;
    lamp->Timers->AddNew();
    lamp->OnMacro->Add(TMacroAction('B', 3, TX10Function::On, {}, 0, {}, false, 0));
    QDir(dataDir.path()).mkpath(QStringLiteral("Images"));
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dataDir.filePath(QStringLiteral("Images/A1_On.bmp")), "BMP"));
    lamp->OnImage.SetFileName(QStringLiteral("Images\\A1_On.bmp"));

    TDevice *copy = house.DuplicateDevice(*lamp, *room);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(AddressText(copy->House, copy->Unit), QStringLiteral("A2"));
    EXPECT_EQ(copy->Caption(), QStringLiteral("Copy of Desk"));
    EXPECT_EQ(copy->OnMacro->Name, QStringLiteral("Copy of Desk"));
    EXPECT_EQ(controller.Cell('A', 2).Name, QStringLiteral("Copy of Desk"));
    EXPECT_EQ(copy->DimDuration, TDimDuration::Seconds30);
    EXPECT_EQ(copy->Timers->Count(), 1);
    EXPECT_EQ(copy->Timers->GetTimer(0)->Device, copy);
    EXPECT_EQ(copy->OnMacro->Count(), 1);
    EXPECT_EQ(copy->OnImage.FileName, QStringLiteral("Images\\A2_On.bmp"));
    EXPECT_FALSE(copy->OnImage.Image.isNull());

    // Moving the original renames its file only; the copy keeps its picture.
    ASSERT_TRUE(lamp->ChangeHouseCode('C'));
    EXPECT_TRUE(QFile::exists(dataDir.filePath(QStringLiteral("Images/A2_On.bmp"))));
    house.ResetDefaultPictures();
    EXPECT_TRUE(copy->OnImage.FileName.isEmpty());
    EXPECT_EQ(copy->ShownPicture(), TShownPicture::Default);
}

TEST_F(DeviceTest, EditorsKeepOrRestoreWhatTheyEdited)
{
    TDevice *macro = Add(UnitTypeMacro);
    EXPECT_FALSE(macro->CanEditMacros());
    EXPECT_EQ(shell.Messages, QStringList{QStringLiteral("I: No devices available to use in macro.")});
    Add(AM12);
    EXPECT_TRUE(macro->CanEditMacros());

    struct Case
    {
        bool accepted;
        int actions;
        int modified;
    } cases[] = {{false, 0, 0}, {true, 1, 1}};
    for (const Case &c : cases) {
        shell.Modified = 0;
        auto on = macro->OnMacro->Clone();
        auto off = macro->OffMacro->Clone();
        macro->OnMacro->Add(TMacroAction('A', 2, TX10Function::On, {}, 0, {}, false, 0));
        macro->EndMacroEdit(std::move(on), std::move(off), c.accepted);
        EXPECT_EQ(macro->OnMacro->Count(), c.actions);
        EXPECT_EQ(shell.Modified, c.modified);

        auto timers = macro->Timers->Clone(macro);
        macro->Timers->AddNew();
        macro->EndTimerEdit(std::move(timers), c.accepted);
        EXPECT_EQ(macro->Timers->Count(), c.actions);
        EXPECT_EQ(shell.TimerChanges, c.modified);
    }
}

TEST_F(DeviceTest, DuplicateWithoutFreeAddressShowsTheLimit)
{
    TDevice *tm = nullptr;
    for (int i = 0; i < 16; ++i)
        tm = Add(TM13);
    EXPECT_EQ(house.DuplicateDevice(*tm, *room), nullptr);
    EXPECT_EQ(shell.Messages, QStringList{QStringLiteral("I: Maximum number of devices reached.")});
}

} // namespace
} // namespace lumidor::test
