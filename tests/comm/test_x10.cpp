#include "comm/x10.h"

#include <QSet>
#include <gtest/gtest.h>

#include <vector>

using namespace lumidor;

namespace {

// --- Sets -------------------------------------------------------------------------------------

TEST(BitSet, InsertRemoveContainsAndRawBits)
{
    TUnitSet units;
    EXPECT_TRUE(units.Empty());
    units.Insert(1).Insert(16).Insert(9);
    EXPECT_EQ(units.Bits(), (1u << 1) | (1u << 9) | (1u << 16));
    EXPECT_TRUE(units.Contains(9));
    EXPECT_FALSE(units.Contains(2));
    units.Remove(9);
    EXPECT_FALSE(units.Contains(9));
    EXPECT_EQ(units.Size(), 2);
    // Raw bits from a file or protocol survive unchanged, also the ones that name no unit.
    EXPECT_EQ(TUnitSet::FromBits(0xFFFFFFFFu).Bits(), 0xFFFFFFFFu);
}

TEST(BitSet, CodeBeyondStorageIsNeverAMember)
{
    TExtendedCodeSet codes;
    codes.Insert(static_cast<TExtendedCode>(8)).Insert(static_cast<TExtendedCode>(200));
    EXPECT_TRUE(codes.Empty());
    EXPECT_FALSE(TExtendedCodeSet::FromBits(0xFF).Contains(static_cast<TExtendedCode>(8)));
    TUnitSet units = AllUnits;
    units.Remove(40);
    EXPECT_EQ(units, AllUnits);
}

TEST(BitSet, IteratesMembersInAscendingOrder)
{
    const TFunctionSet set{TX10Function::Execute, TX10Function::AllUnitsOff, TX10Function::Dim};
    std::vector<TX10Function> seen(set.begin(), set.end());
    EXPECT_EQ(seen, (std::vector<TX10Function>{TX10Function::AllUnitsOff, TX10Function::Dim,
                                               TX10Function::Execute}));
    std::vector<TUnitCode> top;
    for (TUnitCode u : TUnitSet::FromBits(0x80000001u))
        top.push_back(u);
    EXPECT_EQ(top, (std::vector<TUnitCode>{0, 31}));
    EXPECT_EQ(TFunctionSet().begin(), TFunctionSet().end());
}

TEST(BitSet, SetOperations)
{
    const TFunctionSet a{TX10Function::On, TX10Function::Off, TX10Function::Dim};
    const TFunctionSet b{TX10Function::Dim, TX10Function::Bright};
    EXPECT_EQ(a | b,
              (TFunctionSet{TX10Function::On, TX10Function::Off, TX10Function::Dim, TX10Function::Bright}));
    EXPECT_EQ(a & b, TFunctionSet{TX10Function::Dim});
    EXPECT_EQ(a - b, (TFunctionSet{TX10Function::On, TX10Function::Off}));
    EXPECT_TRUE(a.Intersects(b));
    EXPECT_FALSE(a.ContainsAll(b));
    EXPECT_TRUE((a | b).ContainsAll(b));
    EXPECT_TRUE(a.ContainsAll(TFunctionSet()));
    static_assert(TFunctionSet{TX10Function::Play}.Bits() == (1u << 17));
}

TEST(ConstantSets, HoldExactlyTheirMembers)
{
    auto bits = [](std::initializer_list<int> codes) {
        std::uint32_t b = 0;
        for (int c : codes)
            b |= 1u << c;
        return b;
    };
    EXPECT_EQ(HouseFunctionSet.Bits(), bits({0, 1, 6, 7}));
    EXPECT_EQ(UnitFunctionSet.Bits(), bits({2, 3, 4, 5, 7, 15, 17, 18, 19, 20}));
    EXPECT_EQ(RFFunctionSet.Bits(), bits({2, 3, 4, 5}));
    EXPECT_EQ(AllHouseExtendedCodes.Bits(), bits({3, 5}));
    EXPECT_EQ(HouseExtendedCodes.Bits(), bits({2, 4, 6, 7}));
    EXPECT_EQ(AllUnits.Bits(), bits({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

// --- Names ------------------------------------------------------------------------------------

const char *const FunctionTexts[] = {"All units off",
                                     "All lights on",
                                     "On",
                                     "Off",
                                     "Dim",
                                     "Bright",
                                     "All lights off",
                                     "Extended code",
                                     "Hail request",
                                     "Hail acknowledge",
                                     "Preset dim 1",
                                     "Preset dim 2",
                                     "Extended data",
                                     "Status on",
                                     "Status off",
                                     "Status request",
                                     "All units on",
                                     "Play",
                                     "Stop",
                                     "Next",
                                     "Previous",
                                     "Execute"};
const char *const ExtendedCodeTexts[] = {"Preset dim level",        "Open shutter",
                                         "Open all shutters",       "Open all shutters for all house codes",
                                         "Close all shutters",      "Close all shutters for all house codes",
                                         "All units on (extended)", "All units off (extended)"};
const char *const DimDurationTexts[] = {"3,7 seconds", "30 seconds", "1 minute", "5 minutes"};
const char *const CategoryTexts[] = {"Build in", "Din rail", "Micro", "Plug in", "Rest"};
const char *const ContinentTexts[] = {"America", "Europe", "All continents"};

TEST(Names, EveryCodeHasItsTextAndOthersTheUnknownText)
{
    static_assert(std::size(FunctionTexts) == FunctionCount);
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto pick = [code](const auto &texts, const char *unknown) {
            return code < int(std::size(texts)) ? QString::fromLatin1(texts[code])
                                                : QString::fromLatin1(unknown);
        };
        EXPECT_EQ(FunctionName(TX10Function(code)), pick(FunctionTexts, "Unknown function code"));
        EXPECT_EQ(ExtendedCodeName(TExtendedCode(code)), pick(ExtendedCodeTexts, "Unknown extended code"));
        EXPECT_EQ(DimDurationName(TDimDuration(code)), pick(DimDurationTexts, "Unknown dim duration"));
        EXPECT_EQ(UnitCategoryName(TUnitCategory(code)), pick(CategoryTexts, "Unknown unit category"));
        EXPECT_EQ(ContinentName(TContinent(code)), pick(ContinentTexts, "Unknown continent"));
    }
}

TEST(Names, ReverseLookupsFindEveryName)
{
    for (int code = 0; code < FunctionCount; ++code) {
        const QString text = QString::fromLatin1(FunctionTexts[code]);
        EXPECT_EQ(FunctionFromName(text), TX10Function(code)) << FunctionTexts[code];
        EXPECT_EQ(TryFunctionFromName(text), TX10Function(code)) << FunctionTexts[code];
    }
    for (int code = 0; code < ExtendedCodeCount; ++code) {
        const QString text = QString::fromLatin1(ExtendedCodeTexts[code]);
        EXPECT_EQ(ExtendedCodeFromName(text), TExtendedCode(code)) << ExtendedCodeTexts[code];
        EXPECT_EQ(TryExtendedCodeFromName(text), TExtendedCode(code)) << ExtendedCodeTexts[code];
    }
    for (int code = 0; code < DimDurationCount; ++code) {
        const QString text = QString::fromLatin1(DimDurationTexts[code]);
        EXPECT_EQ(DimDurationFromName(text), TDimDuration(code)) << DimDurationTexts[code];
        EXPECT_EQ(TryDimDurationFromName(text), TDimDuration(code)) << DimDurationTexts[code];
    }
}

TEST(Names, TextThatIsNoNameIsUnknownOrZero)
{
    // Case, blanks, partial words, the unknown texts themselves and numbers are no names.
    const char16_t *const notNames[] = {
        u"on",         u"ON",          u" On",         u"On ",         u"",
        u"Preset dim", u"2",           u"3.7 seconds", u"3,7 Seconds", u"Unknown function code",
        u"Onn",        u"open shutter"};
    for (const char16_t *text : notNames) {
        const QStringView name(text);
        SCOPED_TRACE(name.toString().toStdString());
        EXPECT_EQ(TryFunctionFromName(name), std::nullopt);
        EXPECT_EQ(TryExtendedCodeFromName(name), std::nullopt);
        EXPECT_EQ(TryDimDurationFromName(name), std::nullopt);
        EXPECT_EQ(FunctionFromName(name), TX10Function::AllUnitsOff);
        EXPECT_EQ(ExtendedCodeFromName(name), TExtendedCode::PresetDimLevel);
        EXPECT_EQ(DimDurationFromName(name), TDimDuration::Seconds3_7);
    }
}

// --- Four-bit codes ---------------------------------------------------------------------------

// The standard X10 code of house A..P and of unit 1..16, in order.
constexpr std::uint8_t StandardCodes[16] = {6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12};

TEST(FourBitCodes, FollowTheStandardTableBothWays)
{
    for (int i = 0; i < 16; ++i) {
        const THouseCode house = static_cast<THouseCode>('A' + i);
        const TUnitCode unit = static_cast<TUnitCode>(i + 1);
        SCOPED_TRACE(i);
        EXPECT_EQ(HouseCodeToX10(house), StandardCodes[i]);
        EXPECT_EQ(UnitCodeToX10(unit), StandardCodes[i]);
        EXPECT_EQ(HouseCodeFromX10(StandardCodes[i]), house);
        EXPECT_EQ(UnitCodeFromX10(StandardCodes[i]), unit);
    }
    EXPECT_EQ(HouseCodeToX10('M'), 0);
    EXPECT_EQ(UnitCodeToX10(13), 0);
}

TEST(FourBitCodes, OutOfRangeGivesTheCodeOfAOrUnit1)
{
    for (THouseCode house : {'@', 'Q', 'a', 'm', '1', '\0'})
        EXPECT_EQ(HouseCodeToX10(house), 6) << int(house);
    for (TUnitCode unit : {0, 17, 255})
        EXPECT_EQ(UnitCodeToX10(unit), 6) << int(unit);
    for (std::uint8_t code : {16, 17, 255}) {
        EXPECT_EQ(HouseCodeFromX10(code), 'A') << int(code);
        EXPECT_EQ(UnitCodeFromX10(code), 1) << int(code);
    }
}

// --- Addresses --------------------------------------------------------------------------------

struct AddressCase
{
    const char16_t *text;
    bool ok;
    THouseCode house = 0;
    int unit = 0;
};

const AddressCase AddressCases[] = {
    {u"A1", true, 'A', 1},
    {u"a1", true, 'A', 1},
    {u"P16", true, 'P', 16},
    {u"b05", true, 'B', 5},
    {u"p9", true, 'P', 9},
    {u"M016", true, 'M', 16},
    {u"C0000000000000000000007", true, 'C', 7},
    {u"Q1", false},
    {u"q1", false},
    {u"@1", false},
    {u"`1", false},
    {u"A0", false},
    {u"A17", false},
    {u"A", false},
    {u"", false},
    {u"1A", false},
    {u"A$10", false},
    {u"A 1", false},
    {u" A1", false},
    {u"A1 ", false},
    {u"A-1", false},
    {u"A+1", false},
    {u"A0x1", false},
    {u"A1a", false},
    {u"A99999999999999999999", false},
    {u"A\u0661", false}, // a digit, but not a decimal digit 0 to 9
    {u"\u00c41", false}, // a letter outside a to z
};

TEST(ParseAddress, AcceptsALetterAToPAndDecimalUnit1To16)
{
    for (const AddressCase &c : AddressCases) {
        const QStringView text(c.text);
        SCOPED_TRACE(text.toString().toStdString());
        THouseCode house = 'X';
        TUnitCode unit = 99;
        ASSERT_EQ(ParseAddress(text, house, unit), c.ok);
        if (c.ok) {
            EXPECT_EQ(house, c.house);
            EXPECT_EQ(unit, c.unit);
            EXPECT_EQ(ParseAddress(text), (TX10Address{c.house, TUnitCode(c.unit)}));
        } else {
            // A failed parse leaves the caller's values alone.
            EXPECT_EQ(house, 'X');
            EXPECT_EQ(unit, 99);
            EXPECT_EQ(ParseAddress(text), std::nullopt);
        }
    }
}

TEST(HouseCodeFromText, IsOneUpperCaseLetterAToP)
{
    const struct
    {
        const char16_t *text;
        std::optional<THouseCode> house;
    } cases[] = {
        {u"A", 'A'},
        {u"P", 'P'},
        {u"a", std::nullopt},
        {u"Q", std::nullopt},
        {u"", std::nullopt},
        {u"AB", std::nullopt},
        {u"\u0141", std::nullopt}, // its low byte is 'A'
        {u"\uff21", std::nullopt}, // a full-width A
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(HouseCodeFromText(QStringView(c.text)), c.house);
    }
}

TEST(ParseAddress, EveryWrittenAddressParsesBack)
{
    for (THouseCode house = 'A'; house <= 'P'; ++house) {
        for (TUnitCode unit = 1; unit <= 16; ++unit) {
            const QString text = AddressText(house, unit);
            EXPECT_EQ(ParseAddress(text), (TX10Address{house, unit})) << text.toStdString();
        }
    }
    EXPECT_EQ(AddressText(TX10Address{'P', 16}), QStringLiteral("P16"));
}

TEST(X10Address, OrdersByHouseThenUnitAndHashesDistinctly)
{
    EXPECT_LT((TX10Address{'A', 2}), (TX10Address{'A', 10}));
    EXPECT_LT((TX10Address{'A', 16}), (TX10Address{'B', 1}));
    QSet<TX10Address> all;
    for (THouseCode house = 'A'; house <= 'P'; ++house)
        for (TUnitCode unit = 1; unit <= 16; ++unit)
            all.insert(TX10Address{house, unit});
    EXPECT_EQ(all.size(), 256);
    EXPECT_TRUE(all.contains(TX10Address{'C', 3}));
}

// --- Global functions and unit counts ---------------------------------------------------------

TEST(IsGlobalFunction, OnlyHouseWideFunctionsAndExtendedCodes)
{
    for (int f = 0; f <= FunctionCount; ++f) {
        for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 8, 255}) {
            const bool expected = f == 0 || f == 1 || f == 6 || (f == 7 && x >= 2 && x <= 7);
            EXPECT_EQ(IsGlobalFunction(TX10Function(f), TExtendedCode(x)), expected) << f << " " << x;
        }
    }
}

TEST(CountUnits, CountsUnits1To16Only)
{
    EXPECT_EQ(CountUnits(TUnitSet::FromBits((1u << 0) | (1u << 17))), 0);
    EXPECT_EQ(CountUnits(TUnitSet::FromBits(0xFFFFFFFFu)), 16);
    EXPECT_EQ(CountUnits(AllUnits), 16);
    EXPECT_EQ(CountUnits(TUnitSet{1, 9}), 2);
    EXPECT_EQ(CountUnits(TUnitSet{16}), 1);
    EXPECT_EQ(CountUnits(TUnitSet()), 0);
}

} // namespace
