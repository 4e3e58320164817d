#pragma once

// How a published version text reads, for everyone who reads one: the update check, the
// installer's signature check and the release tool (which has no Qt, hence plain C++ here).
//
// Only the part after the last "." counts (the build number; the whole text when it has no
// dot), and it must be a plain non-negative whole number. A text holding any control character
// reads as no version at all: a line break in it would let the check read one line while an
// update's signature names another, and a zero byte would end the version the signature covers.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace lumidor {

inline std::optional<std::int64_t> ReleaseBuildNumber(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return std::nullopt;
    }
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
