#pragma once

#include <cstddef>
#include <cstdint>

namespace lumidor::test {

// One run of the house document reader over fuzzer input. A document that reads must write back
// to a document that reads again and writes the very same bytes; a broken promise aborts. A
// document that fails must say why. Returns 0.
// Shared by the libFuzzer target (fuzz/) and its replay test (tests/house/test_house_file_fuzz.cpp).
int FuzzHouseFile(const std::uint8_t *data, std::size_t size);

} // namespace lumidor::test
