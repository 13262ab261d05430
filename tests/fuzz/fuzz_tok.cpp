// libFuzzer target: the N88-BASIC tokenizer, checked through the lister.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzTok(data, size);
    return 0;
}
