// What the extractor's host layer does alike on every system: the Shift_JIS reading of member
// names and the names Windows takes; the code page itself is each system's (platform_*.cpp).
#include "platform.h"

#include <cctype>
#include <clocale>
#include <cstring>

namespace {

// Whether the bytes are built as Shift_JIS builds characters: ASCII, half-width katakana
// 0xA1-0xDF, and pairs of a lead byte (0x81-0x9F, 0xE0-0xEF, 0xFA-0xFC) and a second byte
// (0x40-0x7E, 0x80-0xFC). The user-defined lead bytes 0xF0-0xF9 are left out.
bool IsShiftJisShaped(const unsigned char* p) {
    for (; *p; ++p) {
        const unsigned char c = *p;
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF) || c >= 0xFA;
        const unsigned char second = p[1];
        if (!lead || c > 0xFC || second < 0x40 || second == 0x7F || second > 0xFC) return false;
        ++p;
    }
    return true;
}

// UTF-8 of a code point below U+10000.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// CON, NUL, COM1 and the like name devices in every folder, whatever extension follows: the
// length of the base name (up to the first dot, without the spaces after it) when `name` is one,
// else 0.
std::size_t DeviceNameLength(const std::string& name) {
    static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2",
                                           "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",
                                           "COM9", "LPT1", "LPT2", "LPT3", "LPT4",   "LPT5",
                                           "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : kDevices) {
        if (base == device) return base.size();
    }
    return 0;
}

}  // namespace

bool ShiftJisToUtf8(const char* name, std::string& utf8) {
    std::u16string utf16;
    if (!IsShiftJisShaped(reinterpret_cast<const unsigned char*>(name)) ||
        !CodePage932(name, utf16)) {
        return false;
    }
    utf8.clear();
    for (const char16_t unit : utf16) {
        // What the code page gives for its own gaps and for the user-defined area.
        if ((unit >= 0xD800 && unit <= 0xDFFF) || (unit >= 0xE000 && unit <= 0xF8FF)) {
            return false;
        }
        AppendUtf8(utf8, unit);
    }
    return true;
}

bool WindowsFileName(const std::string& utf8, std::string& name) {
    if (utf8.find_first_not_of(". ") == std::string::npos) return false;  // "", ".", "..", " "
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::strchr("\\/:*?\"<>|", byte)) return false;
    }
    name = utf8;
    if (const std::size_t base = DeviceNameLength(utf8)) name.insert(base, "_");
    return true;
}
