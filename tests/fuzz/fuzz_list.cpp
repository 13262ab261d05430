// libFuzzer target: the N88-BASIC lister's decoder.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzList(data, size);
    return 0;
}
