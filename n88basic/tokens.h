// The keywords of N88-BASIC's tokens.
#pragma once

#include <string_view>

// Token bytes with a meaning of their own beyond their keyword.
namespace token {
constexpr unsigned char kData = 0x84;
constexpr unsigned char kRem = 0x8F;
constexpr unsigned char kElse = 0x9F;
constexpr unsigned char kApostrophe = 0xE9;
constexpr unsigned char kTwoBytePrefix = 0xFF;
}  // namespace token

// The keyword of a one-byte token (0x81 to 0xFE), or empty when no token has that byte.
std::string_view Keyword(unsigned char token);

// The keyword of the two-byte token 0xFF `token`, or empty when no token has that byte.
std::string_view KeywordAfterFF(unsigned char token);
