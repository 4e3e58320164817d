// Each module-programming procedure sends exactly its command sequence to the controller (the
// fake driver records what reaches it), asks its questions in order, waits where the module needs
// time, and on success gives the device its new address and optional functions.

#include "gateway_house_fixture.h"

#include <deque>

namespace lumidor::test {
namespace {

constexpr TUnitType AW12 = 4;   // method 1
constexpr TUnitType AWM2 = 5;   // method 2
constexpr TUnitType LM15 = 9;   // method 4
constexpr TUnitType S2026 = 48; // method 5
constexpr TUnitType AMM31 = 55; // method 3
const QString Ip = QStringLiteral("192.0.2.10");

// The dialog's side: answers from a script, everything it is shown or asked recorded.
class TScriptedPrompts final : public IProgrammingPrompts
{
public:
    std::deque<bool> Answers;
    QStringList Memo;
    QStringList Questions; // "yes/no: text" or "ok: text"
    QStringList Waits;     // "wait 2000" or "pause 1000"

    void Progress(const QString &line) override { Memo.append(line); }
    bool AskYesNo(const QString &instruction, const QString &question) override
    {
        Questions.append(QStringLiteral("yes/no: ") + instruction + QLatin1Char('|') + question);
        return Next();
    }
    bool Confirm(const QString &instruction, const QString &question) override
    {
        Questions.append(QStringLiteral("ok: ") + instruction + QLatin1Char('|') + question);
        return Next();
    }
    void Wait(std::chrono::milliseconds time) override
    {
        Waits.append(QStringLiteral("wait ") + QString::number(time.count()));
    }
    void Pause(std::chrono::milliseconds time) override
    {
        Waits.append(QStringLiteral("pause ") + QString::number(time.count()));
    }

private:
    bool Next()
    {
        EXPECT_FALSE(Answers.empty()) << "a question nobody expected";
        if (Answers.empty())
            return false;
        const bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

// What reaches the driver, in short: "A1 On", "A1 On resend", "global B All lights on".
QStringList Sent(const TFakeDriver &driver)
{
    QStringList sent;
    const QStringList calls = driver.Calls();
    for (const QString &call : calls) {
        const QStringList words = call.split(QLatin1Char(' '));
        if (call.startsWith(QStringLiteral("DeviceFunction "))) {
            // DeviceFunction <src> <house> <units> <function...> Preset dim level 0 3,7 seconds resend=r
            // trigger=t
            EXPECT_EQ(words.at(1), Ip);
            const qsizetype preset = words.indexOf(QStringLiteral("Preset"));
            QString line = words.at(2) + words.at(3) + QLatin1Char(' ') + words.mid(4, preset - 4).join(' ');
            if (call.contains(QStringLiteral("resend=1")))
                line += QStringLiteral(" resend");
            sent.append(line);
        } else if (call.startsWith(QStringLiteral("GlobalFunction "))) {
            EXPECT_EQ(words.at(1), Ip);
            const qsizetype preset = words.indexOf(QStringLiteral("Preset"));
            sent.append(QStringLiteral("global ") + words.mid(2, preset - 2).join(' '));
        }
    }
    return sent;
}

QStringList Repeat(int times, const QStringList &lines)
{
    QStringList all;
    for (int i = 0; i < times; ++i)
        all += lines;
    return all;
}

struct TProcedureCase
{
    const char *Name;
    TUnitType Type;
    THouseCode House; // the device's address before programming
    TUnitCode Unit;
    TProgrammingChoices Choices;
    std::deque<bool> Answers;
    bool Succeeds;
    QStringList Sent;
    QStringList Waits;
    QString Address; // afterwards
    TFunctionSet Optional;
    bool RecordsOff;
};

void PrintTo(const TProcedureCase &c, std::ostream *os)
{
    *os << c.Name;
}

TProgrammingChoices Choose(bool address, bool allLightsOn, bool allLightsOff, bool allUnitsOff,
                           THouseCode house = 'B', TUnitCode unit = 3, bool oneWay = true)
{
    TProgrammingChoices c;
    c.ProgramAddress = address;
    c.AllLightsOnSelectable = true;
    c.AllLightsOn = allLightsOn;
    c.AllLightsOff = allLightsOff;
    c.AllUnitsOff = allUnitsOff;
    c.NewHouse = house;
    c.NewUnit = unit;
    c.OneWaySwitch = oneWay;
    return c;
}

const QString OnA1 = QStringLiteral("A1 On"), OffA1 = QStringLiteral("A1 Off");
const QString OnB3 = QStringLiteral("B3 On"), OffB3 = QStringLiteral("B3 Off");
const QString OnB3Resend = QStringLiteral("B3 On resend");

const TProcedureCase Cases[] = {
    {"OnOffSequenceWithAddressAndTwoFeatures",
     AW12,
     'A',
     1,
     Choose(true, true, false, true),
     {},
     true,
     Repeat(3, {OnA1, OffA1}) + Repeat(2, {OnB3Resend}) +
         Repeat(2, {QStringLiteral("global B All lights on")}) +
         Repeat(2, {QStringLiteral("global B All units off")}) + Repeat(3, {OnB3, OffB3}),
     {},
     QStringLiteral("B3"),
     TFunctionSet{TX10Function::AllLightsOn, TX10Function::AllUnitsOff},
     false},
    {"OnOffSequenceResetsToA1WithoutAddress",
     AW12,
     'C',
     2,
     Choose(false, false, false, false, 'C', 2),
     {},
     true,
     Repeat(3, {QStringLiteral("C2 On"), QStringLiteral("C2 Off")}) +
         Repeat(2, {QStringLiteral("A1 On resend")}) + Repeat(2, {QStringLiteral("C2 On resend")}) +
         Repeat(3, {QStringLiteral("C2 On"), QStringLiteral("C2 Off")}),
     {},
     QStringLiteral("C2"),
     {},
     false},
    {"OnOffSequenceWithAllFeaturesSkipsTheReset",
     AW12,
     'A',
     1,
     Choose(false, true, true, true, 'A', 1),
     {},
     true,
     Repeat(3, {OnA1, OffA1}) + Repeat(2, {QStringLiteral("global A All lights on")}) +
         Repeat(2, {QStringLiteral("global A All lights off")}) +
         Repeat(2, {QStringLiteral("global A All units off")}) + Repeat(3, {OnA1, OffA1}),
     {},
     QStringLiteral("A1"),
     TFunctionSet{TX10Function::AllLightsOn, TX10Function::AllLightsOff, TX10Function::AllUnitsOff},
     false},
    {"SetupButton3Seconds",
     AWM2,
     'A',
     1,
     Choose(true, true, false, false),
     {true, true},
     true,
     Repeat(2, {OnB3Resend}) + Repeat(2, {QStringLiteral("global B All lights on")}) +
         Repeat(2, {QStringLiteral("B3 Bright")}),
     {QStringLiteral("wait 2000"), QStringLiteral("wait 6000")},
     QStringLiteral("B3"),
     TFunctionSet{TX10Function::AllLightsOn},
     false},
    {"SetupButton3SecondsResetAndTwoWay",
     AWM2,
     'A',
     1,
     Choose(false, false, false, true, 'A', 1, false),
     {true, true},
     true,
     Repeat(2, {QStringLiteral("A1 On resend")}) + Repeat(2, {QStringLiteral("A1 On resend")}) +
         Repeat(2, {QStringLiteral("global A All units off")}),
     {QStringLiteral("wait 2000"), QStringLiteral("wait 2000"), QStringLiteral("wait 8000")},
     QStringLiteral("A1"),
     TFunctionSet{TX10Function::AllUnitsOff},
     false},
    {"SetupButton3SecondsLedOff",
     AWM2,
     'A',
     1,
     Choose(true, true, false, false),
     {false},
     false,
     {},
     {},
     QStringLiteral("A1"),
     {},
     false},
    {"SetupButton3SecondsNotLeftProgramMode",
     AWM2,
     'A',
     1,
     Choose(true, false, false, false, 'B', 3, false),
     {true, false},
     false,
     Repeat(2, {OnB3Resend}),
     {QStringLiteral("wait 2000")},
     QStringLiteral("A1"),
     {},
     false},
    {"SetupButton5SecondsEnablesAllLightsOn",
     AMM31,
     'A',
     1,
     Choose(true, true, false, false),
     {true, true},
     true,
     {QStringLiteral("global A All lights on"), OnB3Resend},
     {QStringLiteral("pause 1000"), QStringLiteral("pause 1000")},
     QStringLiteral("B3"),
     TFunctionSet{TX10Function::AllLightsOn},
     true},
    {"SetupButton5SecondsDisablesAllLightsOn",
     AMM31,
     'A',
     1,
     Choose(false, false, false, false, 'A', 1),
     {true, true},
     true,
     {QStringLiteral("global A All units off"), QStringLiteral("A1 On resend")},
     {QStringLiteral("pause 1000"), QStringLiteral("pause 1000")},
     QStringLiteral("A1"),
     {},
     true},
    {"SetupButton5SecondsLedStaysOn",
     AMM31,
     'A',
     1,
     Choose(true, true, false, false),
     {true, false},
     false,
     {QStringLiteral("global A All lights on"), OnB3Resend},
     {QStringLiteral("pause 1000"), QStringLiteral("pause 1000")},
     QStringLiteral("A1"),
     {},
     false},
    {"PowerOffAndOn",
     LM15,
     'A',
     1,
     Choose(true, false, false, false),
     {true, true},
     true,
     {OffA1, OnB3Resend, OnB3Resend, OnB3Resend},
     {},
     QStringLiteral("B3"),
     {},
     false},
    {"PowerOffAndOnCancelled",
     LM15,
     'A',
     1,
     Choose(true, false, false, false),
     {false},
     false,
     {OffA1},
     {},
     QStringLiteral("A1"),
     {},
     false},
    {"PowerOffAndOnDidNotTurnOn",
     LM15,
     'A',
     1,
     Choose(true, false, false, false),
     {true, false},
     false,
     {OffA1, OnB3Resend, OnB3Resend, OnB3Resend},
     {},
     QStringLiteral("A1"),
     {},
     false},
    {"SetupButtonUntilFlicker",
     S2026,
     'A',
     1,
     Choose(true, false, false, false),
     {true, true},
     true,
     {OnB3Resend},
     {},
     QStringLiteral("B3"),
     {},
     true},
    {"SetupButtonUntilFlickerCancelled",
     S2026,
     'A',
     1,
     Choose(true, false, false, false),
     {false},
     false,
     {},
     {},
     QStringLiteral("A1"),
     {},
     false},
};

class ModuleProgramming : public GatewayHouseFixture, public ::testing::WithParamInterface<TProcedureCase>
{
protected:
    ModuleProgramming() { shell.LocalIP = Ip; }

    TScriptedPrompts prompts;
    const TProgrammingTimings timings{};
};

TEST_P(ModuleProgramming, SendsItsSequence)
{
    const TProcedureCase &c = GetParam();
    TDevice *device = AddAt(c.Type, c.House, c.Unit);
    ASSERT_NE(device, nullptr);
    rig.gateway->SetAddressedUnits(c.Choices.NewHouse, TUnitSet{5});
    rig.gateway->ClearCalls();
    TGatewayRig::TakeLogMessages();
    prompts.Answers = c.Answers;
    const int refreshesBefore = rig.refreshes;

    const bool ok = ProgramModule(*device, c.Choices, programming, prompts, Ip, timings);

    EXPECT_EQ(ok, c.Succeeds);
    EXPECT_EQ(Sent(*rig.gateway), c.Sent);
    EXPECT_EQ(prompts.Waits, c.Waits);
    EXPECT_TRUE(prompts.Answers.empty()) << "questions left unasked";
    EXPECT_EQ(AddressText(device->House, device->Unit), c.Address);
    EXPECT_EQ(device->OptionalFunctions, c.Optional);
    // The power and flicker procedures refresh the devices in every case, the others on success.
    const bool alwaysRefreshes = c.Type == LM15 || c.Type == S2026;
    EXPECT_EQ(rig.refreshes > refreshesBefore, c.Succeeds || alwaysRefreshes);
    const TUnitState state = rig.gateway->UnitState(c.Choices.NewHouse, c.Choices.NewUnit);
    EXPECT_EQ(state.ChangeTime != 0, c.RecordsOff);
    // Recording Off afterwards marks the unit addressed again, as sending it would.
    if (c.Succeeds && c.Choices.ProgramAddress && !c.RecordsOff) {
        EXPECT_TRUE(rig.gateway->AddressedUnits(c.Choices.NewHouse).Empty());
    }
    const QStringList log = TGatewayRig::TakeLogMessages();
    const QString name = UnitTypeName(c.Type);
    // A cancelled first confirmation fails silently; a module that did not react is logged.
    const bool cancelled = alwaysRefreshes && !c.Answers.empty() && !c.Answers.front();
    EXPECT_EQ(log.contains(QStringLiteral("Programming ") + name + QStringLiteral(" failed")),
              !c.Succeeds && !cancelled)
        << log.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Methods, ModuleProgramming, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST_F(ModuleProgramming, OnOffSequenceProgressLines)
{
    TDevice *device = AddAt(AW12, 'A', 1);
    ProgramModule(*device, Choose(true, false, true, false), programming, prompts, Ip, timings);
    EXPECT_EQ(
        prompts.Memo,
        (QStringList{QStringLiteral("Programming AW12"), QStringLiteral("Entering program mode of device"),
                     QStringLiteral("Device in program mode"), QStringLiteral("Set the address"),
                     QStringLiteral("Enable the All lights off command"),
                     QStringLiteral("Exiting program mode of device"),
                     QStringLiteral("Device in normal operating mode")}));
    EXPECT_EQ(TGatewayRig::TakeLogMessages().filter(QStringLiteral("Programming")),
              QStringList{QStringLiteral("Programming AW12")});
}

TEST_F(ModuleProgramming, QuestionsOfTheButtonProcedures)
{
    TDevice *device = AddAt(AWM2, 'A', 1);
    prompts.Answers = {true, true};
    ProgramModule(*device, Choose(true, false, false, false), programming, prompts, Ip, timings);
    EXPECT_EQ(
        prompts.Questions,
        (QStringList{QStringLiteral("yes/no: Press the setup button on the device for at least 3 seconds.|"
                                    "Did the LED stay on after releasing the setup button?"),
                     QStringLiteral("yes/no: Press the setup button to leave program mode.|"
                                    "Did the LED turn off after releasing the setup button?")}));
    prompts.Questions.clear();
    prompts.Answers = {true, false};
    TDevice *dimmer = AddAt(LM15, 'C', 1);
    ProgramModule(*dimmer, Choose(true, false, false, false, 'C', 4), programming, prompts, Ip, timings);
    EXPECT_EQ(prompts.Questions,
              (QStringList{QStringLiteral("ok: Turn power off from LM15 and wait some seconds.|"
                                          "Turn power back on and press OK within 30 seconds."),
                           QStringLiteral("yes/no: |Did the device turn on?")}));
    EXPECT_EQ(prompts.Memo.last(), QStringLiteral("Programming LM15 failed"));
}

TEST_F(ModuleProgramming, NewAddressRetargetsMacrosAndRenamesNothingElse)
{
    TDevice *device = AddAt(S2026, 'A', 1);
    TDevice *macroUnit = AddAt(UnitTypeMacro, 'D', 1);
    macroUnit->OnMacro->Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, 0));
    prompts.Answers = {true, true};
    // The own letter with another unit: the device moves straight there.
    ASSERT_TRUE(
        ProgramModule(*device, Choose(true, false, false, false, 'A', 7), programming, prompts, Ip, timings));
    EXPECT_EQ(AddressText(device->House, device->Unit), QStringLiteral("A7"));
    EXPECT_EQ(macroUnit->OnMacro->GetAction(0).Unit, 7);
    EXPECT_FALSE(house.IsUsed('A', 1));
    EXPECT_EQ(rig.gateway->UnitState('A', 7).Type, S2026);
}

TEST(ModuleInstructions, NineLines)
{
    const QStringList lines = ModuleInstructionText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.first(), QStringLiteral("Instructions:"));
    EXPECT_TRUE(lines.at(6).startsWith(QStringLiteral("   time and stores")));
}

} // namespace
} // namespace lumidor::test
