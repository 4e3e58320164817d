#include "house/eeprom_image.h"
#include "support/fake_macro_services.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumidor;
using lumidor::test::TFakeDevice;

namespace {

std::vector<int> Bytes(const TImageBuffer &image, int from, int count)
{
    return std::vector<int>(image.begin() + from, image.begin() + from + count);
}

TMacroAction Action(THouseCode house, TUnitCode unit, TX10Function f, int delayMinutes = 0)
{
    TMacroAction a(house, unit, f, TExtendedCode::PresetDimLevel, 0, TDimDuration::Seconds3_7, false, 0);
    a.SetDelayMinutes(delayMinutes);
    return a;
}

// Timers and macros as the builder hands them to the writer, with the edge-to-macro map.
struct ImageFixture : ::testing::Test
{
    TFakeDevice lamp{'A', 1, 7};
    std::vector<std::unique_ptr<TX10Timer>> timers;
    TMacroList macros;
    std::map<const TSingleTimer *, const TMacroActionList *> edges;
    TImageBuffer image{};

    TMacroActionList *AddMacro(std::initializer_list<TMacroAction> actions)
    {
        auto macro = std::make_unique<TMacroActionList>();
        for (const TMacroAction &a : actions)
            macro->Add(a);
        macros.AddMerged(std::move(macro));
        return macros.GetMacro(macros.Count() - 1);
    }
    TX10Timer &AddTimer(TMacroActionList *onMacro, TDateTime onTime)
    {
        timers.push_back(std::make_unique<TX10Timer>(&lamp));
        TX10Timer &t = *timers.back();
        t.Days = AllWeekdays;
        t.FromDate = EncodeDate(2025, 1, 1);
        t.ToDate = EncodeDate(2025, 12, 31);
        t.On->TimeSetting = TTimeSetting::Time;
        t.On->Time = onTime;
        t.Off->TimeSetting = TTimeSetting::None;
        onMacro->TimerParts.push_back(t.On.get());
        edges[t.On.get()] = onMacro;
        return t;
    }
    int Write()
    {
        std::vector<const TX10Timer *> list;
        for (const auto &t : timers)
            list.push_back(t.get());
        image.fill(0xAA); // stale bytes of an earlier build must not survive
        return WriteImage(list, macros, Lookup(), image);
    }
    TEdgeMacroLookup Lookup()
    {
        return [this](const TSingleTimer *edge) -> const TMacroActionList * {
            const auto it = edges.find(edge);
            return it == edges.end() ? nullptr : it->second;
        };
    }
};

TEST_F(ImageFixture, EmptyImageIsSixBytesThenZeros)
{
    EXPECT_EQ(Write(), 6);
    EXPECT_EQ(Bytes(image, 0, 6), (std::vector<int>{0x00, 0x03, 0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_TRUE(std::all_of(image.begin() + 6, image.end(), [](auto b) { return b == 0; }));
    // The controller driver's own empty image is the same.
    const QByteArray empty = EmptyInterfaceImage();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(image.data()), InterfaceMemorySize), empty);
}

TEST_F(ImageFixture, TimerRecordOfSixThirtyKeepsTheMinute)
{
    TMacroActionList *on = AddMacro({Action('A', 1, TX10Function::On)});
    // 6:30 built from a day fraction that floating point cannot hold exactly.
    AddTimer(on, 6.5 / 24);
    const int size = Write();
    // M = 12; timer record at 2; 0xFF at 11; initiator table empty: FF FF at 12; macro at 14.
    EXPECT_EQ(Bytes(image, 0, 2), (std::vector<int>{0, 12}));
    EXPECT_EQ(Bytes(image, 2, 9), (std::vector<int>{0x7F, 0x00, 0x6C, 0x3F, 0x1E, 0xFF, 0x00, 14, 0x00}));
    EXPECT_EQ(image[11], 0xFF);
    EXPECT_EQ(Bytes(image, 12, 2), (std::vector<int>{0xFF, 0xFF}));
    EXPECT_EQ(on->ImageAddress, 14);
    // delay 0, one action: A On for unit 1 (code 6 -> bit 6)
    EXPECT_EQ(Bytes(image, 14, 5), (std::vector<int>{0, 1, 0x62, 0x00, 0x40}));
    EXPECT_EQ(image[19], 0);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(on->GetAction(0).GroupAddress, 14);
}

TEST_F(ImageFixture, LastMinuteOfTheDaySplitsIntoElevenAndOneHundredNineteen)
{
    TMacroActionList *on = AddMacro({Action('A', 1, TX10Function::On)});
    AddTimer(on, EncodeTime(23, 59));
    Write();
    EXPECT_EQ(image[5] >> 4, 11);
    EXPECT_EQ(image[6] & 0x7F, 119);
}

struct ActionCase
{
    const char *name;
    TMacroAction action;
    std::vector<int> bytes;
};

TMacroAction With(TMacroAction a, auto change)
{
    change(a);
    return a;
}

TEST(EncodeAction, Table)
{
    const ActionCase cases[] = {
        {"On A1 A2",
         With(Action('A', 1, TX10Function::On),
              [](auto &a) {
                  a.Units = TUnitSet{1, 2};
              }),
         {0x62, 0x40, 0x40}},
        {"empty unit set takes the unit", Action('B', 3, TX10Function::Off), {0xE3, 0x00, 0x04}},
        {"all lights on has no mask",
         With(Action('A', 1, TX10Function::AllLightsOn), [](auto &a) { a.Units = TUnitSet{1}; }),
         {0x61, 0x00, 0x00}},
        {"dim 50 brighten first",
         With(Action('A', 1, TX10Function::Dim),
              [](auto &a) {
                  a.Dims = 50;
                  a.BrightenFirst = true;
              }),
         {0x64, 0x00, 0x40, 0x8B}},
        {"bright ignores brighten first",
         With(Action('A', 1, TX10Function::Bright),
              [](auto &a) {
                  a.Dims = 100;
                  a.BrightenFirst = true;
              }),
         {0x65, 0x00, 0x40, 22}},
        {"preset dim 100 duration 3",
         With(Action('A', 2, TX10Function::ExtendedCode),
              [](auto &a) {
                  a.Dims = 100;
                  a.DimDuration = TDimDuration(3);
              }),
         {0x67, 0, 0, 0x0E, 0xFF, 0x31}},
        {"open shutter 40",
         With(Action('A', 1, TX10Function::ExtendedCode),
              [](auto &a) {
                  a.ExtCode = TExtendedCode::OpenShutter;
                  a.Dims = 40;
              }),
         {0x67, 0, 0, 0x06, 10, 0x01}},
        {"open all shutters",
         With(Action('A', 1, TX10Function::ExtendedCode),
              [](auto &a) { a.ExtCode = TExtendedCode::OpenAllShutters; }),
         {0x67, 0, 0, 0x06, 0, 0x04}},
        {"open all shutters all house codes",
         With(Action('A', 1, TX10Function::ExtendedCode),
              [](auto &a) { a.ExtCode = TExtendedCode::OpenAllShuttersAllHouseCodes; }),
         {0x67, 0, 0, 0x06, 0, 0x05}},
        {"close all shutters",
         With(Action('A', 1, TX10Function::ExtendedCode),
              [](auto &a) { a.ExtCode = TExtendedCode::CloseAllShutters; }),
         {0x67, 0, 0, 0x06, 0, 0x0B}},
        {"close all shutters all house codes",
         With(Action('A', 1, TX10Function::ExtendedCode),
              [](auto &a) { a.ExtCode = TExtendedCode::CloseAllShuttersAllHouseCodes; }),
         {0x67, 0, 0, 0x06, 0, 0x0C}},
        {"all units on extended",
         With(Action('A', 1, TX10Function::ExtendedCode),
              [](auto &a) { a.ExtCode = TExtendedCode::AllUnitsOnExtended; }),
         {0x67, 0, 0, 0x06, 0, 0x33}},
        {"all units off extended",
         With(Action('A', 1, TX10Function::ExtendedCode),
              [](auto &a) { a.ExtCode = TExtendedCode::AllUnitsOffExtended; }),
         {0x67, 0, 0, 0x06, 0, 0x34}},
        // Computer-side functions are stored as what a macro sends for them, in their own house code.
        {"play is on", Action('P', 16, TX10Function::Play), {0xC2, 0x10, 0x00}},
        {"execute is on", Action('P', 16, TX10Function::Execute), {0xC2, 0x10, 0x00}},
        {"stop is off", Action('P', 16, TX10Function::Stop), {0xC3, 0x10, 0x00}},
        {"next is bright", Action('P', 16, TX10Function::Next), {0xC5, 0x10, 0x00, 0}},
        {"previous is dim", Action('P', 16, TX10Function::Previous), {0xC4, 0x10, 0x00, 0}},
    };
    for (const ActionCase &c : cases) {
        TImageBuffer image{};
        int position = 10;
        TMacroAction action = c.action;
        ASSERT_TRUE(EncodeAction(action, image, position)) << c.name;
        EXPECT_EQ(position, 10 + int(c.bytes.size())) << c.name;
        EXPECT_EQ(Bytes(image, 10, int(c.bytes.size())), c.bytes) << c.name;
    }
}

TEST(EncodeAction, UnstorableFunctionsAndTheImageEndFail)
{
    TImageBuffer image{};
    int position = 0;
    TMacroAction allOn = Action('A', 1, TX10Function::AllUnitsOn);
    EXPECT_FALSE(IsStorableAction(allOn));
    EXPECT_FALSE(EncodeAction(allOn, image, position));
    TMacroAction badExt = Action('A', 1, TX10Function::ExtendedCode);
    badExt.ExtCode = TExtendedCode(8);
    EXPECT_FALSE(EncodeAction(badExt, image, position));
    EXPECT_EQ(position, 0);

    TMacroAction on = Action('A', 1, TX10Function::On);
    position = InterfaceMemorySize - 2;
    EXPECT_FALSE(EncodeAction(on, image, position));
    EXPECT_EQ(image[InterfaceMemorySize - 2], 0) << "nothing of a record that does not fit is written";
}

TEST_F(ImageFixture, InitiatorIndexesContinueAfterStartsAndCapAtSeven)
{
    TMacroActionList *macro = AddMacro({Action('A', 5, TX10Function::On)});
    for (TUnitCode u = 1; u <= 8; ++u)
        macro->StartInitiators.AddUnique({'B', u});
    macro->StopInitiators.AddUnique({'C', 1});
    Write();
    // M = 3; initiators from 3, 9 of them; macro at 3 + 27 + 2 = 32.
    EXPECT_EQ(macro->ImageAddress, 32);
    for (int k = 0; k < 9; ++k) {
        const int index = (image[std::size_t(3 + 3 * k + 1)] >> 4) & 7;
        EXPECT_EQ(index, std::min(k + 1, 7)) << k;
    }
    EXPECT_EQ(Bytes(image, 3, 3), (std::vector<int>{0xE6, 0x90, 32}));  // B1, start, index 1
    EXPECT_EQ(Bytes(image, 27, 3), (std::vector<int>{0x26, 0x70, 32})); // C1, stop, index 7
    EXPECT_EQ(Bytes(image, 30, 2), (std::vector<int>{0xFF, 0xFF}));
}

TEST_F(ImageFixture, TwoHundredFiftySixInitiatorsAreFull)
{
    for (int m = 0; m < 2; ++m) {
        TMacroActionList *macro = AddMacro({Action('A', TUnitCode(m + 1), TX10Function::On)});
        for (THouseCode h = 'A'; h <= 'P'; ++h) {
            for (TUnitCode u = 1; u <= 8; ++u)
                macro->StartInitiators.AddUnique({h, TUnitCode(u + 8 * m)});
        }
    }
    EXPECT_EQ(Write(), FullImageSize);
    macros.GetMacro(1)->StartInitiators.Clear();
    for (THouseCode h = 'A'; h <= 'O'; ++h) {
        for (TUnitCode u = 9; u <= 16; ++u)
            macros.GetMacro(1)->StartInitiators.AddUnique({h, u});
    }
    macros.GetMacro(1)->StartInitiators.AddUnique({'P', 9});
    macros.GetMacro(1)->StartInitiators.AddUnique({'P', 10});
    macros.GetMacro(1)->StartInitiators.AddUnique({'P', 11});
    macros.GetMacro(1)->StartInitiators.AddUnique({'P', 12});
    macros.GetMacro(1)->StartInitiators.AddUnique({'P', 13});
    macros.GetMacro(1)->StartInitiators.AddUnique({'P', 14});
    macros.GetMacro(1)->StartInitiators.AddUnique({'P', 15});
    EXPECT_EQ(macros.GetMacro(0)->StartInitiators.Count() + macros.GetMacro(1)->StartInitiators.Count(), 255);
    EXPECT_LE(Write(), InterfaceMemorySize);
}

TEST_F(ImageFixture, SeparatorOnlyBeforeAMacroThatStartsWithADelay)
{
    TMacroActionList *first = AddMacro({Action('A', 1, TX10Function::On, 5)});
    TMacroActionList *second = AddMacro({Action('A', 2, TX10Function::On, 5)});
    TMacroActionList *third = AddMacro({Action('A', 3, TX10Function::On, 0)});
    first->StartInitiators.AddUnique({'A', 1});
    second->StartInitiators.AddUnique({'A', 2});
    third->StartInitiators.AddUnique({'A', 3});
    const int size = Write();
    // M = 3, 3 initiators: macros from 3 + 9 + 2 = 14; no byte before the first one.
    EXPECT_EQ(first->ImageAddress, 14);
    EXPECT_EQ(Bytes(image, 14, 5), (std::vector<int>{5, 1, 0x62, 0x00, 0x40}));
    EXPECT_EQ(image[19], 0) << "separator";
    EXPECT_EQ(second->ImageAddress, 20);
    EXPECT_EQ(third->ImageAddress, 25) << "no separator before a macro without delay";
    EXPECT_EQ(size, 31);
}

TEST_F(ImageFixture, DelayGroupsAndLongDelayStoredAsFourHours)
{
    TMacroActionList *macro = AddMacro({Action('A', 1, TX10Function::On, 2), Action('A', 2, TX10Function::On),
                                        Action('A', 3, TX10Function::Off, 270)});
    macro->StartInitiators.AddUnique({'A', 1});
    Write();
    const int at = macro->ImageAddress; // 3 + 3 + 2 = 8
    EXPECT_EQ(at, 8);
    EXPECT_EQ(Bytes(image, at, 8), (std::vector<int>{2, 2, 0x62, 0x00, 0x40, 0x62, 0x40, 0x00}));
    EXPECT_EQ(Bytes(image, at + 8, 5), (std::vector<int>{240, 1, 0x63, 0x00, 0x04}));
    EXPECT_EQ(macro->GetAction(0).GroupAddress, at);
    EXPECT_EQ(macro->GetAction(1).GroupAddress, at);
    EXPECT_EQ(macro->GetAction(2).GroupAddress, at + 8);
}

TEST_F(ImageFixture, FinalByteOnTheLastOffsetFitsOneMoreDoesNot)
{
    // 3 + 2 (tables) + macros of 5 bytes each: n macros end at 5 + 5n, then the final 0x00.
    // Pad the last macro with extra actions so the final byte lands on offset 1023.
    TMacroActionList *macro = AddMacro({Action('A', 1, TX10Function::On)});
    macro->StartInitiators.AddUnique({'A', 1});
    // 3 + 3 + 2 = 8; delay + count = 2; n actions of 3 bytes: final byte at 10 + 3n.
    // Offset 1023 needs 3n = 1013, not whole: one Dim (4 bytes) and 1009 / 3 ... use 2 Dims.
    // 10 + 4 * 2 + 3 * k = 1023 -> k = 335.
    macro->Clear();
    for (int i = 0; i < 2; ++i) {
        TMacroAction dim = Action('A', 1, TX10Function::Dim);
        dim.Dims = 20;
        macro->Add(dim);
    }
    for (int i = 0; i < 85; ++i)
        macro->Add(Action('A', 1, TX10Function::On));
    // 255 actions at most per group: split into groups by a one-minute delay every 85 actions.
    for (int g = 0; g < 3; ++g) {
        macro->Add(Action('A', 2, TX10Function::On, 1));
        for (int i = 0; i < 82; ++i)
            macro->Add(Action('A', 2, TX10Function::On));
    }
    // groups: [2 dims + 85] = 2 + 8 + 255 = 265; 3 x [83 actions] = 3 x (2 + 249) = 753.
    // final byte at 8 + 265 + 753 = 1026: too long; drop one action of each later group.
    for (int g = 0; g < 3; ++g)
        macro->Delete(macro->Count() - 1 - g * 82);
    // 8 + 265 + 3 * (2 + 246) = 1017: add two On actions to the first group -> 1023.
    macro->Insert(2, Action('A', 1, TX10Function::On));
    macro->Insert(2, Action('A', 1, TX10Function::On));
    EXPECT_EQ(Write(), InterfaceMemorySize) << "final byte at offset 1023";
    EXPECT_EQ(image[1023], 0);
    macro->Insert(2, Action('A', 1, TX10Function::On));
    EXPECT_EQ(Write(), FullImageSize);
}

TEST_F(ImageFixture, DumpListsTimersThenMacrosWithoutTrailingEmptyLine)
{
    TMacroActionList *on = AddMacro({Action('A', 1, TX10Function::On)});
    AddTimer(on, EncodeTime(6, 30));
    Write();
    std::vector<const TX10Timer *> list{timers[0].get()};
    const QStringList lines = DecodedImageLines(list, macros, Lookup());
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("Timer initiator"));
    EXPECT_TRUE(lines.contains(QStringLiteral("On Address: 14")));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Off Address")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Macro initiator (Timer)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Macro data, number of elements: 1")));
    EXPECT_FALSE(lines.last().isEmpty());
}

} // namespace
