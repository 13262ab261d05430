// Program text turned into the tokenized form that SAVE "name" writes: the way back from the
// listing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Crunches the body of one line (what follows the line number and its space), PC-8801 characters,
// into `body` as the machine stores it: keywords to tokens, numbers to constants, strings,
// remarks and DATA as they are. False with `error` set when the text holds a character that would
// be stored as something else, or a number no constant can hold.
bool CrunchLine(std::string_view text, std::string& body, std::string& error);

struct Tokenized {
    std::vector<unsigned char> bytes;  // the program as SAVE "name" stores it, when no error
    std::string error;                 // empty on success
    std::size_t errorLine = 0;         // the input line the error is about, from 1
};

// Enters the program lines of `text` as the machine does when it loads a program saved with ",A":
// lines end with LF, CR LF or CR, a 0x1A ends the text, each line is a line number and the body,
// a line replaces an earlier one of the same number and a number alone deletes it. With `utf8`
// the text is UTF-8 as `n88list --utf8` writes it, else PC-8801 characters. The program comes out
// laid out for memory address 0x0001, ended by the 00 00 link. Any text gives a result, in time
// linear in its size.
Tokenized TokenizeProgram(const unsigned char* text, std::size_t size, bool utf8);
