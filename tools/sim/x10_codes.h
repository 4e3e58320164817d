#pragma once

#include <QString>

#include <cstdint>

namespace lumidor::sim {

// The standard X10 four-bit codes: house codes A..P and unit codes 1..16 share one table.
inline constexpr uint8_t kX10Codes[16] = {6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12};

inline constexpr uint8_t HouseNibble(char letter)
{
    return kX10Codes[(letter - 'A') & 15];
}
inline constexpr uint8_t UnitNibble(int unit)
{
    return kX10Codes[(unit - 1) & 15];
}

// The position (0..15) of a four-bit code in the table: house index or unit number minus 1.
inline constexpr int IndexOfNibble(uint8_t nibble)
{
    for (int i = 0; i < 16; ++i) {
        if (kX10Codes[i] == (nibble & 15))
            return i;
    }
    return 0;
}
inline constexpr char HouseLetter(uint8_t nibble)
{
    return static_cast<char>('A' + IndexOfNibble(nibble));
}
inline constexpr int UnitNumber(uint8_t nibble)
{
    return IndexOfNibble(nibble) + 1;
}

// X10 function codes 0..15 by name, as the log and the upload texts write them.
inline const char *const kFunctionNames[16] = {"All units off",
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
                                               "Status request"};

inline QString FunctionName(int code)
{
    return QString::fromLatin1(kFunctionNames[code & 15]);
}

} // namespace lumidor::sim
