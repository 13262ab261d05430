// A program that fills up to `limit` bytes of the 64 KiB a PC-8801 can hold: the sample program's
// lines of keywords, strings, remarks and number constants of every kind again and again,
// renumbered. For the lister's and the tokenizer's timings.
#pragma once

#include <cstddef>

#include "basic_writer.h"
#include "sample.h"

inline fixture::Bytes BigProgram(std::size_t limit = 65535) {
    // The sample program's lines again and again, renumbered, up to just under 64 KiB.
    const fixture::Bytes one = SampleProgram();
    std::vector<fixture::BasicLine> bodies;
    for (size_t at = 0; at + 4 <= one.size() && (one[at] | one[at + 1]);) {
        size_t end = at + 4;
        while (one[end])
            end += one[end] == 0x0E || one[end] == 0x1C || one[end] == 0x0C ? 3
                   : one[end] == 0x1D                                       ? 5
                   : one[end] == 0x1F                                       ? 9
                                                                            : 1;
        bodies.push_back({0, fixture::Bytes(one.begin() + at + 4, one.begin() + end)});
        at = end + 1;
    }
    std::vector<fixture::BasicLine> lines;
    size_t size = 2;
    for (unsigned number = 10; number <= 65529; number += 10) {
        fixture::BasicLine line = bodies[lines.size() % bodies.size()];
        line.number = number;
        if (size + line.body.size() + 5 > limit - 1) break;
        size += line.body.size() + 5;
        lines.push_back(line);
    }
    return fixture::TokenizedProgram(lines);
}
