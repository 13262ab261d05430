// Times the lister's decoder on a program that fills the 64 KiB a PC-8801 can hold: lines of
// keywords, strings, remarks and number constants of every kind. Prints the time of one listing.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "big_program.h"
#include "listing.h"

int main(int argc, char** argv) {
    const fixture::Bytes program = BigProgram();

    const int kRuns = argc > 1 ? std::atoi(argv[1]) : 2000;
    size_t text = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        const Listing listing = ListProgram(program.data(), program.size());
        text += listing.text.size() + listing.LineCount();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("n88list: %zu-byte program, %zu lines, %zu bytes of text: %.1f us per listing\n",
                program.size(), ListProgram(program.data(), program.size()).LineCount(),
                text / kRuns, took.count() / kRuns * 1e6);
    return 0;
}
