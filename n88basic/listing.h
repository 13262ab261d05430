// An N88-BASIC program file turned into the lines that the machine's LIST prints.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class ProgramForm {
    None,       // not an N88-BASIC program
    Tokenized,  // saved with SAVE "name": lines of tokens, chained by links
    Text,       // saved with SAVE "name",A: text lines ending CR LF
};

enum class Damage {
    None,
    AtFirstLine,  // the program is recognised, but not even its first line decodes
    AfterLine,    // the lines up to `lastLine` decode, the next one does not
};

// A byte in token position that no token has: `code` is the byte, or 0xFF00 | the byte after a
// 0xFF prefix.
struct UnknownToken {
    unsigned lineNumber;
    unsigned code;
};

struct Listing {
    ProgramForm form = ProgramForm::None;
    // The lines as LIST prints them, one after the other: each the line number, one space and the
    // body, in the machine's own characters and without a line end. Line k ends at lineEnds[k].
    std::string text;
    std::vector<std::size_t> lineEnds;
    Damage damage = Damage::None;
    unsigned lastLine = 0;  // the number of the last line listed, with Damage::AfterLine
    std::vector<UnknownToken> unknownTokens;
    // A tokenized program without damage: the offset just past its 00 00 end link, the true length
    // of the file (what follows is the rest of the last sector).
    std::size_t end = 0;

    std::size_t LineCount() const { return lineEnds.size(); }
    std::string_view Line(std::size_t k) const {
        const std::size_t start = k == 0 ? 0 : lineEnds[k - 1];
        return std::string_view(text).substr(start, lineEnds[k] - start);
    }
};

// Lists the program held in the `size` bytes at `data`. Any bytes give a result: the work and the
// text are linear in `size`, and nothing outside the bytes is read.
Listing ListProgram(const unsigned char* data, std::size_t size);
