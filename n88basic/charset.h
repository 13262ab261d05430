// The PC-8801 character set, for reading listings on a modern terminal.
#pragma once

#include <string>
#include <string_view>

// `text`, whose bytes are PC-8801 characters, as UTF-8: 0x00-0x7F as they are, the half-width
// katakana 0xA1-0xDF as U+FF61-U+FF9F, the graphic characters as their Unicode counterparts, and
// a byte without one as "{XX}".
std::string ToUtf8(std::string_view text);

// The way back: UTF-8 `text` as PC-8801 characters, each character mapped to the byte that
// ToUtf8 maps to it, and "{A0}", "{FE}", "{FF}" to those bytes. False with `error` set for text
// that is not UTF-8 or a character that has no PC-8801 code.
bool FromUtf8(std::string_view text, std::string& bytes, std::string& error);

// The one rule by which every program that reads text (n88tok, n88disk put --tokenize and
// --text, n88disk new --name) tells UTF-8 from the machine's bytes: text is UTF-8 when it is
// valid UTF-8, holds something beyond ASCII, and every character of it has a PC-8801 code. Text
// in the machine's bytes almost never is (a half-width katakana byte alone is a stray UTF-8
// continuation byte), and ASCII is the same either way.
bool IsUtf8Text(std::string_view text);

// `text` as PC-8801 bytes by that rule: mapped from UTF-8 when it is UTF-8 text, else as it is.
std::string MachineText(std::string_view text);
