#include "comm/x10.h"

#include <algorithm>

#include <array>
#include <cstddef>

namespace lumidor {

namespace {

constexpr std::array<const char16_t *, FunctionCount> FunctionNames{
    u"All units off",
    u"All lights on",
    u"On",
    u"Off",
    u"Dim",
    u"Bright",
    u"All lights off",
    u"Extended code",
    u"Hail request",
    u"Hail acknowledge",
    u"Preset dim 1",
    u"Preset dim 2",
    u"Extended data",
    u"Status on",
    u"Status off",
    u"Status request",
    u"All units on",
    u"Play",
    u"Stop",
    u"Next",
    u"Previous",
    u"Execute",
};

constexpr std::array<const char16_t *, ExtendedCodeCount> ExtendedCodeNames{
    u"Preset dim level",        u"Open shutter",
    u"Open all shutters",       u"Open all shutters for all house codes",
    u"Close all shutters",      u"Close all shutters for all house codes",
    u"All units on (extended)", u"All units off (extended)",
};

constexpr std::array<const char16_t *, DimDurationCount> DimDurationNames{
    u"3,7 seconds",
    u"30 seconds",
    u"1 minute",
    u"5 minutes",
};

constexpr std::array<const char16_t *, UnitCategoryCount> UnitCategoryNames{
    u"Build in", u"Din rail", u"Micro", u"Plug in", u"Rest",
};

constexpr std::array<const char16_t *, ContinentCount> ContinentNames{
    u"America",
    u"Europe",
    u"All continents",
};

// The standard X10 four-bit code of house A..P and, alike, of unit 1..16.
constexpr std::array<std::uint8_t, 16> X10Codes{6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12};

// X10Codes inverted: the position (0 for A or unit 1) of each four-bit code.
constexpr std::array<std::uint8_t, 16> X10Positions = [] {
    std::array<std::uint8_t, 16> positions{};
    for (std::size_t i = 0; i < X10Codes.size(); ++i)
        positions[X10Codes[i]] = static_cast<std::uint8_t>(i);
    return positions;
}();

template <typename Code, std::size_t N>
QString NameOf(const std::array<const char16_t *, N> &names, Code code, const char *unknown)
{
    const auto index = static_cast<std::size_t>(code);
    if (index >= N)
        return QString::fromLatin1(unknown);
    return QString::fromUtf16(names[index]);
}

template <typename Code, std::size_t N>
std::optional<Code> CodeOf(const std::array<const char16_t *, N> &names, QStringView name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == QStringView(names[i]))
            return static_cast<Code>(i);
    }
    return std::nullopt;
}

} // namespace

QString FunctionName(TX10Function function)
{
    return NameOf(FunctionNames, function, "Unknown function code");
}

QString ExtendedCodeName(TExtendedCode code)
{
    return NameOf(ExtendedCodeNames, code, "Unknown extended code");
}

QString DimDurationName(TDimDuration duration)
{
    return NameOf(DimDurationNames, duration, "Unknown dim duration");
}

QString UnitCategoryName(TUnitCategory category)
{
    return NameOf(UnitCategoryNames, category, "Unknown unit category");
}

QString ContinentName(TContinent continent)
{
    return NameOf(ContinentNames, continent, "Unknown continent");
}

std::optional<TX10Function> TryFunctionFromName(QStringView name)
{
    return CodeOf<TX10Function>(FunctionNames, name);
}

std::optional<TExtendedCode> TryExtendedCodeFromName(QStringView name)
{
    return CodeOf<TExtendedCode>(ExtendedCodeNames, name);
}

std::optional<TDimDuration> TryDimDurationFromName(QStringView name)
{
    return CodeOf<TDimDuration>(DimDurationNames, name);
}

TX10Function FunctionFromName(QStringView name)
{
    return TryFunctionFromName(name).value_or(TX10Function::AllUnitsOff);
}

TExtendedCode ExtendedCodeFromName(QStringView name)
{
    return TryExtendedCodeFromName(name).value_or(TExtendedCode::PresetDimLevel);
}

TDimDuration DimDurationFromName(QStringView name)
{
    return TryDimDurationFromName(name).value_or(TDimDuration::Seconds3_7);
}

std::uint8_t HouseCodeToX10(THouseCode house)
{
    if (!IsValidHouseCode(house))
        return X10Codes[0];
    return X10Codes[static_cast<std::size_t>(house - FirstHouseCode)];
}

std::uint8_t UnitCodeToX10(TUnitCode unit)
{
    if (!IsValidUnitCode(unit))
        return X10Codes[0];
    return X10Codes[static_cast<std::size_t>(unit - FirstUnitCode)];
}

THouseCode HouseCodeFromX10(std::uint8_t code)
{
    if (code >= X10Positions.size())
        return FirstHouseCode;
    return static_cast<THouseCode>(FirstHouseCode + X10Positions[code]);
}

TUnitCode UnitCodeFromX10(std::uint8_t code)
{
    if (code >= X10Positions.size())
        return FirstUnitCode;
    return static_cast<TUnitCode>(FirstUnitCode + X10Positions[code]);
}

bool ParseAddress(QStringView text, THouseCode &house, TUnitCode &unit)
{
    if (text.size() < 2)
        return false;
    // Decimal digits only: no sign, blank, hex prefix or other notation after the letter.
    const QStringView digits = text.mid(1);
    int number = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
        number = number * 10 + (c.unicode() - u'0');
        if (number > LastUnitCode * 1000) // stays far from overflow for any run of leading digits
            return false;
    }
    const char16_t letter = text[0].unicode();
    const char16_t upper = (letter >= u'a' && letter <= u'z') ? char16_t(letter - u'a' + u'A') : letter;
    if (upper < FirstHouseCode || upper > LastHouseCode || !IsValidUnitCode(number))
        return false;
    house = static_cast<THouseCode>(upper);
    unit = static_cast<TUnitCode>(number);
    return true;
}

std::optional<TX10Address> ParseAddress(QStringView text)
{
    TX10Address address;
    if (!ParseAddress(text, address.House, address.Unit))
        return std::nullopt;
    return address;
}

QString AddressText(THouseCode house, TUnitCode unit)
{
    return QChar(QLatin1Char(house)) + QString::number(unit);
}

std::optional<TExtendedBytes> ExtendedCodeBytes(TExtendedCode code, TDimLevel dims, TDimDuration duration)
{
    const int level = std::min<int>(dims, 100);
    const auto bytes = [](int data, int command) {
        return TExtendedBytes{static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(command)};
    };
    switch (code) {
    case TExtendedCode::PresetDimLevel:
        return bytes((level * 63 / 100) + (static_cast<int>(duration) & 3) * 64, 0x31);
    case TExtendedCode::OpenShutter:
        return bytes(level * 25 / 100, 0x01);
    case TExtendedCode::OpenAllShutters:
        return bytes(0, 0x04);
    case TExtendedCode::OpenAllShuttersAllHouseCodes:
        return bytes(0, 0x05);
    case TExtendedCode::CloseAllShutters:
        return bytes(0, 0x0B);
    case TExtendedCode::CloseAllShuttersAllHouseCodes:
        return bytes(0, 0x0C);
    case TExtendedCode::AllUnitsOnExtended:
        return bytes(0, 0x33);
    case TExtendedCode::AllUnitsOffExtended:
        return bytes(0, 0x34);
    }
    return std::nullopt;
}

bool IsGlobalFunction(TX10Function function, TExtendedCode code)
{
    switch (function) {
    case TX10Function::AllUnitsOff:
    case TX10Function::AllLightsOn:
    case TX10Function::AllLightsOff:
        return true;
    case TX10Function::ExtendedCode:
        return AllHouseExtendedCodes.Contains(code) || HouseExtendedCodes.Contains(code);
    default:
        return false;
    }
}

int CountUnits(TUnitSet units)
{
    return (units & AllUnits).Size();
}

} // namespace lumidor
