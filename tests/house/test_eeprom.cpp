#include "eeprom_fixture.h"

#include "comm/cm11a.h"
#include "support/full_disk.h"
#include "support/serial_driver_host.h"

#include <QFile>

using namespace lumidor;
using namespace lumidor::test;

namespace {

using Range = std::tuple<QString, QString, int>;

QByteArray ReadFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray AsBytes(const TImageBuffer &image)
{
    return QByteArray(reinterpret_cast<const char *>(image.data()), InterfaceMemorySize);
}

TEST_F(EepromTest, NoTimersResolutionOneAfterTwoBuilds)
{
    Eeprom().BuildImage(true);
    EXPECT_EQ(Eeprom().TimerResolution(), 1);
    EXPECT_EQ(Eeprom().ImageSize(), 6);
    EXPECT_TRUE(
        Logged(TakePendingLogLines(),
               QStringLiteral("Timer resolution is 1 which has been found in 2 steps which took 0 msecs")));
}

TEST_F(EepromTest, FixedTimerIsSplitAtTheSummerTimeAndSyncFollowsTheSavedImage)
{
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    AddTimer(lamp, true, 6, 30);
    Eeprom().CheckSync();
    EXPECT_FALSE(Eeprom().InSync());
    // 6:30 local is 5:30 standard time from 29 March to 24 October.
    EXPECT_EQ(Ranges(), (std::vector<Range>{{"2026-03-29", "2026-10-24", 330},
                                            {"2026-01-01", "2026-03-28", 390},
                                            {"2026-10-25", "2026-12-31", 390}}));
    const QByteArray built = Eeprom().BuildImage();
    ASSERT_TRUE(Eeprom().SaveToFile());
    EXPECT_EQ(ReadFile(TEeprom::ImageFileName()), built);
    Eeprom().CheckSync();
    EXPECT_TRUE(Eeprom().InSync());
    const QStringList log = TakePendingLogLines();
    EXPECT_TRUE(Logged(log, QStringLiteral("File in sync with Eeprom: True")));
    EXPECT_TRUE(Logged(log, QStringLiteral("Optimization level: Full")));

    // Without interface memory nothing is compared.
    host.caps = TInterfaceCapabilities{TInterfaceCapability::capLocalController};
    Eeprom().CheckSync();
    EXPECT_FALSE(Eeprom().InSync());
}

TEST_F(EepromTest, SunsetRangesOfResolutionFiftyInStandardTime)
{
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    TX10Timer &t = AddTimer(lamp, true, 0, 0);
    t.On->TimeSetting = TTimeSetting::Dusk;
    t.On->Delay = EncodeTime(0, 30);
    t.On->DelayDirection = DelayBefore;
    Eeprom().SetTimerResolution(50);
    Eeprom().CollectTimersAndMacros(false);
    Eeprom().ExpandSunTimers();
    ASSERT_EQ(Eeprom().Timers().size(), 50u);
    EXPECT_TRUE(Eeprom().HasSunTimers());
    const auto ranges = Ranges();
    // The timer itself takes the first range; copies are appended from the second on.
    EXPECT_EQ(ranges[0], (Range{"2026-01-01", "2026-01-07", 17 * 60 + 60 - 30}));
    EXPECT_EQ(std::get<0>(ranges[1]), QStringLiteral("2026-01-08"));
    EXPECT_EQ(std::get<1>(ranges[49]), QStringLiteral("2026-12-31"));
}

TEST_F(EepromTest, SunTimesAcrossMidnightAverageToMidnight)
{
    sun.sunset = [](TDateTime d) {
        return DateOf(d) + (DayOfTheYear(d) == 1 ? EncodeTime(23, 50) : EncodeTime(0, 10));
    };
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    AddTimer(lamp, true, 0, 0).On->TimeSetting = TTimeSetting::Dusk;
    Eeprom().SetTimerResolution(50);
    Eeprom().CollectTimersAndMacros(false);
    Eeprom().ExpandSunTimers();
    // 0:00 universal time is 1:00 standard time in Amsterdam (not 13:00).
    EXPECT_EQ(std::get<2>(Ranges()[0]), 60);
}

TEST_F(EepromTest, LimitsTurnSunEdgesIntoFixedEdges)
{
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    TX10Timer &t = AddTimer(lamp, true, 0, 0);
    t.FromDate = EncodeDate(2026, 1, 1);
    t.ToDate = EncodeDate(2026, 1, 7);
    t.On->TimeSetting = TTimeSetting::Dusk;
    t.On->NotLaterThan = EncodeTime(17, 30, 59); // sunset is 18:00 local in winter
    Eeprom().SetTimerResolution(1);
    Eeprom().CollectTimersAndMacros(false);
    Eeprom().ExpandSunTimers();
    Eeprom().AdjustSunTimers();
    ASSERT_EQ(Eeprom().Timers().size(), 1u);
    EXPECT_EQ(Eeprom().Timers()[0]->On->TimeSetting, TTimeSetting::Time);
    EXPECT_EQ(TimeToMinutes(Eeprom().Timers()[0]->On->Time), 17 * 60 + 30);
}

TEST_F(EepromTest, FixedTimeInTheSkippedHourFiresAtTheSwitch)
{
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    TX10Timer &t = AddTimer(lamp, true, 2, 30);
    t.FromDate = EncodeDate(2026, 3, 1);
    t.ToDate = EncodeDate(2026, 4, 30);
    Eeprom().CollectTimersAndMacros(false);
    Eeprom().ConvertFixedEdges();
    auto ranges = Ranges();
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (std::vector<Range>{{"2026-03-01", "2026-03-28", 150},
                                          {"2026-03-29", "2026-03-29", 120},
                                          {"2026-03-30", "2026-04-30", 90}}));
}

TEST_F(EepromTest, SummerTimeOverNewYearIsConvertedInBothOfItsParts)
{
    // Sydney keeps summer time until 5 April 3:00 and from 4 October 2:00 (standard time,
    // 10 hours east of Greenwich) on.
    UseZone("Australia/Sydney");
    struct Case
    {
        const char *name;
        QDate from, to;
        int hour, minute;
        std::vector<Range> expected; // sorted
    };
    const Case cases[] = {
        {"whole year",
         QDate(2026, 1, 1),
         QDate(2026, 12, 31),
         6,
         30,
         {{"2026-01-01", "2026-04-04", 330},
          {"2026-04-05", "2026-10-03", 390},
          {"2026-10-04", "2026-12-31", 330}}},
        // 2:30 on 5 April still comes before the change back; 4 October skips 2:00 to 3:00.
        {"in the hours of the changes",
         QDate(2026, 1, 1),
         QDate(2026, 12, 31),
         2,
         30,
         {{"2026-01-01", "2026-04-05", 90},
          {"2026-04-06", "2026-10-03", 150},
          {"2026-10-04", "2026-10-04", 120},
          {"2026-10-05", "2026-12-31", 90}}},
        {"summer months only",
         QDate(2026, 11, 1),
         QDate(2026, 12, 31),
         20,
         0,
         {{"2026-11-01", "2026-12-31", 1140}}},
        {"winter months only",
         QDate(2026, 6, 1),
         QDate(2026, 8, 31),
         20,
         0,
         {{"2026-06-01", "2026-08-31", 1200}}},
        {"from winter into summer",
         QDate(2026, 9, 1),
         QDate(2026, 12, 31),
         20,
         0,
         {{"2026-09-01", "2026-10-03", 1200}, {"2026-10-04", "2026-12-31", 1140}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        eeprom.reset();
        house = TTestHouse();
        TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
        TX10Timer &t = AddTimer(lamp, true, c.hour, c.minute);
        t.FromDate = FromQDate(c.from);
        t.ToDate = FromQDate(c.to);
        Eeprom().CollectTimersAndMacros(false);
        Eeprom().ConvertFixedEdges();
        auto ranges = Ranges();
        std::sort(ranges.begin(), ranges.end());
        EXPECT_EQ(ranges, c.expected);
    }
}

TEST_F(EepromTest, EarlyEdgeInSummerWrapsToTheDayBefore)
{
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    TX10Timer &t = AddTimer(lamp, true, 0, 30);
    t.FromDate = EncodeDate(2026, 6, 1);
    t.ToDate = EncodeDate(2026, 6, 30);
    t.Days = 1 << 1; // Monday
    Eeprom().CollectTimersAndMacros(false);
    Eeprom().ConvertFixedEdges();
    Eeprom().WrapDays();
    ASSERT_EQ(Eeprom().Timers().size(), 1u);
    EXPECT_EQ(Ranges()[0], (Range{"2026-05-31", "2026-06-29", 23 * 60 + 30}));
    EXPECT_EQ(Eeprom().Timers()[0]->Days, 1); // Sunday
}

TEST_F(EepromTest, WrapFromTheFirstOfJanuaryAddsTheLastDayOfTheYear)
{
    UseZone("UTC");
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    AddTimer(lamp, true, 0, 10).On->Security = true;
    Eeprom().CollectTimersAndMacros(false);
    Eeprom().ShiftSecurityEdges();
    Eeprom().WrapDays();
    EXPECT_EQ(Ranges(), (std::vector<Range>{{"2026-01-01", "2026-12-30", 23 * 60 + 40},
                                            {"2026-12-31", "2026-12-31", 23 * 60 + 40}}));
}

TEST_F(EepromTest, TwentyNinthOfFebruaryInACommonYearIsCollectedAsTheTwentyEighth)
{
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    TX10Timer &t = AddTimer(lamp, true, 8, 0);
    t.FromDate = EncodeDate(2024, 2, 29);
    t.ToDate = EncodeDate(2024, 2, 29);
    Eeprom().CollectTimersAndMacros(false);
    EXPECT_EQ(Ranges(), (std::vector<Range>{{"2026-02-28", "2026-02-28", 480}}));
}

struct LevelCase
{
    int level;
    std::size_t records;
};

class EepromLevelTest : public EepromTest, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P(EepromLevelTest, SameActionOnTwoWeekdaysJoinsUnlessUnoptimised)
{
    UseZone("UTC");
    Settings().WriteInteger(QStringLiteral("EEPROM"), QStringLiteral("OptimizationLevel"), GetParam().level);
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    AddTimer(lamp, true, 8, 0).Days = 1 << 1;
    AddTimer(lamp, true, 8, 0).Days = 1 << 2;
    Eeprom().BuildImage(false);
    EXPECT_EQ(Eeprom().Timers().size(), GetParam().records);
    EXPECT_EQ(Eeprom().NewImage()[1], 9 * GetParam().records + 3);
}

INSTANTIATE_TEST_SUITE_P(Levels, EepromLevelTest,
                         ::testing::Values(LevelCase{0, 1}, LevelCase{1, 1}, LevelCase{2, 2},
                                           LevelCase{7, 2}));

TEST_F(EepromTest, UnknownLevelIsLogged)
{
    Settings().WriteInteger(QStringLiteral("EEPROM"), QStringLiteral("OptimizationLevel"), 7);
    Eeprom().CheckSync();
    EXPECT_TRUE(Logged(TakePendingLogLines(), QStringLiteral("Optimization level: Unknown")));
}

TEST_F(EepromTest, EdgesTwoHoursApartShareOneRecordAndOneMacro)
{
    UseZone("UTC");
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("A1"));
    TFakeDevice &a2 = house.Add('A', 2, 1, QStringLiteral("A2"));
    AddTimer(a1, true, 7, 0);
    AddTimer(a2, true, 9, 0);
    Eeprom().BuildImage(false);
    ASSERT_EQ(Eeprom().Timers().size(), 1u);
    EXPECT_EQ(TimeToMinutes(Eeprom().Timers()[0]->On->Time), 7 * 60);
    const TMacroActionList *macro = Eeprom().MacroOfTimerPart(Eeprom().Timers()[0]->On.get());
    ASSERT_TRUE(macro);
    ASSERT_EQ(macro->Count(), 2);
    EXPECT_EQ(macro->GetAction(0).Unit, 1);
    EXPECT_EQ(macro->GetAction(1).Unit, 2);
    EXPECT_EQ(macro->GetAction(1).DelayMinutes(), 120);
}

// Two edges in the same minute: the second timer's edge folds into the first timer's, so the
// first keeps its record and its macro runs first.
TEST_F(EepromTest, EdgesInTheSameMinuteFoldIntoTheFirstTimersEdge)
{
    UseZone("UTC");
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("A1"));
    TFakeDevice &a2 = house.Add('A', 2, 1, QStringLiteral("A2"));
    AddTimer(a1, true, 7, 0);
    AddTimer(a2, false, 7, 0);
    Eeprom().BuildImage(false);
    ASSERT_EQ(Eeprom().Timers().size(), 1u);
    const TX10Timer &kept = *Eeprom().Timers()[0];
    EXPECT_EQ(kept.Device, &a1);
    ASSERT_TRUE(kept.On->IsSet());
    EXPECT_FALSE(kept.Off->IsSet());
    EXPECT_EQ(TimeToMinutes(kept.On->Time), 7 * 60);
    const TMacroActionList *macro = Eeprom().MacroOfTimerPart(kept.On.get());
    ASSERT_TRUE(macro);
    ASSERT_EQ(macro->Count(), 2);
    EXPECT_EQ(macro->GetAction(0).Unit, 1);
    EXPECT_EQ(macro->GetAction(0).Function, TX10Function::On);
    EXPECT_EQ(macro->GetAction(1).Unit, 2);
    EXPECT_EQ(macro->GetAction(1).Function, TX10Function::Off);
    EXPECT_EQ(macro->GetAction(1).DelayMinutes(), 0);
}

TEST_F(EepromTest, EdgesAreNotCombinedIntoADelayBeyondFourHours)
{
    UseZone("UTC");
    TFakeDevice &a1 = house.Add('A', 1, 1, QStringLiteral("A1"));
    TFakeDevice &unit = house.Add('B', 1, UnitTypeMacro, QStringLiteral("Scene"));
    house.Add('C', 1, 1, QStringLiteral("C1"));
    TMacroAction later('C', 1, TX10Function::On, TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                       false, 0);
    later.SetDelayMinutes(90);
    unit.OnMacro.Add(later);
    unit.OnMacro.StoreInInterface = false;
    AddTimer(a1, true, 7, 0);
    AddTimer(unit, true, 10, 0); // 180 minutes later plus 90 of its own: 270
    Eeprom().BuildImage(false);
    EXPECT_EQ(Eeprom().Timers().size(), 2u);
}

TEST_F(EepromTest, LateSecurityEdgeDelaysItsOwnCopyNotTheUnitsMacro)
{
    UseZone("UTC");
    house.Add('A', 1, 1, QStringLiteral("A1"));
    TFakeDevice &unit = house.Add('B', 1, UnitTypeMacro, QStringLiteral("Scene"));
    unit.OnMacro.Add(TMacroAction('A', 1, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                  TDimDuration::Seconds3_7, false, 0));
    AddTimer(unit, true, 23, 45).On->Security = true;
    Eeprom().BuildImage(false);
    ASSERT_EQ(Eeprom().Timers().size(), 1u);
    const TSingleTimer &edge = *Eeprom().Timers()[0]->On;
    EXPECT_EQ(TimeToMinutes(edge.Time), 23 * 60 + 45 - 30 - 60);
    const TMacroActionList *timed = Eeprom().MacroOfTimerPart(&edge);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->GetAction(0).DelayMinutes(), 60);
    bool unitMacroFound = false;
    for (int i = 0; i < Eeprom().Macros().Count(); ++i) {
        const TMacroActionList &m = *Eeprom().Macros().GetMacro(i);
        if (!m.StartInitiators.IsEmpty()) {
            unitMacroFound = true;
            EXPECT_EQ(m.GetAction(0).DelayMinutes(), 0) << "the unit's own run is not delayed";
        }
    }
    EXPECT_TRUE(unitMacroFound);
}

TEST_F(EepromTest, InactiveDevicesAndUnstorableMacrosStayOutOfTheImage)
{
    TFakeDevice &off = house.Add('A', 1, 1, QStringLiteral("Off"));
    off.Active = false;
    AddTimer(off, true, 8, 0);
    TFakeDevice &unit = house.Add('B', 1, UnitTypeMacro, QStringLiteral("All on"));
    unit.OnMacro.Add(TMacroAction('B', 2, TX10Function::AllUnitsOn, TExtendedCode::PresetDimLevel, 0,
                                  TDimDuration::Seconds3_7, false, 0));
    house.Add('B', 2, 1, QStringLiteral("B2"));
    AddTimer(unit, true, 9, 0);
    Eeprom().BuildImage(false);
    EXPECT_EQ(Eeprom().ImageSize(), 6);
    EXPECT_EQ(AsBytes(Eeprom().NewImage()), EmptyInterfaceImage());
}

TEST_F(EepromTest, ShortImageFileLoadsAsZeros)
{
    QDir().mkpath(QFileInfo(TEeprom::ImageFileName()).path());
    QFile file(TEeprom::ImageFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, '\x11'));
    file.close();
    EXPECT_EQ(AsBytes(Eeprom().StoredImage()), QByteArray(InterfaceMemorySize, '\0'));
}

TEST_F(EepromTest, SavedFileIsTheImageHandedOutEvenAfterARebuild)
{
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    AddTimer(lamp, true, 8, 0);
    const QByteArray written = Eeprom().BuildImage();
    AddTimer(lamp, false, 20, 0);
    Eeprom().CheckSync(); // the main thread rebuilds while the download runs
    ASSERT_NE(AsBytes(Eeprom().NewImage()), written);
    ASSERT_TRUE(Eeprom().SaveToFile());
    EXPECT_EQ(ReadFile(TEeprom::ImageFileName()), written);
    EXPECT_EQ(AsBytes(Eeprom().StoredImage()), written);
}

// A disk that fills up while the image is saved: the saving fails, and the image saved before
// stays whole (a short file would stand for an image the controller never got).
TEST_F(EepromTest, AFullDiskKeepsTheImageSavedBefore)
{
    const auto files = [] {
        return QDir(QFileInfo(TEeprom::ImageFileName()).path()).entryList(QDir::Files | QDir::Hidden);
    };
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    AddTimer(lamp, true, 8, 0);
    const QByteArray saved = Eeprom().BuildImage();
    ASSERT_TRUE(Eeprom().SaveToFile());
    const QStringList before = files();
    AddTimer(lamp, false, 20, 0);
    ASSERT_NE(Eeprom().BuildImage(), saved);
    {
        test::TFullDisk full;
        EXPECT_FALSE(Eeprom().SaveToFile());
    }
    EXPECT_EQ(ReadFile(TEeprom::ImageFileName()), saved);
    EXPECT_EQ(files(), before);
}

TEST_F(EepromTest, DeletedImageFileMeansOutOfSync)
{
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    AddTimer(lamp, true, 8, 0);
    Eeprom().BuildImage();
    ASSERT_TRUE(Eeprom().SaveToFile());
    Eeprom().CheckSync();
    ASSERT_TRUE(Eeprom().InSync());
    Eeprom().DeleteImageFile(); // a download starts and then fails
    EXPECT_FALSE(Eeprom().InSync());
    EXPECT_FALSE(QFile::exists(TEeprom::ImageFileName()));
    Eeprom().CheckSync();
    EXPECT_FALSE(Eeprom().InSync());
}

TEST_F(EepromTest, FindMacroByAddressGivesTheMacroHoldingTheGroup)
{
    UseZone("UTC");
    TFakeDevice &unit = house.Add('B', 1, UnitTypeMacro, QStringLiteral("Scene"));
    house.Add('A', 1, 1, QStringLiteral("A1"));
    TMacroAction on('A', 1, TX10Function::On, TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                    false, 0);
    unit.OnMacro.Add(on);
    on.SetDelayMinutes(5);
    on.Function = TX10Function::Off;
    unit.OnMacro.Add(on);
    Eeprom().BuildImage(false);
    ASSERT_EQ(Eeprom().Macros().Count(), 1);
    const int address = Eeprom().Macros().GetMacro(0)->ImageAddress;
    EXPECT_FALSE(Eeprom().FindMacroByAddress(address - 1));
    std::optional<TStoredMacro> found = Eeprom().FindMacroByAddress(address + 5);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Name, QStringLiteral("Scene"));
    ASSERT_EQ(found->StartInitiators.size(), 1u);
    EXPECT_EQ(found->StartInitiators[0], (TX10Address{'B', 1}));
    // The second group (after the delay) starts 2 + 3 bytes after the macro.
    found->ApplyGroupLocally(QStringLiteral("PLC"));
    const QStringList calls = host.controller.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("L A 1 Off"))) << calls[0].toStdString();
}

// A small known house: its image and dump stay as they are unless the format changes.
TEST_F(EepromTest, GoldenImageAndDump)
{
    UseZone("UTC");
    QLocale::setDefault(QLocale::c());
    TFakeDevice &lamp = house.Add('A', 1, 7, QStringLiteral("Lamp"));
    TFakeDevice &unit = house.Add('B', 1, UnitTypeMacro, QStringLiteral("Scene"));
    house.Add('A', 2, 1, QStringLiteral("Fan"));
    TX10Timer &t = AddTimer(lamp, true, 6, 30);
    t.Off->TimeSetting = TTimeSetting::Time;
    t.Off->Time = EncodeTime(22, 15);
    t.Days = 0x3E;
    TMacroAction step('A', 2, TX10Function::On, TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7,
                      false, 0);
    unit.OnMacro.Add(step);
    step.Function = TX10Function::Off;
    step.SetDelayMinutes(10);
    unit.OnMacro.Add(step);
    unit.OnMacro.OffIsOn = true;
    Eeprom().BuildImage();
    ASSERT_TRUE(Eeprom().SaveToFile());
    Eeprom().LogContents();
    const QString data = qEnvironmentVariable("LUMIDOR_TEST_DATA");
    const QByteArray golden = ReadFile(data + QStringLiteral("/eeprom/golden_eeprom.bin"));
    const QByteArray dump = ReadFile(data + QStringLiteral("/eeprom/golden_eeprom_decoded.txt"));
    if (qEnvironmentVariableIsSet("LUMIDOR_WRITE_GOLDEN")) {
        QFile::copy(TEeprom::ImageFileName(), data + QStringLiteral("/eeprom/golden_eeprom.bin"));
        QFile::copy(TEeprom::DecodedFileName(), data + QStringLiteral("/eeprom/golden_eeprom_decoded.txt"));
    }
    EXPECT_EQ(ReadFile(TEeprom::ImageFileName()).toHex(' ').toStdString(), golden.toHex(' ').toStdString());
    // The dump's dates and times follow the system locale: compare it where the golden one was made.
    const QByteArray decoded = ReadFile(TEeprom::DecodedFileName());
    EXPECT_TRUE(decoded.contains("On Address: "));
    EXPECT_TRUE(decoded.contains("Macro initiator (Start, Macro)\r\nB1 Address: "));
    if (QLocale::system().name() == QLatin1String("C") ||
        QLocale::system().name() == QLatin1String("en_US")) {
        EXPECT_EQ(decoded.toStdString(), dump.toStdString());
    }
}

// The download through the controller driver against the simulator: the 64 blocks the
// controller receives are "Eeprom.bin".
TEST_F(EepromTest, DownloadWritesTheSavedImageIntoTheController)
{
    UseZone("UTC");
    TFakeDevice &lamp = house.Add('A', 1, 1, QStringLiteral("Lamp"));
    AddTimer(lamp, true, 7, 15);
    AddTimer(lamp, false, 23, 0);
    Eeprom();
    TDriverBench<TX10_CM11A> b(sim::Model::CM11A);
    ASSERT_TRUE(b.ok);
    b.driver->SetInterfaceMemory(eeprom);
    b.driver->DownloadInterface();
    const QByteArray saved = ReadFile(TEeprom::ImageFileName());
    ASSERT_EQ(saved.size(), InterfaceMemorySize);
    const auto memory = b.simulator.Memory();
    ASSERT_EQ(int(memory.size()), InterfaceMemorySize);
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), saved.begin(),
                           [](uint8_t m, char s) { return m == static_cast<uint8_t>(s); }));
    EXPECT_EQ(saved[1], char(9 + 3)); // the On and the Off edge share one record
    Eeprom().CheckSync();
    EXPECT_TRUE(Eeprom().InSync());
}

} // namespace
