/*
 * Lays out each line in turn as a little-endian link and line number, its body and a 0x00, then
 * ends the program with a 00 00 link.
 */
#include "basic_writer.h"

namespace fixture {

Bytes TokenizedProgram(const std::vector<BasicLine>& lines, unsigned base) {
    Bytes out;
    for (const BasicLine& line : lines) {
        // The link is the address just past this line. For example, a first line with a 3-byte
        // body at base 1 gives 1 + 0 + 4 + 3 + 1 = 9.
        const unsigned next = base + static_cast<unsigned>(out.size() + 4 + line.body.size() + 1);
        for (unsigned value : {next, line.number}) {
            out.push_back(static_cast<unsigned char>(value));
            out.push_back(static_cast<unsigned char>(value >> 8));
        }
        out.insert(out.end(), line.body.begin(), line.body.end());
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace fixture
