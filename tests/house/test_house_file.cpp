/*
 * Checks how house documents are read and written: line-based text in Windows-1252, in which an
 * optional version line comes first and counts say how many records follow. The fixture supplies a
 * house without rooms, a fixed clock and a picture on disk, and its Read and Write work on byte
 * arrays, so only the saving tests touch a document file. Documents are either stored samples or a
 * good device record with one line or its tail replaced. A failed load must leave the house as it
 * was, a failed save must leave the previous file as it was, and saved bytes must survive another
 * round trip.
 */
#include "house/house_file.h"

#include "comm/log.h"
#include "house_fixture.h"
#include "platform/clock.h"
#include "support/fake_clock.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

namespace lumidor {
namespace {

using test::HouseFixture;

QByteArray Fixture(const QString &name)
{
    QFile file(qEnvironmentVariable("LUMIDOR_TEST_DATA") + QStringLiteral("/house_file/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The house starts without rooms, in 2026 (a year without 29 February), with the document's
// picture in the data folder.
class HouseFileTest : public HouseFixture
{
protected:
    HouseFileTest()
    {
        // Reading moves timer dates into the current year, so the clock must be fixed before any
        // document is loaded.
        SetClock(&clock);
        // The base fixture starts with one room; without it, the room count shows exactly what a
        // document brought in.
        house.RemoveRoom(0);
        QDir(dataDir.path()).mkpath(QStringLiteral("Images"));
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(dataDir.filePath(QStringLiteral("Images/A1_On.bmp")), "BMP");
    }
    // The clock is a member and is destroyed after this body, so the global pointer to it has to
    // be reset here.
    ~HouseFileTest() override { SetClock(nullptr); }

    THouseFileResult Read(const QByteArray &document) { return ReadHouseDocument(house, document); }
    QByteArray Write()
    {
        // A failed write marks the test as failed but still returns what there is, so the
        // comparison that follows may fail too.
        QByteArray document;
        const THouseFileResult result = WriteHouseDocument(house, document);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        return document;
    }

    test::TFakeClock clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0))};
};

// ---- Versions ------------------------------------------------------------------------------------

// Every fixture holds the same house; each version adds the lines its table row names.
TEST_F(HouseFileTest, EveryVersionLoadsWithWhatItHoldsAndDefaultsForTheRest)
{
    for (int v = 0; v <= 7; ++v) {
        SCOPED_TRACE(v);
        // All samples use the same addresses, so the previous version's devices have to go first.
        house.ClearRooms();
        const THouseFileResult result = Read(Fixture(QStringLiteral("version%1.x10").arg(v)));
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(result.Version, v);
        ASSERT_EQ(house.RoomCount(), 2);
        EXPECT_EQ(house.Room(0)->Name(), QStringLiteral("Kitchen"));
        EXPECT_EQ(house.Room(1)->Name(), QStringLiteral("Hall"));
        ASSERT_EQ(house.Room(0)->Count(), 1);
        ASSERT_EQ(house.Room(1)->Count(), 2);

        const TDevice &lamp = *house.Room(0)->GetDevice(0);
        EXPECT_EQ(lamp.Caption(), QStringLiteral("Lamp \u00e9\u20ac"));
        EXPECT_EQ(lamp.House, 'A');
        EXPECT_EQ(lamp.Unit, 1);
        // Type 11 is the LW12, the lamp type used for most devices in these tests.
        EXPECT_EQ(lamp.DeviceType, 11);
        EXPECT_EQ(lamp.OptionalFunctions,
                  (TFunctionSet{TX10Function::AllUnitsOff, TX10Function::AllLightsOff}));
        EXPECT_EQ(lamp.OnMacro->Name, lamp.Caption());
        // Version 1: pictures and the timer limits.
        EXPECT_EQ(lamp.OnImage.FileName, v >= 1 ? QStringLiteral("Images\\A1_On.bmp") : QString());
        // The document names the picture with a backslash while the file was stored under a normal
        // path, so an image that is not null shows that the separator was translated.
        EXPECT_EQ(lamp.OnImage.Image.isNull(), v < 1);
        // Version 6: the device's and the action's dim duration; version 7: the active flag.
        EXPECT_EQ(lamp.DimDuration, v >= 6 ? TDimDuration::Minute1 : TDimDuration::Seconds3_7);
        // The version 7 sample has the flag off. Older versions lack the line and must fall back
        // to active, or the devices of old documents would stop taking part.
        EXPECT_EQ(lamp.Active, v < 7);

        ASSERT_EQ(lamp.Timers->Count(), 1);
        const TX10Timer &timer = *lamp.Timers->GetTimer(0);
        // 29 February moved into 2026.
        EXPECT_EQ(ToQDate(timer.FromDate), QDate(2026, 2, 28));
        EXPECT_EQ(ToQDate(timer.ToDate), QDate(2026, 12, 31));
        EXPECT_EQ(timer.On->TimeSetting, TTimeSetting::Time);
        EXPECT_EQ(timer.Off->TimeSetting, TTimeSetting::Dusk);
        EXPECT_EQ(ToQTime(timer.On->Time), QTime(6, 30));
        EXPECT_EQ(ToQTime(timer.Off->Delay), QTime(0, 15));
        EXPECT_EQ(timer.Off->DelayDirection, DelayAfter);
        EXPECT_TRUE(timer.BrightenFirst);
        EXPECT_EQ(timer.DimLevel, -40);
        // 62 is 0b0111110, the weekdays.
        EXPECT_EQ(timer.Days, 62);
        EXPECT_TRUE(timer.On->Multiple);
        EXPECT_TRUE(timer.Off->Security);
        // Version 3: Relative and the edges' store flags (new timers store both edges).
        EXPECT_EQ(timer.Relative, v >= 3);
        // The sample stores false where a new timer has true, so a reader that skipped the line
        // would be noticed.
        EXPECT_EQ(timer.On->StoreInInterface, v < 3);
        EXPECT_TRUE(timer.Off->StoreInInterface);
        if (v >= 1) {
            // Written 06:15:30 and 22:30:00 (version 7 already normalised): seconds 0 and 59.
            EXPECT_EQ(ToQTime(timer.On->NotEarlierThan), QTime(6, 15, 0));
            EXPECT_EQ(ToQTime(timer.On->NotLaterThan), QTime(22, 30, 59));
            EXPECT_EQ(ToQTime(timer.Off->NotEarlierThan), QTime(7, 0, 0));
        } else {
            // Without stored limits the whole day is allowed, up to the last second.
            EXPECT_EQ(ToQTime(timer.On->NotEarlierThan), QTime(0, 0));
            EXPECT_EQ(ToQTime(timer.On->NotLaterThan), QTime(23, 59, 59));
        }

        const TMacroActionList &on = *lamp.OnMacro;
        ASSERT_EQ(on.Count(), 2);
        // Version 4: the macro's store flag; version 5: direct trigger.
        EXPECT_EQ(on.StoreInInterface, v < 4);
        EXPECT_EQ(on.DirectMacroTrigger, v >= 5);
        const TMacroAction &first = on.GetAction(0);
        EXPECT_EQ(first.House, 'B');
        EXPECT_EQ(first.Units, TUnitSet{2});
        EXPECT_TRUE(first.BrightenFirst);
        // Version 2: extended codes have their own line.
        EXPECT_EQ(first.Function, v >= 2 ? TX10Function::ExtendedCode : TX10Function::On);
        EXPECT_EQ(first.ExtCode, v >= 2 ? TExtendedCode::AllUnitsOnExtended : TExtendedCode::PresetDimLevel);
        EXPECT_EQ(first.DimDuration, v >= 6 ? TDimDuration::Minutes5 : TDimDuration::Seconds3_7);
        // Before version 2 a preset dim was function 10.
        const TMacroAction &second = on.GetAction(1);
        // Whatever the version, this action must come out as the same preset dim: 50 percent after
        // 5 minutes.
        EXPECT_EQ(second.Function, TX10Function::ExtendedCode);
        EXPECT_EQ(second.ExtCode, TExtendedCode::PresetDimLevel);
        EXPECT_EQ(second.Dims, 50);
        EXPECT_FALSE(second.BrightenFirst);
        EXPECT_EQ(second.DelayMinutes(), 5);
        EXPECT_TRUE(lamp.OffMacro->OffIsOn);
        EXPECT_EQ(lamp.OffMacro->StoreInInterface, true);

        const TDevice &scene = *house.Room(1)->GetDevice(0);
        EXPECT_TRUE(scene.IsMacroUnit());
        EXPECT_EQ(scene.House, 'B');
        EXPECT_EQ(house.Room(1)->GetDevice(1)->Caption(), QStringLiteral("Fan"));
        // The registry and the controller know every address read.
        EXPECT_TRUE(house.IsUsed('C', 3));
        EXPECT_EQ(controller.Cell('A', 1).Name, lamp.Caption());
    }
}

TEST_F(HouseFileTest, VersionSevenDocumentIsSavedByteForByte)
{
    const QByteArray original = Fixture(QStringLiteral("saved_v7.x10"));
    const THouseFileResult result = Read(original);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    // First in memory, then through a file, so a difference can be traced to the format or to the
    // saving. Even a changed blank, line end or number format would fail here.
    EXPECT_EQ(Write(), original);

    const QString path = dataDir.filePath(QStringLiteral("saved.x10"));
    ASSERT_TRUE(SaveHouseFile(house, path).Ok);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), original);
}

TEST_F(HouseFileTest, OlderVersionsAreWrittenBackAsVersionSevenThatReadsTheSame)
{
    ASSERT_TRUE(Read(Fixture(QStringLiteral("version2.x10"))).Ok);
    const QByteArray once = Write();
    // Saving always uses the newest version: the header, the count of two rooms, then the first
    // room's name.
    EXPECT_TRUE(once.startsWith("Version: 7\r\n2\r\nKitchen\r\n"));
    house.ClearRooms();
    ASSERT_TRUE(Read(once).Ok);
    // Comparing the second output with the first covers every stored value at once: anything lost
    // or altered in reading back would change the bytes.
    EXPECT_EQ(Write(), once);
}

// ---- Failures and tolerated oddities ---------------------------------------------------------------

// A version-7 document of one room with one LW12 device at A1 whose lines can be swapped out.
QByteArray Document(const QList<QByteArray> &deviceLines,
                    const QByteArray &tail = "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n")
{
    QByteArray result = "Version: 7\r\n1\r\nRoom\r\n1\r\n";
    for (const QByteArray &line : deviceLines)
        result += line + "\r\n";
    return result + tail;
}
const QList<QByteArray> GoodDevice = {"11",           "Lamp", "A", "1", "0", "", "", "1", "Begin functions",
                                      "End functions"};
QList<QByteArray> With(int index, const QByteArray &line)
{
    QList<QByteArray> lines = GoodDevice;
    lines[index] = line;
    return lines;
}

struct TBadDocument
{
    // Doubles as the trace label, so a failure in the table names its case.
    const char *Name;
    QByteArray Document;
    const char *Error;
};

TEST_F(HouseFileTest, BrokenDocumentsFailWithTheirLineAndLeaveTheHouseAsItWas)
{
    const QByteArray timer =
        "1\r\n 4.6000E+0004\r\n 4.6000E+0004\r\n1\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
    // Line numbers count from 1 and name the line that could not be used, or the first missing
    // one. A document without a version line counts as version 0 and starts with its room count,
    // hence the complaint about "Kitchen". The huge counts must fail at the first missing line, so
    // space must never be set aside on the strength of a count.
    const TBadDocument cases[] = {
        {"empty", "", "Line 1: the file ends in the middle of a record."},
        {"version above 255", "Version: 256\r\n0\r\n", "Line 1: \"256\" is no file version."},
        {"no room count", "Kitchen\r\n", "Line 1: \"Kitchen\" is no room count."},
        {"rooms promised, none there", "Version: 7\r\n2000000000\r\n",
         "Line 3: the file ends in the middle of a record."},
        {"devices promised, none there", "Version: 7\r\n1\r\nRoom\r\n2147483647\r\n",
         "Line 5: the file ends in the middle of a record."},
        {"unit type 64", Document(With(0, "64")), "Line 5: the unit type 64 is outside 0 to 63."},
        {"house letter Q", Document(With(2, "Q")),
         "Line 7: the house letter of \"Lamp\" is not \"A\" to \"P\"."},
        {"unit code 17", Document(With(3, "17")), "Line 8: the unit code 17 is outside 1 to 16."},
        {"no Begin functions", Document(With(8, "Begin")), "Line 13: \"Begin functions\" was expected."},
        {"end of file in the function block", Document(GoodDevice.mid(0, 9), ""),
         "Line 14: the file ends in the middle of a record."},
        {"256 timers", Document(GoodDevice, "256\r\n"), "Line 15: the timer count 256 is outside 0 to 255."},
        {"timer date not a number", Document(GoodDevice, "1\r\nsoon\r\n"),
         "Line 16: \"soon\" is not a date or time."},
        {"timer date infinite", Document(GoodDevice, "1\r\ninf\r\n"),
         "Line 16: \"inf\" is not a date or time."},
        {"timer ends early", Document(GoodDevice, timer),
         "Line 28: the file ends in the middle of a record."},
        {"negative action count", Document(GoodDevice, "0\r\n-1\r\n"),
         "Line 16: the action count -1 is outside 0 to 255."},
        {"dims above 100", Document(GoodDevice, "0\r\n1\r\n0\r\n1\r\n0\r\nB\r\n2\r\n2\r\n0\r\n101\r\n"),
         "Line 24: the dim value 101 is outside 0 to 100."},
        {"brighten-first no Boolean",
         Document(GoodDevice, "0\r\n1\r\n0\r\n1\r\n0\r\nB\r\n2\r\n2\r\n0\r\n1\r\n0\r\nmaybe\r\n"),
         "Line 26: \"maybe\" is not a Boolean."},
        {"integer with letters", Document(With(3, "1x")), "Line 8: \"1x\" is not an integer."},
    };
    for (const TBadDocument &c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case starts with one marked room, so a partly loaded or emptied house would show.
        house.ClearRooms();
        house.AddRoom(QStringLiteral("Before"));
        const THouseFileResult result = Read(c.Document);
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Error.toStdString(), c.Error);
        ASSERT_EQ(house.RoomCount(), 1);
        EXPECT_EQ(house.Room(0)->Name(), QStringLiteral("Before"));
        EXPECT_EQ(house.Room(0)->Count(), 0);
        // Several of these documents fail only after A1 has been read in full; that address must
        // not stay registered.
        EXPECT_FALSE(house.IsUsed('A', 1));
    }
}

// A TM13 answers on unit 1 only, yet a house-code change can leave one on another unit (B2 when
// B1 was taken): such a document opens with the device where it was stored.
TEST_F(HouseFileTest, UnitCodeTheTypeDoesNotAllowIsKeptWhereTheDocumentHasIt)
{
    const THouseFileResult result =
        Read(Document({"15", "Transceiver", "B", "2", "0", "", "", "1", "Begin functions", "End functions"}));
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    ASSERT_EQ(house.RoomCount(), 1);
    ASSERT_EQ(house.Room(0)->Count(), 1);
    TDevice *device = house.Room(0)->GetDevice(0);
    EXPECT_EQ(device->DeviceType, 15);
    EXPECT_EQ(device->House, 'B');
    EXPECT_EQ(device->Unit, 2);
    // The registry takes the stored unit even though the type does not list it, or B2 would be
    // offered as free.
    EXPECT_TRUE(house.IsUsed('B', 2));
    EXPECT_EQ(house.FindDevice('B', 2), device);
    // The panel: its own unit among the choices with the free allowed one, the unit combo fixed
    // as for every type of one unit code.
    EXPECT_EQ(device->UnitCodeChoices(), (QList<TUnitCode>{1, 2}));
    EXPECT_FALSE(device->Controls().UnitComboEnabled);
    // Saved back at the same address.
    EXPECT_TRUE(Write().contains("Transceiver\r\nB\r\n2\r\n"));
}

TEST_F(HouseFileTest, TwoDevicesOnOneAddressFailTheDocument)
{
    QByteArray document = Fixture(QStringLiteral("version7.x10"));
    // Puts the second device on the lamp's address and leaves the number of lines as it was.
    document.replace("Scene\r\nB\r\n2\r\n", "Scene\r\nA\r\n1\r\n");
    const THouseFileResult result = Read(document);
    EXPECT_FALSE(result.Ok);
    // Only the end is compared, because the line number in front depends on the sample.
    EXPECT_TRUE(result.Error.endsWith(QStringLiteral("the address A1 of \"Scene\" is already used.")))
        << result.Error.toStdString();
    // The lamp had been read correctly by then, yet nothing of the document may stay.
    EXPECT_EQ(house.RoomCount(), 0);
}

TEST_F(HouseFileTest, EveryTruncationOfADocumentFails)
{
    const QByteArray whole = Fixture(QStringLiteral("saved_v7.x10"));
    // Cutting only the last line end still holds every value.
    for (qsizetype n = 0; n < whole.size() - 2; ++n) {
        SCOPED_TRACE(n);
        const THouseFileResult result = Read(whole.left(n));
        ASSERT_FALSE(result.Ok);
        EXPECT_FALSE(result.Error.isEmpty());
        // After a cut at a line end, the next line is missing altogether, so the message is known.
        // A cut inside a line can leave a shortened value that fails in a different way, so only
        // some message is required there. The check for n > 0 keeps the index from becoming -1.
        if (n > 0 && whole.at(n - 1) == '\n') {
            EXPECT_TRUE(result.Error.endsWith(QStringLiteral("the file ends in the middle of a record.")))
                << result.Error.toStdString();
        }
        EXPECT_EQ(house.RoomCount(), 0);
    }
}

struct TGoodDocument
{
    const char *Name;
    QByteArray Document;
};

TEST_F(HouseFileTest, ToleratedOdditiesLoad)
{
    // Replacing every line end must not matter to the reader, which accepts both kinds.
    QByteArray lfOnly = Fixture(QStringLiteral("version7.x10"));
    lfOnly.replace("\r\n", "\n");
    // A tail with one action in the first macro; %1 stands in for the brighten-first line. Each
    // case replaces it in its own copy, since replace changes the array in place.
    const QByteArray action =
        "0\r\n1\r\n0\r\n1\r\n0\r\nB\r\n2\r\n2\r\n0\r\n0\r\n0\r\n%1\r\n 0\r\n0\r\n0\r\n0\r\n0\r\n";
    // A number may follow blank lines and may have text behind it after a blank, whereas "1x"
    // above is an error because nothing separates the two. In the function block, lines that are
    // no number or name no selectable function are passed over instead of failing the load.
    const TGoodDocument cases[] = {
        {"line feeds alone", lfOnly},
        {"numbers after blank lines, with blanks and words behind them",
         Document(With(3, "\r\n\t 1   the unit"))},
        {"functions the type cannot choose and lines that are no number",
         Document({"11", "Lamp", "A", "1", "0", "", "", "1", "Begin functions", "abc", "12", "99", " 6 ", "0",
                   "End functions"})},
        {"brighten-first in lower case", Document(GoodDevice, QByteArray(action).replace("%1", "true"))},
        {"brighten-first as a number", Document(GoodDevice, QByteArray(action).replace("%1", "1"))},
        {"brighten-first in mixed case", Document(GoodDevice, QByteArray(action).replace("%1", "FaLsE"))},
        {"date-time without exponent",
         Document(GoodDevice, "1\r\n46000.5\r\n46001\r\n0\r\n0\r\n0."
                              "25\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1\r\n1"
                              "\r\n0\r\n0.999\r\n0\r\n0.999\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n")},
        {"lines after the last room", Fixture(QStringLiteral("version7.x10")) + "left over\r\n"},
    };
    for (const TGoodDocument &c : cases) {
        SCOPED_TRACE(c.Name);
        house.ClearRooms();
        const THouseFileResult result = Read(c.Document);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_TRUE(result.Error.isEmpty());
    }
    // The selectable functions 0 and 6 were kept, 12 and 99 dropped.
    house.ClearRooms();
    // Refers to the function block case by its position, so a case added ahead of it would need a
    // new index.
    ASSERT_TRUE(Read(cases[2].Document).Ok);
    EXPECT_EQ(house.Room(0)->GetDevice(0)->OptionalFunctions,
              (TFunctionSet{TX10Function::AllUnitsOff, TX10Function::AllLightsOff}));
}

TEST_F(HouseFileTest, NoRoomsGiveOneEmptyRoomAndTheVersionIsLogged)
{
    // Empties the log first, so that the version line found below can only come from this load.
    TakePendingLogLines();
    const THouseFileResult result = Read("Version: 7\r\n0\r\n");
    ASSERT_TRUE(result.Ok);
    // The document asks for no rooms, but the house must always have one to put devices in.
    EXPECT_EQ(house.RoomCount(), 1);
    bool logged = false;
    for (const QString &line : PendingLogLines())
        logged = logged || line.endsWith(QStringLiteral("File version: 7"));
    EXPECT_TRUE(logged);
}

// ---- Saving ---------------------------------------------------------------------------------------

TEST_F(HouseFileTest, ListsTooLongForTheFormatFailTheSaveBeforeTheDiskIsTouched)
{
    const QString path = dataDir.filePath(QStringLiteral("house.x10"));
    room = house.AddRoom(QStringLiteral("Kitchen"));
    TDevice *lamp = AddAt(11, 'A', 1);
    ASSERT_TRUE(SaveHouseFile(house, path).Ok);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Kept to show afterwards that the refused saves did not touch the file.
    const QByteArray before = file.readAll();
    file.close();

    // One more than the 255 that a list may hold.
    for (int i = 0; i < 256; ++i)
        lamp->Timers->AddNew();
    THouseFileResult result = SaveHouseFile(house, path);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Error,
              QStringLiteral("The device \"LW12\" (A1) has 256 timers; a document holds at most 255."))
        << result.Error.toStdString();
    // Leaves 255 timers, the largest number that still fits, so the next refusal can only be due
    // to the actions.
    lamp->Timers->Delete(0);
    for (int i = 0; i < 256; ++i)
        lamp->OffMacro->Add(TMacroAction('B', 2, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                         TDimDuration::Seconds3_7, false, 0));
    result = SaveHouseFile(house, path);
    EXPECT_FALSE(result.Ok);
    // The limit holds for each macro, and here it is the Off macro that exceeds it.
    EXPECT_TRUE(result.Error.contains(QStringLiteral("256 actions"))) << result.Error.toStdString();

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(HouseFileTest, AFailedWriteLeavesThePreviousDocument)
{
    room = house.AddRoom(QStringLiteral("Kitchen"));
    // A name that is a folder cannot be replaced either.
    const THouseFileResult onFolder = SaveHouseFile(house, dataDir.path());
    // The message starts with the path, so the user can see which file could not be written.
    EXPECT_FALSE(onFolder.Ok);
    EXPECT_TRUE(onFolder.Error.startsWith(dataDir.path())) << onFolder.Error.toStdString();
    const QString path = dataDir.filePath(QStringLiteral("house.x10"));
    ASSERT_TRUE(SaveHouseFile(house, path).Ok);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    // The next document outgrows the file-size limit: the disk takes only part of it, as a full
    // disk would (a limit holds for root too, where a read-only folder would not).
    for (int unit = 1; unit <= 16; ++unit)
        AddAt(11, 'B', TUnitCode(unit))->SetCaption(QStringLiteral("Lamp ") + QString(200, QLatin1Char('x')));
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. While it is
    // ignored, the write call returns an error instead, and that is what the save has to handle.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit oldLimit = {};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Leaves 64 bytes more than the previous document needs, while the sixteen captions alone take
    // 16 x 205 = 3280 bytes. Only the soft limit is lowered, so it can be raised again without
    // special rights.
    limit.rlim_cur = rlim_t(before.size() + 64);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const THouseFileResult result = SaveHouseFile(house, path);
    // The limit holds for the whole process and would also cut off other output, so it is lifted
    // before any result is checked. The signal is restored after it, so that no write can meet the
    // limit with the default action in place.
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.startsWith(path)) << result.Error.toStdString();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The old document must be complete, so the new one cannot have been written over it directly.
    EXPECT_EQ(saved.readAll(), before);
}

TEST_F(HouseFileTest, NamesNeverCarryControlCharactersIntoTheDocument)
{
    room = house.AddRoom(QStringLiteral("Kit\r\nchen"));
    TDevice *lamp = AddAt(11, 'A', 1);
    lamp->SetCaption(QStringLiteral("La\nmp\t1"));
    AddAt(1, 'B', 2)->SetCaption(QStringLiteral("Fan"));
    // Stripped when entered ...
    EXPECT_EQ(lamp->Caption(), QStringLiteral("Lamp1"));
    EXPECT_EQ(room->Name(), QStringLiteral("Kitchen"));
    // U+2028 separates lines but is no control character, so it stays in the name while the line
    // feed goes.
    room->SetName(QStringLiteral("Kit\u2028\nchen"));
    EXPECT_EQ(room->Name(), QStringLiteral("Kit\u2028chen"));
    // ... and when written.
    const QByteArray document = Write();
    // U+2028 has no Windows-1252 byte.
    EXPECT_TRUE(document.contains("\r\nKit?chen\r\n2\r\n"));
    EXPECT_TRUE(document.contains("\r\nLamp1\r\nA\r\n"));
    house.ClearRooms();
    // A line end inside a name would shift every later line, so finding both devices with the
    // right captions shows that the records stayed in step.
    ASSERT_TRUE(Read(document).Ok);
    ASSERT_EQ(house.Room(0)->Count(), 2);
    EXPECT_EQ(house.Room(0)->GetDevice(1)->Caption(), QStringLiteral("Fan"));
}

// ---- Encoding and values ----------------------------------------------------------------------------

TEST(HouseFileEncodingTest, Windows1252BothWays)
{
    // The euro sign becomes 0x80 and the trade mark sign 0x99. Characters without a byte turn into
    // one question mark each, also the last one, which takes two UTF-16 units.
    EXPECT_EQ(EncodeWindows1252(u"Caf\u00e9 \u20ac\u2122 \u6f22\U0001F600"),
              QByteArray("Caf\xe9 \x80\x99 ??"));
    // All 256 values must survive, including the few bytes to which Windows-1252 assigns no
    // character; otherwise loading and saving would alter a document.
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, char(b));
        EXPECT_EQ(EncodeWindows1252(DecodeWindows1252(byte)), byte) << b;
    }
    EXPECT_EQ(DecodeWindows1252("\x9f\x8a"), QStringLiteral("\u0178\u0160"));
    // Covers both control ranges: those below the blank, and DEL with the ones just above it such
    // as U+0085. The characters are dropped, not replaced by blanks.
    EXPECT_EQ(StripControlCharacters(QStringLiteral("a\r\nb\tc\x7f\u0085d")), QStringLiteral("abcd"));
}

TEST(HouseFileEncodingTest, DateTimesTakeTwentyThreeCharacters)
{
    const struct
    {
        // Days, with the time as a fraction: 0.375 is 9:00 and 1.0 / 1440 is one minute.
        TDateTime Value;
        const char *Text;
    } cases[] = {
        {0.375, " 3.75000000000000E-0001"},      {41275, " 4.12750000000000E+0004"},
        {0, " 0.00000000000000E+0000"},          {-1.5, "-1.50000000000000E+0000"},
        {1.0 / 1440, " 6.94444444444444E-0004"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FormatFileDateTime(c.Value), QByteArray(c.Text));
        // A blank or minus, one digit, the point, 14 decimals, the E, its sign and four digits: 1
        // + 1 + 1 + 14 + 1 + 1 + 4 = 23. The width must not depend on the value, or saved
        // documents would no longer match byte for byte.
        EXPECT_EQ(FormatFileDateTime(c.Value).size(), 23);
    }
}

} // namespace
} // namespace lumidor
