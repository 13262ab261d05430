// An N88-BASIC program file turned into the lines that the machine's LIST prints.
#pragma once

#include <cstddef>
#include <string>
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
    // Each line as LIST prints it: the line number, one space, the body; in the machine's own
    // characters and without a line end.
    std::vector<std::string> lines;
    Damage damage = Damage::None;
    unsigned lastLine = 0;  // the number of the last line listed, with Damage::AfterLine
    std::vector<UnknownToken> unknownTokens;
};

// Lists the program held in the `size` bytes at `data`. Any bytes give a result: the work and the
// text are linear in `size`, and nothing outside the bytes is read.
Listing ListProgram(const unsigned char* data, std::size_t size);
