#pragma once

// How a published version text reads, for everyone who reads one: the update check (from the
// bytes exactly as they were downloaded), the installer's signature check and the release tool
// (which has no Qt, hence plain C++ here). One function decides from the bytes, so the tool
// signs exactly the texts the program offers, and the signature then names the bytes the
// program read.
//
// Only the part after the last "." counts (the build number; the whole text when it has no
// dot), and it must be a plain non-negative whole number in ASCII digits that fits 63 bits.
// Besides, the whole text must be one line of UTF-8 as the program reads it back:
//   - no control character: a line break in it would let the check read one line while an
//     update's signature names another, and a zero byte ends a text early for every reader
//     that stops there;
//   - well-formed UTF-8 (no stray byte, no overlong form, no surrogate, nothing above U+10FFFF):
//     the program would read a replacement character in its place, which is other bytes;
//   - no byte-order mark at its start: a decoder drops it, so the version the program names
//     would lack the three bytes the signature covers.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace lumidor {

// Whether `text` is well-formed UTF-8 (as above).
inline bool IsWellFormedUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned long point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            point = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            point = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3f);
        }
        static constexpr unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

// The build number of the published version text `text` (its bytes); none when it does not
// read as a version.
inline std::optional<std::int64_t> ReleaseBuildNumber(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return std::nullopt;
    }
    if (text.substr(0, 3) == std::string_view("\xEF\xBB\xBF", 3) || !IsWellFormedUtf8(text))
        return std::nullopt;
    const std::size_t dot = text.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? text : text.substr(dot + 1);
    if (last.empty())
        return std::nullopt;
    std::int64_t number = 0;
    for (const char c : last) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (number > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

} // namespace lumidor
