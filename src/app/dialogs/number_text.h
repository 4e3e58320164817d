#pragma once

#include <QString>

#include <cstdint>

namespace lumidor {

// A whole number with the locale's thousands separator, as the picture "#,###" writes it: no
// digits at all for 0.
QString ThousandsText(std::uint64_t value);

} // namespace lumidor
