#pragma once

#include <cstddef>
#include <cstdint>

namespace lumidor::test {

// One run of the web control's request reader over fuzzer input: the first byte picks the size of
// the pieces the bytes arrive in (1 to 64), the rest is what a browser sent. Every request read is
// split into its room prefix and command; a broken promise (a limit passed, a path with a blank
// or a control character, a command with an address or level out of range) aborts. Returns 0.
// Shared by the libFuzzer target (fuzz/) and its replay test (tests/comm/test_web_request.cpp).
int FuzzWebRequest(const std::uint8_t *data, std::size_t size);

} // namespace lumidor::test
