// The image builder reads a real house through TEepromHouse: for a house that went through its
// document, the builder must give exactly what it gives for the same devices held by the fake
// house of the builder's own tests.
#include "house/eeprom_house.h"

#include "eeprom_fixture.h"
#include "house/device.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/room.h"
#include "support/fake_house_services.h"

#include <QTemporaryDir>

using namespace lumidor;
using namespace lumidor::test;

namespace {

void CopyMacro(const TMacroActionList &from, TMacroActionList &to)
{
    to.Name = from.Name;
    to.OffIsOn = from.OffIsOn;
    to.StoreInInterface = from.StoreInInterface;
    to.DirectMacroTrigger = from.DirectMacroTrigger;
    to.ShowInTray = from.ShowInTray;
    for (int i = 0; i < from.Count(); ++i)
        to.Add(from.GetAction(i));
}

TMacroAction Action(THouseCode house, TUnitCode unit, TX10Function function, int delayMinutes = 0)
{
    return TMacroAction(house, unit, function, TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                        false, MinutesToTime(delayMinutes));
}

class EepromHouseTest : public EepromTest
{
public:
    void SetUp() override
    {
        EepromTest::SetUp();
        for (THouse *h : {&source, &real}) {
            h->SetController(&controller);
            h->SetShell(&shell);
            h->SetDataFolder(dataDir.path());
        }
    }

    TDevice *AddAt(THouse &h, TRoom &room, TUnitType type, THouseCode house, TUnitCode unit,
                   const QString &caption)
    {
        TDevice *device = room.AddDevice(TDevice::CreateAt(h, type, house, unit));
        device->SetCaption(caption);
        return device;
    }
    static TX10Timer &AddDeviceTimer(TDevice &device, TTimeSetting on, int h, int m, TTimeSetting off, int oh,
                                     int om)
    {
        TX10Timer &t = *device.Timers->AddNew();
        t.Days = AllWeekdays;
        t.FromDate = EncodeDate(2026, 1, 1);
        t.ToDate = EncodeDate(2026, 12, 31);
        t.On->TimeSetting = on;
        t.On->Time = EncodeTime(h, m);
        t.Off->TimeSetting = off;
        t.Off->Time = EncodeTime(oh, om);
        return t;
    }

    // A house of two rooms: timers stored and not, a dusk timer, an inactive device and a macro
    // unit whose macro is stored; it is written as a document and read back into `real`.
    void BuildDocument()
    {
        TRoom &kitchen = *source.AddRoom(QStringLiteral("Kitchen"));
        TRoom &hall = *source.AddRoom(QStringLiteral("Hall"));
        TDevice *lamp = AddAt(source, kitchen, 1, 'A', 1, QStringLiteral("Lamp"));
        AddDeviceTimer(*lamp, TTimeSetting::Time, 6, 30, TTimeSetting::Time, 8, 0);
        TX10Timer &evening = AddDeviceTimer(*lamp, TTimeSetting::Dusk, 0, 0, TTimeSetting::Time, 23, 15);
        evening.On->Delay = EncodeTime(0, 20);
        evening.Days = 0b0111110; // Monday to Friday
        TDevice *fan = AddAt(source, kitchen, 0, 'C', 3, QStringLiteral("Fan"));
        AddDeviceTimer(*fan, TTimeSetting::Time, 12, 0, TTimeSetting::None, 0, 0).On->StoreInInterface =
            false;
        TDevice *off = AddAt(source, hall, 1, 'A', 2, QStringLiteral("Unplugged"));
        AddDeviceTimer(*off, TTimeSetting::Time, 7, 0, TTimeSetting::None, 0, 0);
        off->ToggleActive();
        TDevice *scene = AddAt(source, hall, UnitTypeMacro, 'B', 2, QStringLiteral("Scene"));
        scene->OnMacro->Add(Action('A', 1, TX10Function::On));
        scene->OnMacro->Add(Action('C', 3, TX10Function::On, 5));
        scene->OnMacro->Add(Action('A', 2, TX10Function::On)); // inactive: left out
        scene->OffMacro->Add(Action('A', 1, TX10Function::Off));
        AddDeviceTimer(*scene, TTimeSetting::Time, 21, 0, TTimeSetting::Dawn, 0, 0);

        QByteArray document;
        ASSERT_TRUE(WriteHouseDocument(source, document).Ok);
        const THouseFileResult read = ReadHouseDocument(real, document);
        ASSERT_TRUE(read.Ok) << read.Error.toStdString();
    }

    // The fake holds the same devices, timers and macros as the real house, in the same order.
    void MirrorIntoFake()
    {
        for (TDevice *device : real.Devices()) {
            TFakeDevice &fake = house.Add(device->House, device->Unit, device->DeviceType, device->Caption());
            fake.Active = device->Active;
            fake.Duration = device->DimDuration;
            CopyMacro(*device->OnMacro, fake.OnMacro);
            CopyMacro(*device->OffMacro, fake.OffMacro);
            for (int i = 0; i < device->Timers->Count(); ++i)
                house.TimersOf(fake).Add(device->Timers->GetTimer(i)->Clone(&fake));
        }
    }

    QTemporaryDir dataDir;
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse source;
    THouse real;
};

TEST_F(EepromHouseTest, TheBuilderReadsTheRealHouseAsItReadsTheFake)
{
    ASSERT_NO_FATAL_FAILURE(BuildDocument());
    MirrorIntoFake();
    TEepromHouse adapter(real);

    // The walk: rooms in order, devices in order, captions and timer lists of the devices.
    const std::vector<TEepromDevice> walked = adapter.Devices();
    const std::vector<TEepromDevice> expected = house.Devices();
    ASSERT_EQ(walked.size(), expected.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(walked[i].Caption, expected[i].Caption);
        EXPECT_EQ(walked[i].Device->GetHouse(), expected[i].Device->GetHouse());
        EXPECT_EQ(walked[i].Device->GetUnit(), expected[i].Device->GetUnit());
        EXPECT_EQ(walked[i].Device->IsActive(), expected[i].Device->IsActive());
        ASSERT_NE(walked[i].Timers, nullptr);
        EXPECT_EQ(walked[i].Timers->Count(), expected[i].Timers->Count());
    }
    for (THouseCode h = 'A'; h <= 'D'; ++h) {
        for (TUnitCode u = 1; u <= 4; ++u) {
            const IDeviceInfo *mine = adapter.FindDevice(h, u);
            const IDeviceInfo *theirs = house.FindDevice(h, u);
            EXPECT_EQ(mine != nullptr, theirs != nullptr) << char(h) << int(u);
            if (mine && theirs) {
                EXPECT_EQ(mine->GetUnitType(), theirs->GetUnitType());
            }
        }
    }

    // The same image, layout and computer-run plan from both.
    TTestHost realHost;
    TEeprom fromReal(adapter, realHost, sun);
    Eeprom().BuildImage(false);
    fromReal.BuildImage(false);
    EXPECT_GT(Eeprom().ImageSize(), 6);
    EXPECT_GT(Eeprom().TimerResolution(), 1); // the dusk and dawn edges are in the image
    EXPECT_EQ(fromReal.ImageSize(), Eeprom().ImageSize());
    EXPECT_EQ(fromReal.TimerResolution(), Eeprom().TimerResolution());
    EXPECT_EQ(fromReal.NewImage(), Eeprom().NewImage());
    EXPECT_EQ(fromReal.Macros().Count(), Eeprom().Macros().Count());
    EXPECT_EQ(fromReal.Timers().size(), Eeprom().Timers().size());

    host.caps = realHost.caps = TInterfaceCapabilities{TInterfaceCapability::capLocalController};
    clock.Set(QDateTime(QDate(2026, 6, 15), QTime(11, 0), Qt::LocalTime));
    Eeprom().SetNextPCTimer(Now());
    fromReal.SetNextPCTimer(Now());
    ASSERT_TRUE(fromReal.PCTimerArmed());
    EXPECT_EQ(fromReal.ArmedTime(), Eeprom().ArmedTime());
    ASSERT_EQ(fromReal.DueMacros().Count(), 1);
    EXPECT_EQ(fromReal.DueMacros().GetMacro(0)->Name, QStringLiteral("Fan"));
    EXPECT_EQ(Eeprom().DueMacros().GetMacro(0)->Name, QStringLiteral("Fan"));
}

// Cancel in the timer editor puts the editor's backup copy in place of the device's timers. The
// stored edge is the same, so the controller still holds it: the computer must neither run it
// nor call it one that does not fit, and the state estimate still replays it.
TEST_F(EepromHouseTest, AfterACancelledTimerEditTheControllerKeepsItsStoredEdges)
{
    TRoom &room = *real.AddRoom(QStringLiteral("Hall"));
    TDevice *lamp = AddAt(real, room, 1, 'A', 1, QStringLiteral("Lamp"));
    AddDeviceTimer(*lamp, TTimeSetting::Time, 7, 0, TTimeSetting::None, 0, 0);
    TEepromHouse adapter(real);
    TTestHost realHost;
    realHost.controller.Register('A', 1, 1);
    TEeprom builder(adapter, realHost, sun);
    builder.BuildImage();
    ASSERT_TRUE(builder.SaveToFile());
    builder.CheckSync();
    ASSERT_TRUE(builder.InSync());

    lamp->EndTimerEdit(lamp->Timers->Clone(lamp), false);
    clock.Set(QDateTime(QDate(2026, 6, 15), QTime(6, 0), Qt::LocalTime));
    TakePendingLogLines();
    builder.SetNextPCTimer(Now());
    EXPECT_FALSE(builder.PCTimerArmed());
    EXPECT_EQ(builder.DueMacros().Count(), 0);
    const QStringList log = TakePendingLogLines();
    EXPECT_EQ(CountLogged(log, QStringLiteral("Timers marked to be stored in the interface that do not fit")),
              0)
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(Logged(log, QStringLiteral("No timer set")));
    // The planning leaves the image's lists as a build makes them (the summer-time split
    // included).
    EXPECT_EQ(builder.Timers().size(), 3u);
    EXPECT_GT(builder.ImageSize(), 6);

    lamp->EndTimerEdit(lamp->Timers->Clone(lamp), false);
    builder.EstimateDeviceStatus(EncodeDateTime(2026, 6, 15, 6, 0), EncodeDateTime(2026, 6, 15, 8, 0));
    const QStringList calls = realHost.controller.Calls();
    ASSERT_EQ(calls.size(), 1) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("L A 1 On"))) << calls[0].toStdString();
}

} // namespace
