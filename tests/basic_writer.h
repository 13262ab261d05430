// Assembles N88-BASIC programs in tokenized form, as SAVE "name" writes them, from the bytes of
// their lines.
#pragma once

#include <vector>

#include "d88writer.h"

namespace fixture {

struct BasicLine {
    unsigned number;
    Bytes body;  // tokens and characters, without the terminating 0x00
};

// The program as it lay in memory from address `base` on: each line's link (the address of the
// next line), its number, its body and a 0x00, then the 00 00 link that ends the program.
Bytes TokenizedProgram(const std::vector<BasicLine>& lines, unsigned base = 0x0001);

}  // namespace fixture
