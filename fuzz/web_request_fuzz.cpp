// libFuzzer target: arbitrary bytes from a browser into the web control's request reader.
#include "support/web_request_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return lumidor::test::FuzzWebRequest(data, size);
}
