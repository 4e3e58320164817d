#pragma once

// The X10 vocabulary every part of the program speaks: house and unit codes, unit sets, function
// and extended codes, dim durations, unit categories and continents, their display texts (which
// are also the keywords of the command line, the script arguments, the log and the macro
// editor), the text-to-code lookups, the standard X10 four-bit code table and address parsing.
// Everything here is stateless and safe to call from any thread.
//
// Name texts come in two directions:
//   FunctionName(code)            -> the text, or "Unknown function code" for a code out of range
//   FunctionFromName(text)        -> the code, or 0 when the text is no name (for callers that
//                                    want the old default)
//   TryFunctionFromName(text)     -> std::optional: use this for text that comes from outside
//                                    (command line, web, network, documents) so that a wrong
//                                    word is reported instead of turning into code 0.
// Comparisons of names are exact and case-sensitive.

#include "comm/bit_set.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumidor {

// House code: the character 'A' to 'P'.
using THouseCode = char;
// Unit code: 1 to 16.
using TUnitCode = std::uint8_t;

inline constexpr THouseCode FirstHouseCode = 'A';
inline constexpr THouseCode LastHouseCode = 'P';
inline constexpr TUnitCode FirstUnitCode = 1;
inline constexpr TUnitCode LastUnitCode = 16;

constexpr bool IsValidHouseCode(THouseCode house)
{
    return house >= FirstHouseCode && house <= LastHouseCode;
}
constexpr bool IsValidUnitCode(int unit)
{
    return unit >= FirstUnitCode && unit <= LastUnitCode;
}
// The house code a text names: exactly one letter 'A' to 'P', in upper case; none for any other
// text.
constexpr std::optional<THouseCode> HouseCodeFromText(QStringView text)
{
    if (text.size() != 1 || text[0].unicode() > 0x7F || !IsValidHouseCode(THouseCode(text[0].unicode())))
        return std::nullopt;
    return THouseCode(text[0].unicode());
}

// Unit set: 32 bits, bit n for unit n; only bits 1 to 16 stand for units, bit 0 never.
using TUnitSet = TBitSet<TUnitCode, std::uint32_t>;
// Every unit code 1 to 16.
inline constexpr TUnitSet AllUnits = TUnitSet::FromBits(0x0001FFFEu);

// Function code: 0 to 15 are the standard X10 function codes; 16 to 21 are carried out by the
// computer or stand for room-wide commands. Values outside 0..21 can arrive from outside; every
// lookup below copes with them.
enum class TX10Function : std::uint8_t
{
    AllUnitsOff = 0,
    AllLightsOn = 1,
    On = 2,
    Off = 3,
    Dim = 4,
    Bright = 5,
    AllLightsOff = 6,
    ExtendedCode = 7,
    HailRequest = 8,
    HailAcknowledge = 9,
    PresetDim1 = 10,
    PresetDim2 = 11,
    ExtendedData = 12,
    StatusOn = 13,
    StatusOff = 14,
    StatusRequest = 15,
    AllUnitsOn = 16,
    Play = 17,
    Stop = 18,
    Next = 19,
    Previous = 20,
    Execute = 21,
};
inline constexpr int FunctionCount = 22;

// Function set: 32 bits, bit n for function code n.
using TFunctionSet = TBitSet<TX10Function, std::uint32_t>;

// Extended code, meaningful with function ExtendedCode (7) only. PresetDimLevel and OpenShutter
// address units and carry a level; OpenAllShutters, CloseAllShutters, AllUnitsOnExtended and
// AllUnitsOffExtended address every unit of one house code; the two "...AllHouseCodes" codes
// address every house code.
enum class TExtendedCode : std::uint8_t
{
    PresetDimLevel = 0,
    OpenShutter = 1,
    OpenAllShutters = 2,
    OpenAllShuttersAllHouseCodes = 3,
    CloseAllShutters = 4,
    CloseAllShuttersAllHouseCodes = 5,
    AllUnitsOnExtended = 6,
    AllUnitsOffExtended = 7,
};
inline constexpr int ExtendedCodeCount = 8;

// Extended-code set: 8 bits, bit n for extended code n.
using TExtendedCodeSet = TBitSet<TExtendedCode, std::uint8_t>;

// How long a dim takes.
enum class TDimDuration : std::uint8_t
{
    Seconds3_7 = 0, // "3,7 seconds"
    Seconds30 = 1,
    Minute1 = 2,
    Minutes5 = 3,
};
inline constexpr int DimDurationCount = 4;

// Mounting category of a unit type.
enum class TUnitCategory : std::uint8_t
{
    BuildIn = 0,
    DinRail = 1,
    Micro = 2,
    PlugIn = 3,
    Rest = 4,
};
inline constexpr int UnitCategoryCount = 5;

// Where a unit type is sold.
enum class TContinent : std::uint8_t
{
    America = 0,
    Europe = 1,
    AllContinents = 2,
};
inline constexpr int ContinentCount = 3;

// Continent set: 8 bits, bit 0 America, bit 1 Europe, bit 2 all continents.
using TContinents = TBitSet<TContinent, std::uint8_t>;

// Dim level: percent 0 to 100.
using TDimLevel = std::uint8_t;

// --- Constant sets ---------------------------------------------------------------------------

// Functions that can address a whole house code (the macro editor offers them for "All" units).
inline constexpr TFunctionSet HouseFunctionSet{TX10Function::AllUnitsOff, TX10Function::AllLightsOn,
                                               TX10Function::AllLightsOff, TX10Function::ExtendedCode};
// Functions that address units.
inline constexpr TFunctionSet UnitFunctionSet{
    TX10Function::On,           TX10Function::Off,           TX10Function::Dim,  TX10Function::Bright,
    TX10Function::ExtendedCode, TX10Function::StatusRequest, TX10Function::Play, TX10Function::Stop,
    TX10Function::Next,         TX10Function::Previous};
// Functions that a radio-only unit type can be sent.
inline constexpr TFunctionSet RFFunctionSet{TX10Function::On, TX10Function::Off, TX10Function::Dim,
                                            TX10Function::Bright};
// Extended codes that address every house code.
inline constexpr TExtendedCodeSet AllHouseExtendedCodes{TExtendedCode::OpenAllShuttersAllHouseCodes,
                                                        TExtendedCode::CloseAllShuttersAllHouseCodes};
// Extended codes that address one whole house code.
inline constexpr TExtendedCodeSet HouseExtendedCodes{
    TExtendedCode::OpenAllShutters, TExtendedCode::CloseAllShutters, TExtendedCode::AllUnitsOnExtended,
    TExtendedCode::AllUnitsOffExtended};

// --- Code to text -----------------------------------------------------------------------------

// "On", "Dim", ...; "Unknown function code" for a code above 21.
QString FunctionName(TX10Function function);
// "Preset dim level", ...; "Unknown extended code" for a code above 7.
QString ExtendedCodeName(TExtendedCode code);
// "3,7 seconds", "30 seconds", "1 minute", "5 minutes"; "Unknown dim duration" otherwise.
QString DimDurationName(TDimDuration duration);
// "Build in", "Din rail", "Micro", "Plug in", "Rest"; "Unknown unit category" otherwise.
QString UnitCategoryName(TUnitCategory category);
// "America", "Europe", "All continents"; "Unknown continent" otherwise.
QString ContinentName(TContinent continent);

// --- Text to code -----------------------------------------------------------------------------

// The code whose name equals `name` exactly, or 0 ("All units off", "Preset dim level",
// "3,7 seconds") when there is none.
TX10Function FunctionFromName(QStringView name);
TExtendedCode ExtendedCodeFromName(QStringView name);
TDimDuration DimDurationFromName(QStringView name);

// The same lookups for text from outside: std::nullopt when `name` is no name.
std::optional<TX10Function> TryFunctionFromName(QStringView name);
std::optional<TExtendedCode> TryExtendedCodeFromName(QStringView name);
std::optional<TDimDuration> TryDimDurationFromName(QStringView name);

// --- Standard X10 four-bit codes ----------------------------------------------------------------

// The four-bit code of house 'A' to 'P'; any other character gives 6 (the code of 'A').
std::uint8_t HouseCodeToX10(THouseCode house);
// The four-bit code of unit 1 to 16; any other value gives 6 (the code of unit 1).
std::uint8_t UnitCodeToX10(TUnitCode unit);
// The inverse mappings, for decoding received codes; a value above 15 gives 'A' and 1.
THouseCode HouseCodeFromX10(std::uint8_t code);
TUnitCode UnitCodeFromX10(std::uint8_t code);

// --- Addresses and sets -------------------------------------------------------------------------

// Parses an address such as "A1", "a1", "P16" or "b05": a house letter (either case) followed by
// decimal digits only, giving 1 to 16. On success `house` gets the upper-case letter, `unit` the
// number, and the result is true; on failure both keep their values and the result is false.
bool ParseAddress(QStringView text, THouseCode &house, TUnitCode &unit);

// An X10 address: a house code and a unit code.
struct TX10Address
{
    THouseCode House = FirstHouseCode;
    TUnitCode Unit = FirstUnitCode;
    friend constexpr bool operator==(TX10Address, TX10Address) = default;
    // House first, then unit: "A2" < "A10" < "B1".
    friend constexpr auto operator<=>(TX10Address, TX10Address) = default;
};
// For QHash / QSet keys.
inline size_t qHash(TX10Address address, size_t seed = 0) noexcept
{
    return ::qHash((static_cast<unsigned>(static_cast<unsigned char>(address.House)) << 8) | address.Unit,
                   seed);
}
// ParseAddress for callers that prefer a value: std::nullopt when the text is no address.
std::optional<TX10Address> ParseAddress(QStringView text);
// The written form of an address: the letter followed by the number, as in "A1".
QString AddressText(THouseCode house, TUnitCode unit);
inline QString AddressText(TX10Address address)
{
    return AddressText(address.House, address.Unit);
}

// True when the function addresses a house code (or every house code) and carries no unit set:
// functions AllUnitsOff, AllLightsOn and AllLightsOff, or ExtendedCode with an extended code in
// AllHouseExtendedCodes or HouseExtendedCodes. AllUnitsOn (16) is a room command, not global.
bool IsGlobalFunction(TX10Function function, TExtendedCode code);

// The data and command bytes that carry an extended code on the power line (the same for every
// controller and for the interface memory). Dims above 100 count as 100; none for a code that
// is no extended code.
struct TExtendedBytes
{
    std::uint8_t Data = 0;
    std::uint8_t Command = 0;
};
std::optional<TExtendedBytes> ExtendedCodeBytes(TExtendedCode code, TDimLevel dims, TDimDuration duration);

// The number of unit codes 1 to 16 in the set (bit 0 and bits above 16 do not count).
int CountUnits(TUnitSet units);

} // namespace lumidor
