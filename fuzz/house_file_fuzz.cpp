// libFuzzer target: arbitrary bytes as a ".x10" house document.
#include "support/house_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return lumidor::test::FuzzHouseFile(data, size);
}
