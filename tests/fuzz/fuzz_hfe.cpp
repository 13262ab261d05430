// libFuzzer target: the HFE reader, and the HFE and D88 writers over what it reads.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzHfe(data, size);
    return 0;
}
