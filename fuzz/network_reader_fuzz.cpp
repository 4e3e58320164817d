// libFuzzer target: arbitrary bytes from a peer into the instance-to-instance message reader.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return lumidor::test::FuzzNetworkReader(data, size);
}
