#include "comm/unit_types.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace lumidor;

namespace {

// One row of tests/data/unit_types.tsv, a copy of the unit-type table kept apart from the code.
struct DataRow
{
    int type = -1;
    QString name;
    TUnitTypeInfo info{};
};

// "0,2,3" -> bits 0, 2 and 3; "-" -> none; "1-16" -> bits 1 to 16.
std::uint32_t CodeListBits(const QString &text)
{
    if (text == u"-")
        return 0;
    if (text == u"1-16")
        return 0x1FFFEu;
    std::uint32_t bits = 0;
    for (const QString &item : text.split(u',')) {
        bool ok = false;
        const int code = item.toInt(&ok);
        if (!ok || code < 0 || code > 31)
            throw std::runtime_error("bad code list: " + text.toStdString());
        bits |= 1u << code;
    }
    return bits;
}

bool YesNo(const QString &text)
{
    if (text != u"yes" && text != u"no")
        throw std::runtime_error("bad yes/no: " + text.toStdString());
    return text == u"yes";
}

std::vector<DataRow> LoadDataTable()
{
    QFile file(qEnvironmentVariable("LUMIDOR_TEST_DATA") + QStringLiteral("/unit_types.tsv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot open " + file.fileName().toStdString());
    const std::map<QString, TContinents> continents{{QStringLiteral("America"), {TContinent::America}},
                                                    {QStringLiteral("Europe"), {TContinent::Europe}},
                                                    {QStringLiteral("All"), {TContinent::AllContinents}}};
    const std::map<QString, TUnitCategory> categories{{QStringLiteral("Build in"), TUnitCategory::BuildIn},
                                                      {QStringLiteral("Din rail"), TUnitCategory::DinRail},
                                                      {QStringLiteral("Micro"), TUnitCategory::Micro},
                                                      {QStringLiteral("Plug in"), TUnitCategory::PlugIn},
                                                      {QStringLiteral("Rest"), TUnitCategory::Rest}};

    std::vector<DataRow> rows;
    bool header = true;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (header) { // column titles
            header = false;
            continue;
        }
        const QStringList f = line.split(u'\t');
        if (f.size() != 11)
            throw std::runtime_error("bad row: " + line.toStdString());
        DataRow row;
        bool ok = false;
        row.type = f[0].toInt(&ok);
        const int programming = f[9].toInt(&ok);
        if (!ok || !continents.count(f[2]) || !categories.count(f[3]))
            throw std::runtime_error("bad row: " + line.toStdString());
        row.name = f[1];
        row.info.Continents = continents.at(f[2]);
        row.info.Category = categories.at(f[3]);
        row.info.StandardFunctions = TFunctionSet::FromBits(CodeListBits(f[4]));
        row.info.SelectableFunctions = TFunctionSet::FromBits(CodeListBits(f[5]));
        row.info.ExtendedCodes = TExtendedCodeSet::FromBits(static_cast<std::uint8_t>(CodeListBits(f[6])));
        row.info.AllowedUnits = TUnitSet::FromBits(CodeListBits(f[7]));
        row.info.DimMemory = YesNo(f[8]);
        row.info.ProgrammingMethod = static_cast<std::uint8_t>(programming);
        row.info.RFOnly = YesNo(f[10]);
        rows.push_back(row);
    }
    return rows;
}

TEST(UnitTypeTable, MatchesTheDataCopyFieldByField)
{
    const std::vector<DataRow> rows = LoadDataTable();
    ASSERT_EQ(rows.size(), std::size_t(UnitTypeCount));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DataRow &want = rows[i];
        const TUnitTypeInfo &have = UnitTypeTable[i];
        SCOPED_TRACE(std::to_string(i) + " " + want.name.toStdString());
        ASSERT_EQ(want.type, int(i));
        EXPECT_EQ(UnitTypeName(want.type), want.name);
        EXPECT_EQ(have.Continents.Bits(), want.info.Continents.Bits());
        EXPECT_EQ(have.Category, want.info.Category);
        EXPECT_EQ(have.StandardFunctions.Bits(), want.info.StandardFunctions.Bits());
        EXPECT_EQ(have.SelectableFunctions.Bits(), want.info.SelectableFunctions.Bits());
        EXPECT_EQ(have.ExtendedCodes.Bits(), want.info.ExtendedCodes.Bits());
        EXPECT_EQ(have.AllowedUnits.Bits(), want.info.AllowedUnits.Bits());
        EXPECT_EQ(have.DimMemory, want.info.DimMemory);
        EXPECT_EQ(have.ProgrammingMethod, want.info.ProgrammingMethod);
        EXPECT_EQ(have.RFOnly, want.info.RFOnly);
        EXPECT_EQ(have, want.info); // also catches a field added later and left out above
    }
}

TEST(UnitTypeTable, RowsAreConsistent)
{
    for (int type = 0; type < UnitTypeCount; ++type) {
        const TUnitTypeInfo &info = UnitTypeTable[std::size_t(type)];
        SCOPED_TRACE(UnitTypeName(type).toStdString());
        // "All units on" is a room command that no module obeys.
        EXPECT_FALSE(info.StandardFunctions.Contains(TX10Function::AllUnitsOn));
        EXPECT_FALSE(info.SelectableFunctions.Contains(TX10Function::AllUnitsOn));
        EXPECT_FALSE(info.StandardFunctions.Intersects(info.SelectableFunctions));
        EXPECT_LT(info.StandardFunctions.Bits(), 1u << FunctionCount);
        // Extended codes are obeyed only by types that take the extended-code function.
        EXPECT_EQ(!info.ExtendedCodes.Empty(), info.StandardFunctions.Contains(TX10Function::ExtendedCode));
        EXPECT_FALSE(info.AllowedUnits.Empty());
        EXPECT_TRUE(AllUnits.ContainsAll(info.AllowedUnits));
        EXPECT_LE(info.ProgrammingMethod, 7);
        if (info.RFOnly) {
            EXPECT_TRUE(RFFunctionSet.ContainsAll(info.StandardFunctions | info.SelectableFunctions));
        }
        EXPECT_EQ(info.Continents.Size(), 1);
    }
}

TEST(UnitTypeTable, TypesLimitedToSomeUnitCodes)
{
    EXPECT_EQ(UnitTypeTable[15].AllowedUnits, TUnitSet{1});      // TM13
    EXPECT_EQ(UnitTypeTable[62].AllowedUnits, TUnitSet{1});      // TM751
    EXPECT_EQ(UnitTypeTable[63].AllowedUnits, (TUnitSet{1, 9})); // RR501
    // The table is usable at compile time.
    static_assert(UnitTypeTable[63].AllowedUnits == TUnitSet{1, 9} && UnitTypeTable[63].RFOnly);
    int limited = 0;
    for (const TUnitTypeInfo &info : UnitTypeTable)
        limited += info.AllowedUnits != AllUnits;
    EXPECT_EQ(limited, 3);
}

TEST(UnitTypeTable, NamedTypesAreTheRightRows)
{
    const std::pair<TUnitType, const char *> named[] = {
        {UnitTypeMacro, "Macro"},          {UnitTypeMediaPlayer, "Media Player"},
        {UnitTypeWS467New, "WS467 (new)"}, {UnitTypeShutDown, "Shut Down"},
        {UnitTypeSleep, "Sleep"},          {UnitTypeRestart, "Restart"},
        {UnitTypeHibernate, "Hibernate"}};
    for (const auto &[type, name] : named)
        EXPECT_EQ(UnitTypeName(type), QString::fromLatin1(name));
}

TEST(UnitTypeNames, OutOfRangeTypesAreUnknown)
{
    for (int type : {-1, 64, 255, 1000}) {
        EXPECT_EQ(UnitTypeName(type), QStringLiteral("Unknown unit type")) << type;
        EXPECT_EQ(FindUnitTypeInfo(type), nullptr) << type;
    }
    EXPECT_EQ(FindUnitTypeInfo(63), &UnitTypeTable[63]);
}

TEST(UnitTypeNames, NamesAreUniqueAndLookUpBothWays)
{
    QSet<QString> seen;
    for (int type = 0; type < UnitTypeCount; ++type) {
        const QString name = UnitTypeName(type);
        EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        seen.insert(name);
        EXPECT_EQ(TryUnitTypeFromName(name), TUnitType(type)) << name.toStdString();
    }
    for (const char16_t *text : {u"lm12", u"LM12 ", u"", u"Unknown unit type", u"7", u"WS467 (New)"})
        EXPECT_EQ(TryUnitTypeFromName(QStringView(text)), std::nullopt);
}

} // namespace
