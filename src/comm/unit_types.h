#pragma once

// The constant table of the 64 X10 module models the program knows. A row says where the model
// is sold, how it is mounted, which functions and extended codes it obeys (always, or once
// programmed to), which unit codes it can carry, whether it remembers its dim level, how it is
// programmed and whether it is reached by radio only. The table is constexpr: index it with a
// unit type that IsValidUnitType accepts (a type read from a file or the network may not be),
// or use FindUnitTypeInfo.
//
//   const TUnitTypeInfo &info = UnitTypeTable[type];
//   if (info.StandardFunctions.Contains(TX10Function::Dim)) ...
//   UnitTypeName(type)              -> "LM12", or "Unknown unit type"
//   TryUnitTypeFromName(u"LM12")    -> 7, or std::nullopt

#include "comm/x10.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace lumidor {

// Unit type: 0 to 63, the index of a row of UnitTypeTable.
using TUnitType = std::uint8_t;
inline constexpr int UnitTypeCount = 64;

constexpr bool IsValidUnitType(int type)
{
    return type >= 0 && type < UnitTypeCount;
}

// Types with behaviour of their own elsewhere.
inline constexpr TUnitType UnitTypeMacro = 13;       // its device runs its On or Off macro
inline constexpr TUnitType UnitTypeMediaPlayer = 17; // computer-side
inline constexpr TUnitType UnitTypeWS467New = 43;    // ignores Dim and Bright while off
inline constexpr TUnitType UnitTypeShutDown = 44;    // computer-side
inline constexpr TUnitType UnitTypeSleep = 45;       // computer-side
inline constexpr TUnitType UnitTypeRestart = 46;     // computer-side
inline constexpr TUnitType UnitTypeHibernate = 47;   // computer-side

// One row of the unit-type table.
struct TUnitTypeInfo
{
    TContinents Continents;           // where the model is sold
    TUnitCategory Category;           // mounting category
    TFunctionSet StandardFunctions;   // functions every module of the type accepts
    TFunctionSet SelectableFunctions; // further functions a module can be programmed to accept
    TExtendedCodeSet ExtendedCodes;   // extended codes the type obeys
    TUnitSet AllowedUnits;            // unit codes a module of the type can carry
    bool DimMemory;                   // the module remembers its dim level
    std::uint8_t ProgrammingMethod;   // 0 none; 1 to 7 select a module programming procedure
    bool RFOnly;                      // reached by radio only

    friend constexpr bool operator==(const TUnitTypeInfo &, const TUnitTypeInfo &) = default;
};

namespace unit_type_rows {
// Short spellings that keep every row of the table on one line; codes are written as numbers.
inline constexpr TContinents Am{TContinent::America};
inline constexpr TContinents Eu{TContinent::Europe};
inline constexpr TContinents All{TContinent::AllContinents};
inline constexpr TUnitCategory BuildIn = TUnitCategory::BuildIn;
inline constexpr TUnitCategory DinRail = TUnitCategory::DinRail;
inline constexpr TUnitCategory Micro = TUnitCategory::Micro;
inline constexpr TUnitCategory PlugIn = TUnitCategory::PlugIn;
inline constexpr TUnitCategory Rest = TUnitCategory::Rest;
inline constexpr TUnitSet Any = AllUnits;

template <typename... Codes> constexpr TFunctionSet F(Codes... codes)
{
    return TFunctionSet{static_cast<TX10Function>(codes)...};
}
template <typename... Codes> constexpr TExtendedCodeSet X(Codes... codes)
{
    return TExtendedCodeSet{static_cast<TExtendedCode>(codes)...};
}
template <typename... Codes> constexpr TUnitSet U(Codes... codes)
{
    return TUnitSet{static_cast<TUnitCode>(codes)...};
}
} // namespace unit_type_rows

// Fields per row: continents, category, standard functions, selectable functions, extended
// codes, allowed units, dim memory, programming method, radio only.
// clang-format off
inline constexpr std::array<TUnitTypeInfo, UnitTypeCount> UnitTypeTable = [] {
    using namespace unit_type_rows;
    return std::array<TUnitTypeInfo, UnitTypeCount>{{
        // 0 AD10
        {Eu, DinRail, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 1 AM12
        {Eu, PlugIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 2 AM12W
        {Eu, Rest, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 3 AW10
        {Eu, BuildIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 4 AW12
        {Eu, Micro, F(2, 3), F(0, 1, 6), X(), Any, false, 1, false},
        // 5 AWM2
        {Eu, Micro, F(2, 3, 13, 14, 15), F(0, 1), X(), Any, false, 2, false},
        // 6 LD11
        {Eu, DinRail, F(0, 1, 2, 3, 4, 5, 6, 7), F(), X(0, 6, 7), Any, true, 0, false},
        // 7 LM12
        {Eu, PlugIn, F(0, 1, 2, 3, 4, 5), F(), X(), Any, false, 0, false},
        // 8 LM12W
        {Eu, Rest, F(0, 1, 2, 3, 4, 5), F(), X(), Any, false, 0, false},
        // 9 LM15
        {Eu, Rest, F(0, 1, 2, 3, 6), F(), X(), Any, false, 4, false},
        // 10 LW11
        {Eu, BuildIn, F(0, 1, 2, 3, 4, 5, 6, 7), F(), X(0, 6, 7), Any, true, 0, false},
        // 11 LW12
        {Eu, Micro, F(2, 3, 4, 5, 7), F(0, 1, 6), X(0), Any, true, 1, false},
        // 12 LWM1
        {Eu, Micro, F(2, 3, 4, 5, 7, 13, 14, 15), F(0, 1), X(0, 6, 7), Any, true, 2, false},
        // 13 Macro
        {All, Rest, F(2, 3), F(), X(), Any, false, 0, false},
        // 14 SW10
        {Eu, BuildIn, F(2, 3, 4, 5, 7), F(), X(1, 2, 3, 4, 5), Any, true, 6, false},
        // 15 TM13
        {Eu, PlugIn, F(0, 2, 3, 13, 14, 15), F(), X(), U(1), false, 0, false},
        // 16 UM7206 continuous
        {Eu, Rest, F(2, 3), F(), X(), Any, false, 0, false},
        // 17 Media Player
        {All, Rest, F(17, 18, 19, 20), F(), X(), Any, false, 0, false},
        // 18 SWM1P
        {Eu, Micro, F(2, 3, 4, 5, 7, 13, 14, 15), F(), X(1, 2, 3, 4, 5), Any, true, 7, false},
        // 19 AWM2P
        {Eu, Micro, F(2, 3, 13, 14, 15), F(0, 1), X(), Any, false, 2, false},
        // 20 LM465
        {Am, PlugIn, F(0, 1, 2, 3, 4, 5), F(), X(), Any, false, 0, false},
        // 21 LM14A
        {Am, PlugIn, F(0, 1, 2, 3, 4, 5, 6, 7, 13, 14, 15), F(), X(0, 6, 7), Any, true, 0, false},
        // 22 LM15A
        {Am, Rest, F(0, 1, 2, 3), F(), X(), Any, false, 4, false},
        // 23 AM486
        {Am, PlugIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 24 AM466
        {Am, PlugIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 25 AM14A
        {Am, PlugIn, F(0, 2, 3, 13, 14, 15), F(), X(), Any, false, 0, false},
        // 26 HD243
        {Am, PlugIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 27 HD245
        {Am, PlugIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 28 SR227
        {Am, BuildIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 29 Leviton 6280
        {Am, BuildIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 30 Leviton 6227
        {Am, BuildIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 31 Leviton 220V
        {Am, BuildIn, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 32 WS467
        {Am, BuildIn, F(0, 1, 2, 3, 4, 5, 6), F(), X(), Any, false, 0, false},
        // 33 WS477
        {Am, BuildIn, F(0, 1, 2, 3, 4, 5, 6), F(), X(), Any, false, 0, false},
        // 34 Leviton 6381
        {Am, BuildIn, F(0, 1, 2, 3, 4, 5, 7), F(), X(0, 6, 7), Any, true, 0, false},
        // 35 Leviton 6383
        {Am, BuildIn, F(0, 1, 2, 3, 4, 5, 7), F(), X(0, 6, 7), Any, true, 0, false},
        // 36 Leviton 6291
        {Am, BuildIn, F(0, 1, 2, 3), F(), X(), Any, false, 0, false},
        // 37 Leviton 6371
        {Am, BuildIn, F(0, 1, 2, 3), F(), X(), Any, false, 0, false},
        // 38 Leviton 6293
        {Am, BuildIn, F(0, 1, 2, 3), F(), X(), Any, false, 0, false},
        // 39 Leviton 6381U
        {Am, BuildIn, F(0, 1, 2, 3, 6), F(), X(), Any, false, 0, false},
        // 40 PCS X-10 Smart Switch
        {Am, BuildIn, F(0, 1, 2, 3, 4, 5, 7), F(), X(0, 6, 7), Any, true, 0, false},
        // 41 UM506 continuous
        {Am, Rest, F(2, 3), F(), X(), Any, false, 0, false},
        // 42 LM465 (new)
        {Am, PlugIn, F(0, 1, 2, 3, 4, 5, 6, 7), F(), X(0, 6, 7), Any, true, 0, false},
        // 43 WS467 (new)
        {Am, BuildIn, F(0, 1, 2, 3, 4, 5, 6, 7), F(), X(0, 6, 7), Any, true, 0, false},
        // 44 Shut Down
        {All, Rest, F(21), F(), X(), Any, false, 0, false},
        // 45 Sleep
        {All, Rest, F(21), F(), X(), Any, false, 0, false},
        // 46 Restart
        {All, Rest, F(21), F(), X(), Any, false, 0, false},
        // 47 Hibernate
        {All, Rest, F(21), F(), X(), Any, false, 0, false},
        // 48 S2026
        {Eu, PlugIn, F(0, 1, 2, 3, 4, 5), F(), X(), Any, false, 5, false},
        // 49 S2027
        {Eu, PlugIn, F(0, 2, 3), F(), X(), Any, false, 5, false},
        // 50 S4022
        {Eu, PlugIn, F(2, 3), F(), X(), Any, false, 0, true},
        // 51 SW12
        {Eu, Micro, F(2, 3, 4, 5, 7), F(), X(1, 2, 3, 4, 5), Any, true, 0, false},
        // 52 UM506 pulse
        {Am, Rest, F(2), F(), X(), Any, false, 0, false},
        // 53 UM7206 pulse
        {Eu, Rest, F(2), F(), X(), Any, false, 0, false},
        // 54 AD11
        {Eu, DinRail, F(0, 2, 3), F(), X(), Any, false, 0, false},
        // 55 AMM31
        {Eu, Micro, F(0, 2, 3), F(1), X(), Any, false, 3, false},
        // 56 AMM32
        {Eu, Micro, F(0, 2, 3), F(1), X(), Any, false, 3, false},
        // 57 LMM21
        {Eu, Micro, F(0, 1, 2, 3, 4, 5, 7), F(), X(0), Any, true, 3, false},
        // 58 LMM22
        {Eu, Micro, F(0, 1, 2, 3, 4, 5, 7), F(), X(0), Any, true, 3, false},
        // 59 LMM31
        {Eu, Micro, F(0, 1, 2, 3, 4, 5, 7), F(), X(0), Any, true, 3, false},
        // 60 LMM32
        {Eu, Micro, F(0, 1, 2, 3, 4, 5, 7), F(), X(0), Any, true, 3, false},
        // 61 SMM31
        {Eu, Micro, F(2, 3, 4, 5), F(), X(), Any, false, 3, false},
        // 62 TM751
        {Am, PlugIn, F(2, 3), F(), X(), U(1), false, 0, true},
        // 63 RR501
        {Am, PlugIn, F(2, 3), F(), X(), U(1, 9), false, 0, true},
    }};
}();
// clang-format on

// The row of `type`, or nullptr when the type is out of range.
constexpr const TUnitTypeInfo *FindUnitTypeInfo(int type)
{
    return IsValidUnitType(type) ? &UnitTypeTable[static_cast<std::size_t>(type)] : nullptr;
}

// The model name of a type ("AD10", "Leviton 6280", "WS467 (new)", ...), or "Unknown unit type".
QString UnitTypeName(int type);
// The type whose name equals `name` exactly (case-sensitive), or std::nullopt.
std::optional<TUnitType> TryUnitTypeFromName(QStringView name);

} // namespace lumidor
