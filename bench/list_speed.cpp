// Times the lister's decoder on a program that fills the 64 KiB a PC-8801 can hold: lines of
// keywords, strings, remarks and number constants of every kind. Prints the time of one listing.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "basic_writer.h"
#include "listing.h"
#include "sample.h"

int main(int argc, char** argv) {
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
        if (size + line.body.size() + 5 > 65535 - 1) break;
        size += line.body.size() + 5;
        lines.push_back(line);
    }
    const fixture::Bytes program = fixture::TokenizedProgram(lines);

    const int kRuns = argc > 1 ? std::atoi(argv[1]) : 2000;
    size_t text = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        const Listing listing = ListProgram(program.data(), program.size());
        text += listing.text.size() + listing.LineCount();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("n88list: %zu-byte program, %zu lines, %zu bytes of text: %.1f us per listing\n",
                program.size(), lines.size(), text / kRuns, took.count() / kRuns * 1e6);
    return 0;
}
