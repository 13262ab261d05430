// The lister's answers where what is known of N88-BASIC is unknown or conflicting, kept in one
// place so that each can be changed when better evidence comes. Each says what was chosen and why.
#pragma once

#include <cstddef>

namespace choices {

// A byte in token position that no token has (0x10, 0x1E, 0x7F, 0x80, 0xB2-0xB4, 0xDA, a lone
// 0xFF, 0xFF 0xAA-0xCF, 0xFF 0xE5-0xFE) is printed as "{?" + its hex code + "}": "{?B2}",
// "{?FFAA}". No BASIC text outside a string or remark contains a brace, so the marker cannot be
// mistaken for the program's own text.
constexpr const char* kUnknownTokenOpen = "{?";
constexpr const char* kUnknownTokenClose = "}";

// A character of the PC-8801 set that has no Unicode counterpart is written by --utf8 as "{" + its
// hex code + "}", never dropped.
constexpr const char* kUnmappedCharacterOpen = "{";
constexpr const char* kUnmappedCharacterClose = "}";

// &H constants: the sources conflict (no leading zeros; always 4 digits; a mix). Chosen: "&H" and
// the upper-case hex digits without leading zeros, as Microsoft's own LIST does.
constexpr bool kHexWithLeadingZeros = false;

// 0x1C constants of 0x8000 and above, which the tokenizer never writes: signed (Microsoft's
// integer type, which the relatives use) against unsigned (one N88 converter). Chosen: signed.
constexpr bool kIntegerConstantsSigned = true;

// DATA: the two N88 converters keep it literal to the end of the line; the tokenizer of the
// family stops crunching only until an unquoted colon. Chosen: up to an unquoted colon.
constexpr bool kDataEndsAtUnquotedColon = true;

// A float constant that holds zero (the tokenizer writes 0 as 0x11): the type suffix rule gives
// "0!" and "0#", as the relatives print it.
constexpr const char* kSingleZero = "0!";
constexpr const char* kDoubleZero = "0#";

// Decimal digits of a float: the exact value of the stored binary number, rounded half up to 7
// (single) or 16 (double) significant digits. How the ROM rounds its last digit is not known.
constexpr int kSingleDigits = 7;
constexpr int kDoubleDigits = 16;

// Whether LIST inserts a space between a keyword and a following letter or digit is unknown;
// neither N88 source does. Chosen: spaces exactly as stored, none inserted. Nor is a '+' after
// WHILE hidden (unknown for N88).

// Link bases that a first line alone proves (0x0001 from a real memory dump; 0x8001 from the
// ROM-mode layout). Any other base needs a second line to agree, so a one-line program saved from
// another memory layout is not recognised: one line and a zero word is too common in machine code.
constexpr unsigned kKnownBases[] = {0x0001, 0x8001};

// Lines of a program are numbered 1 to 65529.
constexpr unsigned kLastLineNumber = 65529;

// A program fits in 64 KiB of memory, and its text saved with ",A" in little more: no file is
// read past this many bytes, so that a device or a huge file ends in bounded time and memory.
constexpr std::size_t kMaxInput = 1 << 20;

// What the tokenizer chooses where the facts are silent.
//
// Letters in lower case outside strings, remarks and DATA are taken in upper case, keywords, names
// and labels alike, as Microsoft's BASICs enter them.
constexpr bool kUpperCaseOutsideLiterals = true;

// A keyword is looked for only where a name would start; the rest of a name is never searched for
// one (Microsoft's cruncher): SCORE stays a name although it holds OR, while FORMAT is FOR and the
// name MAT, as FORI=1TO9 is FOR I=1 TO 9. Names are letters, digits and dots.
constexpr bool kDotInNames = true;

// The words after which a number is a line number (the 0x0E form): GOTO, GOSUB, THEN, ELSE,
// RESTORE, RUN, LIST, LLIST, DELETE, RENUM, AUTO, EDIT, RESUME and ERL. Spaces, commas (ON X GOTO
// 10,20) and a minus (LIST 10-20) keep the next number a line number, and after ERL a comparison
// does (IF ERL=100). A label (*NAME) may stand there too, and at the start of a statement; its
// name ends at the first character that is neither a letter nor a digit.
constexpr unsigned char kErl = 0xE4;
constexpr unsigned char kLineNumberWords[] = {0x89, 0x8D, 0xDD, 0x9F, 0x8C, 0x8A, 0x93,
                                              0x9C, 0xA7, 0xA9, 0xA8, 0xA4, 0xA6, kErl};

// Numbers: 0-32767 without a point, an exponent or a suffix are integers (the integer rule); an
// exponent is taken only where digits follow the E or D, so that 1ELSE is 1 and ELSE. A number of
// this many digits or more (counted from the first that is not zero, the point left out) and no
// suffix or exponent is double precision, as are a D exponent and a '#'; any other is single.
// Decimal to binary, unknown for the machine: chosen to match every constant the facts show from
// real machines, which the nearest value does not (1234.56 is EB 51 1A 8B, 1.123E+10 is
// 0E 57 27 A2, 3.123456789# is D7 58 CE ...): the digits as one whole number, then multiplied or
// divided by ten once per power of ten, each step rounded to the nearest, ties to even. Of the
// ten such constants known, only one differs (1.123E-10, a single of a relative BASIC).
constexpr std::size_t kDoubleFromDigits = 8;
// A number may have at most this many digits from its first that is not zero: twice what a double
// holds, far more than LIST prints; more would only cost time.
constexpr std::size_t kMaxNumberDigits = 40;

// The program is laid out for memory address 0x0001, as the machine's own saves are, and holds at
// most 64 KiB (the last link must still be an address).
constexpr unsigned kTokenizedBase = 0x0001;
constexpr std::size_t kMaxProgram = 0x10000;

// Program text read by the tokenizer: a 64 KiB program with every line written out twice over is
// far less; a longer input is refused.
constexpr std::size_t kMaxText = 16 << 20;

// What SAVE "name",A writes after each line and after the last.
constexpr const char* kSavedLineEnd = "\r\n";
constexpr char kSavedEnd = 0x1A;

}  // namespace choices
