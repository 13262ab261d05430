// Times the tokenizer on the listings of programs of 16, 32 and 64 KiB (the most a PC-8801 holds):
// the time of one tokenization each, to show that it grows in step with the text.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "big_program.h"
#include "listing.h"
#include "tokenize.h"

int main(int argc, char** argv) {
    const int kRuns = argc > 1 ? std::atoi(argv[1]) : 2000;
    for (const std::size_t limit : {16384, 32768, 65535}) {
        const fixture::Bytes program = BigProgram(limit);
        const Listing listing = ListProgram(program.data(), program.size());
        std::string text;
        for (std::size_t k = 0; k < listing.LineCount(); ++k)
            text += std::string(listing.Line(k)) + "\r\n";
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        if (TokenizeProgram(bytes, text.size(), false).bytes != program) {
            std::fprintf(stderr, "tok_speed: the listing does not tokenize back\n");
            return 1;
        }
        std::size_t out = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i)
            out += TokenizeProgram(bytes, text.size(), false).bytes.size();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("n88tok: %zu bytes of text, %zu lines, to a %zu-byte program: %.1f us\n",
                    text.size(), listing.LineCount(), out / kRuns, took.count() / kRuns * 1e6);
    }
    return 0;
}
