// Number constants of a tokenized line, printed as LIST prints them.
#pragma once

#include <string>

// A single-precision constant: the 4 bytes after the 0x1D token (mantissa least significant
// first, exponent last, Microsoft Binary Format). 7 significant digits: ".5", "1234.56",
// "65536!", "1.123E+10".
std::string FormatSingle(const unsigned char* bytes);

// A double-precision constant: the 8 bytes after the 0x1F token. 16 significant digits:
// "1234.125#", "3.14#", "1.123D+30".
std::string FormatDouble(const unsigned char* bytes);

// The number digits * 10^exponent (digits: decimal digits, at least one) as the Microsoft Binary
// Format constant of `size` bytes (4 single, 8 double) that the machine makes of it (see
// choices.h), in `bytes`; a number too small for the format is 0. False when it is too large.
bool EncodeFloat(const std::string& digits, int exponent, int size, unsigned char* bytes);
