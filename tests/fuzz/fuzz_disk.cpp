// libFuzzer target: the whole-container model, the N88-BASIC file system and its checks.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzDisk(data, size);
    return 0;
}
