#pragma once

#include <cstddef>
#include <cstdint>

namespace lumidor::test {

// One run of the network reader over fuzzer input: the first byte's lowest bit picks the reading
// side (0 server, 1 client), the rest is what the peer sent. Every message read must write back
// to bytes that read as the very same message; a broken promise aborts. Returns 0.
// Shared by the libFuzzer target (fuzz/) and its replay test (tests/comm/test_fuzz_replay.cpp).
int FuzzNetworkReader(const std::uint8_t *data, std::size_t size);

} // namespace lumidor::test
