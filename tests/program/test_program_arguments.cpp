// The program's arguments: the mode words, the list as the process gets it, the log text, the
// document test and every form of X10 command, read and planned against a table of accepted
// functions.

#include "program/program_arguments.h"
#include "program/program_mode.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

// Labels a failing row. The bars keep an empty argument visible: "A", "" and "On" give [A||On].
QString Show(const QStringList &list)
{
    return QLatin1Char('[') + list.join(QStringLiteral("|")) + QLatin1Char(']');
}

// The mode is decided by the first argument, compared exactly. "update" in second place, after
// "A", leaves the mode Ordinary, and so does "Update" with a capital.
TEST(CommandLine, ModeWordsAreComparedWithCase)
{
    struct Case
    {
        QStringList Arguments;
        TProgramMode Expected;
    };
    const Case cases[] = {
        {{}, TProgramMode::Ordinary},
        {{QStringLiteral("update"), QStringLiteral("/a/"), QStringLiteral("/b/")}, TProgramMode::Update},
        {{QStringLiteral("Update"), QStringLiteral("/a/"), QStringLiteral("/b/")}, TProgramMode::Ordinary},
        {{QStringLiteral("restarted")}, TProgramMode::Restarted},
        {{QStringLiteral("Restarted")}, TProgramMode::Ordinary},
        {{QStringLiteral("restart")}, TProgramMode::Ordinary},
        {{QStringLiteral("A"), QStringLiteral("update")}, TProgramMode::Ordinary},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgramMode(c.Arguments), c.Expected) << Show(c.Arguments).toStdString();
}

// The input still holds the program's name at index 0, which is dropped. The first empty argument
// ends the list and hides what follows it: "lumidor", "A", "", "On" gives just "A", and an empty
// argument directly after the name gives an empty list.
TEST(CommandLine, ProgramArgumentsEndAtTheFirstEmptyArgument)
{
    struct Case
    {
        QStringList Argv;
        QStringList Expected;
    };
    const Case cases[] = {
        {{QStringLiteral("lumidor")}, {}},
        {{QStringLiteral("lumidor"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")},
         {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")}},
        {{QStringLiteral("lumidor"), QStringLiteral("All lights off")}, {QStringLiteral("All lights off")}},
        {{QStringLiteral("lumidor"), QStringLiteral("A"), QString(), QStringLiteral("On")},
         {QStringLiteral("A")}},
        {{QStringLiteral("lumidor"), QString(), QStringLiteral("A")}, {}},
        // A folder keeps its trailing separator.
        {{QStringLiteral("lumidor"), QStringLiteral("update"), QStringLiteral("/tmp/new/"),
          QStringLiteral("/opt/l/")},
         {QStringLiteral("update"), QStringLiteral("/tmp/new/"), QStringLiteral("/opt/l/")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgramArguments(c.Argv), c.Expected) << Show(c.Argv).toStdString();
}

// A space, a comma, a quote or a line break makes an argument quoted, and a quote inside is
// doubled. A line break also becomes "?", so the text stays on one line in the log.
TEST(CommandLine, CommaTextQuotesWhatWouldBeAmbiguousAndHidesLineBreaks)
{
    struct Case
    {
        QStringList Arguments;
        QString Expected;
    };
    const Case cases[] = {
        {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On")}, QStringLiteral("A,1,On")},
        {{QStringLiteral("All lights off")}, QStringLiteral("\"All lights off\"")},
        {{QStringLiteral("a,b"), QStringLiteral("c")}, QStringLiteral("\"a,b\",c")},
        {{QStringLiteral("say \"hi\"")}, QStringLiteral("\"say \"\"hi\"\"\"")},
        {{QStringLiteral("x\ny")}, QStringLiteral("\"x?y\"")},
        {{QStringLiteral("/home/me/my house.x10"), QStringLiteral("On")},
         QStringLiteral("\"/home/me/my house.x10\",On")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CommaText(c.Arguments), c.Expected) << Show(c.Arguments).toStdString();
}

TEST(CommandLine, DocumentIsAnExistingFileEndingInLowerCaseX10)
{
    // The folder and its files are removed when this object goes out of scope, so it has to live
    // until the last check.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files stay empty: the test is about name and existence, not content. "house.x10" and
    // "HOUSE.X10" are two separate files only where the file system distinguishes case.
    for (const char *name : {"house.x10", "HOUSE.X10", "housex10", "my house.x10"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder with a fitting name, so that its row can fail only because it is not a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.x10")));
    // A working folder without the files. An absolute path must be found from here all the same, a
    // relative one must not.
    const QString elsewhere = QDir::rootPath();

    struct Case
    {
        QStringList Arguments;
        QString WorkingFolder;
        bool Expected;
    };
    const Case cases[] = {
        {{dir.filePath(QStringLiteral("house.x10"))}, elsewhere, true},
        {{QStringLiteral("house.x10"), QStringLiteral("On")}, dir.path(), true},
        {{QStringLiteral("./my house.x10")}, dir.path(), true},
        {{QStringLiteral("housex10")}, dir.path(), true},   // the dot is not needed
        {{QStringLiteral("HOUSE.X10")}, dir.path(), false}, // case counts
        {{QStringLiteral("house.x10")}, elsewhere, false},  // relative to the wrong folder
        {{QStringLiteral("missing.x10")}, dir.path(), false},
        {{QStringLiteral("folder.x10")}, dir.path(), false}, // a folder is no document
        {{}, dir.path(), false},
        {{QStringLiteral("A"), QStringLiteral("house.x10")}, dir.path(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HasDocumentParameter(c.Arguments, c.WorkingFolder), c.Expected)
            << Show(c.Arguments).toStdString() << " in " << c.WorkingFolder.toStdString();
    // The path is completed with the working folder and then simplified as text: "sub" was never
    // created, yet "sub/../house.x10" becomes "house.x10" in the working folder.
    EXPECT_EQ(DocumentParameterPath({QStringLiteral("sub/../house.x10")}, dir.path()),
              QDir::cleanPath(dir.filePath(QStringLiteral("house.x10"))));
}

// Devices by address with the functions they accept, and their dim durations.
struct FakeHouse
{
    // An address that is not entered gives an empty set, which accepts no function. This is how a
    // test says that there is no device.
    QHash<TX10Address, TFunctionSet> Functions;
    // Kept apart from Functions, so a device can exist without a dim duration of its own.
    QHash<TX10Address, TDimDuration> DimDurations;

    // The lambdas hold `this`, so the house must outlive the lookup. Calling it on a temporary
    // works only within the same full expression, as in the last check of the refusal test.
    TCommandLineLookup Lookup() const
    {
        TCommandLineLookup lookup;
        lookup.UnitFunctions = [this](THouseCode h, TUnitCode u) { return Functions.value({h, u}); };
        lookup.DeviceDimDuration = [this](THouseCode h, TUnitCode u) -> std::optional<TDimDuration> {
            // value() alone would return a default duration for an unknown address. The planner
            // has to be told that there is none, so that it can fall back on its own.
            if (!DimDurations.contains({h, u}))
                return std::nullopt;
            return DimDurations.value({h, u});
        };
        return lookup;
    }
};

// Takes each row through both stages, reading the words and then planning them. The form of the
// command chooses the operation: house and unit give a unit function, an added level or extended
// code makes it a device function, a house alone gives a global function, and neither gives a
// function of the active house.
TEST(CommandLine, EveryCommandFormQueuesTheOperationOfItsRow)
{
    using F = TX10Function;
    using E = TExtendedCode;
    using Op = TCommandLineOperation;
    FakeHouse house;
    const TFunctionSet lamp{F::On,           F::Off,         F::Dim,          F::Bright,     F::StatusRequest,
                            F::ExtendedCode, F::AllLightsOn, F::AllLightsOff, F::AllUnitsOff};
    house.Functions[{'A', 1}] = lamp;
    house.Functions[{'A', 2}] = lamp;
    house.Functions[{'B', 3}] = TFunctionSet{F::On, F::Off};
    // A house-wide command is planned with unit 1, and its acceptance is looked up there. "Open
    // all shutters" for C therefore needs a device at C1 that takes extended codes.
    house.Functions[{'C', 1}] = TFunctionSet{F::ExtendedCode};
    house.Functions[{'P', 16}] = TFunctionSet{F::StatusRequest, F::Play};
    // The one device with its own duration. The preset dim for A2 must carry Minute1, while the
    // same lamp type at A1 yields the default Seconds3_7.
    house.DimDurations[{'A', 2}] = TDimDuration::Minute1;

    // All fields are compared in each row, including those the command did not give. These must
    // hold the defaults: house A, unit 1, PresetDimLevel, level 0 and Seconds3_7.
    struct Case
    {
        QStringList Arguments;
        Op Operation;
        THouseCode House;
        TUnitCode Unit;
        F Function;
        E ExtCode;
        TDimLevel Level;
        TDimDuration Duration;
    };
    const QString L1 = QStringLiteral("1");
    // Giving a level counts, not its value: "Status request" with "0" is a device function
    // although 0 is also the default, while "Dim" without a level stays a unit function. Function
    // and code names ignore case, and "03" is read as unit 3.
    const Case cases[] = {
        {{QStringLiteral("B"), QStringLiteral("3"), QStringLiteral("On")},
         Op::UnitFunction,
         'B',
         3,
         F::On,
         E::PresetDimLevel,
         0,
         TDimDuration::Seconds3_7},
        {{QStringLiteral("B"), QStringLiteral("03"), QStringLiteral("off")},
         Op::UnitFunction,
         'B',
         3,
         F::Off,
         E::PresetDimLevel,
         0,
         TDimDuration::Seconds3_7},
        {{QStringLiteral("A"), L1, QStringLiteral("Dim"), QStringLiteral("40")},
         Op::DeviceFunction,
         'A',
         1,
         F::Dim,
         E::PresetDimLevel,
         40,
         TDimDuration::Seconds3_7},
        {{QStringLiteral("A"), L1, QStringLiteral("Dim")},
         Op::UnitFunction,
         'A',
         1,
         F::Dim,
         E::PresetDimLevel,
         0,
         TDimDuration::Seconds3_7},
        {{QStringLiteral("P"), QStringLiteral("16"), QStringLiteral("Status request"), QStringLiteral("0")},
         Op::DeviceFunction,
         'P',
         16,
         F::StatusRequest,
         E::PresetDimLevel,
         0,
         TDimDuration::Seconds3_7},
        {{QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("Extended code"),
          QStringLiteral("preset DIM level"), QStringLiteral("55")},
         Op::DeviceFunction,
         'A',
         2,
         F::ExtendedCode,
         E::PresetDimLevel,
         55,
         TDimDuration::Minute1},
        {{QStringLiteral("A"), L1, QStringLiteral("Extended code"), QStringLiteral("Open shutter")},
         Op::DeviceFunction,
         'A',
         1,
         F::ExtendedCode,
         E::OpenShutter,
         0,
         TDimDuration::Seconds3_7},
        {{QStringLiteral("C"), QStringLiteral("Extended code"), QStringLiteral("Open all shutters")},
         Op::GlobalFunction,
         'C',
         1,
         F::ExtendedCode,
         E::OpenAllShutters,
         0,
         TDimDuration::Seconds3_7},
        {{QStringLiteral("A"), QStringLiteral("All units off")},
         Op::GlobalFunction,
         'A',
         1,
         F::AllUnitsOff,
         E::PresetDimLevel,
         0,
         TDimDuration::Seconds3_7},
        {{QStringLiteral("All lights off")},
         Op::ActiveHouseFunction,
         'A',
         1,
         F::AllLightsOff,
         E::PresetDimLevel,
         0,
         TDimDuration::Seconds3_7},
        // The unit of a house-wide function without a house is read and ignored.
        {{QStringLiteral("2"), QStringLiteral("all lights on")},
         Op::ActiveHouseFunction,
         'A',
         2,
         F::AllLightsOn,
         E::PresetDimLevel,
         0,
         TDimDuration::Seconds3_7},
    };
    for (const Case &c : cases) {
        const TX10CommandWords words = ReadX10Command(c.Arguments, 0);
        // Checked apart from the plan, because a command with a reading error can still be
        // planned; a correct operation alone would not prove that the words were accepted.
        EXPECT_TRUE(words.Errors.isEmpty()) << Show(c.Arguments).toStdString() << ": "
                                            << words.Errors.join(QStringLiteral("; ")).toStdString();
        const TCommandLinePlan plan = PlanX10Command(words, house.Lookup());
        const std::string name = Show(c.Arguments).toStdString();
        EXPECT_TRUE(plan.Error.isEmpty()) << name << ": " << plan.Error.toStdString();
        EXPECT_EQ(plan.Operation, c.Operation) << name;
        EXPECT_EQ(plan.House, c.House) << name;
        EXPECT_EQ(plan.Unit, c.Unit) << name;
        EXPECT_EQ(plan.Function, c.Function) << name;
        EXPECT_EQ(plan.ExtCode, c.ExtCode) << name;
        EXPECT_EQ(plan.Level, c.Level) << name;
        EXPECT_EQ(plan.DimDuration, c.Duration) << name;
    }
}

// Problems come from two places: the reader reports bad words, the planner refuses commands that
// read well but cannot be sent. Both the first message and the resulting operation are checked.
TEST(CommandLine, BadWordsAndRefusedCommandsAreReportedAndQueueNothingWrong)
{
    using F = TX10Function;
    using Op = TCommandLineOperation;
    FakeHouse house;
    // A1 takes AllLightsOn, so the refusal of "All lights on" for A1 is due to the unit given and
    // not to the device. It lacks Bright, which gives the plain refusal by type.
    house.Functions[{'A', 1}] = TFunctionSet{F::On, F::Off, F::Dim, F::ExtendedCode, F::AllLightsOn};
    // A5 takes Off, so "5 Off" would succeed if the missing house were filled in with A. It has to
    // be refused for want of a house code.
    house.Functions[{'A', 5}] = TFunctionSet{F::On, F::Off};
    // The device is at unit 3 while "B Off" is looked up at unit 1, so the message names B1.
    house.Functions[{'B', 3}] = TFunctionSet{F::On, F::Off};

    struct Case
    {
        QStringList Arguments;
        Op Operation;
        QString Message; // the first reported problem, read or plan
    };
    // The shape of a word decides which message it gets. "b" is reported as a wrong house code but
    // "Q" as an unknown function; "17" and "0" are numbers out of range, whereas "+1" is not read
    // as a number at all and becomes an unknown function.
    const Case cases[] = {
        {{QStringLiteral("b"), QStringLiteral("3"), QStringLiteral("On")},
         Op::None,
         QStringLiteral("House code must be an upper-case letter A to P: \"b\"")},
        {{QStringLiteral("A"), QStringLiteral("17"), QStringLiteral("On")},
         Op::None,
         QStringLiteral("Unit must be a number from 1 to 16: \"17\"")},
        {{QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("On")},
         Op::None,
         QStringLiteral("Unit must be a number from 1 to 16: \"0\"")},
        {{QStringLiteral("Q"), QStringLiteral("1"), QStringLiteral("On")},
         Op::None,
         QStringLiteral("Unknown X10 function: \"Q\"")},
        // A letter whose low byte is an 'A' is no house code.
        {{QStringLiteral("\u0141"), QStringLiteral("1"), QStringLiteral("On")},
         Op::None,
         QStringLiteral("Unknown X10 function: \"\u0141\"")},
        {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("Onn")},
         Op::None,
         QStringLiteral("Unknown X10 function: \"Onn\"")},
        {{QStringLiteral("A"), QStringLiteral("+1"), QStringLiteral("On")},
         Op::None,
         QStringLiteral("Unknown X10 function: \"+1\"")},
        {{QStringLiteral("A")}, Op::None, QStringLiteral("No X10 function given")},
        {{QStringLiteral("5"), QStringLiteral("Off")},
         Op::None,
         QStringLiteral("\"Off\" needs a house code and a unit")},
        {{QStringLiteral("B"), QStringLiteral("Off")},
         Op::None,
         QStringLiteral("B1 does not accept the function \"Off\" "
                        "(no device there, or its type does not take it)")},
        {{QStringLiteral("B"), QStringLiteral("4"), QStringLiteral("On")},
         Op::None,
         QStringLiteral(
             "B4 does not accept the function \"On\" (no device there, or its type does not take it)")},
        {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("Bright")},
         Op::None,
         QStringLiteral(
             "A1 does not accept the function \"Bright\" (no device there, or its type does not take it)")},
        {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("Extended code")},
         Op::None,
         QStringLiteral("\"Extended code\" needs the name of an extended code")},
        {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("All lights on")},
         Op::None,
         QStringLiteral("\"All lights on\" cannot be sent to one unit; leave out the unit")},
        // Problems after the function are reported; the command still goes without them.
        {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("Dim"), QStringLiteral("140")},
         Op::UnitFunction,
         QStringLiteral("Level must be a number from 0 to 100: \"140\"")},
        {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On"), QStringLiteral("Open shutter")},
         Op::UnitFunction,
         QStringLiteral("An extended code goes only with the function \"Extended code\": \"Open shutter\"")},
        {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("On"), QStringLiteral("50"),
          QStringLiteral("x\ny")},
         Op::DeviceFunction,
         QStringLiteral("Argument ignored: \"x?y\"")},
    };
    for (const Case &c : cases) {
        const std::string name = Show(c.Arguments).toStdString();
        const TX10CommandWords words = ReadX10Command(c.Arguments, 0);
        const TCommandLinePlan plan = PlanX10Command(words, house.Lookup());
        // Reading errors come first and the plan's error last, so the message compared below is
        // the earliest problem found.
        QStringList messages = words.Errors;
        if (!plan.Error.isEmpty())
            messages.append(plan.Error);
        // Must stop the test here, since first() may not be called on an empty list.
        ASSERT_FALSE(messages.isEmpty()) << name;
        EXPECT_EQ(messages.first(), c.Message) << name;
        // A bad word after the function does not cancel the command. "Dim 140" is planned as if no
        // level had been given, a unit function, while "On 50" followed by a stray word keeps its
        // valid level and stays a device function.
        EXPECT_EQ(plan.Operation, c.Operation) << name;
    }
    // Without a device at A1 a house-wide function of the active house code goes nowhere.
    const TCommandLinePlan none =
        PlanX10Command(ReadX10Command({QStringLiteral("All lights off")}, 0), FakeHouse{}.Lookup());
    // The empty house accepts nothing at A1, the address that the same words were planned for in
    // the table of accepted commands.
    EXPECT_EQ(none.Operation, Op::None);
    EXPECT_FALSE(none.Error.isEmpty());
}

TEST(CommandLine, ReadingStartsPastTheDocument)
{
    const QStringList arguments{QStringLiteral("/h/house.x10"), QStringLiteral("C"), QStringLiteral("7"),
                                QStringLiteral("Off")};
    // The second argument is the index of the first word to read. Starting at 1 skips the path,
    // which would otherwise be taken for a command word.
    const TX10CommandWords words = ReadX10Command(arguments, 1);
    EXPECT_EQ(words.House, std::optional<THouseCode>('C'));
    EXPECT_EQ(words.Unit, std::optional<TUnitCode>(7));
    EXPECT_EQ(words.Function, std::optional<TX10Function>(TX10Function::Off));
    EXPECT_TRUE(words.Errors.isEmpty());
    // Index 4 is the size of the list, so there is nothing to read. That yields no function and no
    // error, unlike a lone "A", which is reported as lacking a function.
    EXPECT_FALSE(ReadX10Command(arguments, 4).Function);
    EXPECT_TRUE(ReadX10Command(arguments, 4).Errors.isEmpty()) << "a document alone is no bad command";
}

} // namespace
} // namespace lumidor
