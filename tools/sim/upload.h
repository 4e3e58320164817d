#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumidor::sim {

// Builds the bytes of one upload (the mask byte, then the data bytes; the length byte is added
// when it is sent) from power-line traffic written as text, for example "A1 On", "B Dim 30",
// "A1 A2 Off", "C All lights on", "D5 Extended 31 0x31" (data byte, command byte). A unit
// address is a house letter and a unit number; a function takes the house of the token before
// it. Dim and Bright take a percentage, sent as the amount 0..210. Names are case-blind.
// Returns nothing and sets *error for text it cannot read or an upload above 8 data bytes.
std::optional<std::vector<uint8_t>> ParseUpload(const QString &text, QString *error = nullptr);

// Reads an upload back as text, one item per address or function ("A1", "A On", "B Dim 30%").
QString DescribeUpload(const std::vector<uint8_t> &maskAndData);

} // namespace lumidor::sim
