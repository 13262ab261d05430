/*
 * Converts between PC-8801 character bytes and UTF-8. CodePoint is the single byte-to-code-point
 * mapping: ToUtf8 encodes through it and writes a brace marker where it gives 0, and FromUtf8
 * inverts it with a sorted table built once from the same function, reading those markers back.
 * IsUtf8Text and MachineText apply that inverse only to text with a byte of 0x80 or more that
 * converts completely, so ASCII and machine bytes pass unchanged.
 */
#include "charset.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "choices.h"

namespace {

// Unicode counterparts of the graphic characters 0x80-0x9F and 0xE0-0xFF as the machine's
// character chart draws them; 0 where there is none that is sure (0xFE, 0xFF).
constexpr std::uint16_t kGraphic80[32] = {
    0x2581, 0x2582, 0x2583, 0x2584, 0x2585, 0x2586, 0x2587, 0x2588,  // 80 lower blocks
    0x258F, 0x258E, 0x258D, 0x258C, 0x258B, 0x258A, 0x2589, 0x253C,  // 88 left blocks, cross
    0x2534, 0x252C, 0x2524, 0x251C, 0x2594, 0x2500, 0x2502, 0x2595,  // 90 lines
    0x250C, 0x2510, 0x2514, 0x2518, 0x256D, 0x256E, 0x2570, 0x256F,  // 98 corners
};
constexpr std::uint16_t kGraphicE0[32] = {
    0x2550, 0x255E, 0x256A, 0x2561, 0x25E2, 0x25E3, 0x25E5, 0x25E4,  // E0 double lines, triangles
    0x2660, 0x2665, 0x2666, 0x2663, 0x25CF, 0x25CB, 0x2571, 0x2572,  // E8 card suits, circles
    0x2573, 0x5186, 0x5E74, 0x6708, 0x65E5, 0x6642, 0x5206, 0x79D2,  // F0 cross, yen, date, time
    0x3012, 0x5E02, 0x533A, 0x753A, 0x6751, 0x4EBA, 0,      0,       // F8 address, person
};

// Returns 0 where a byte has no counterpart (0xA0, 0xFE, 0xFF); byte 0 also gives 0, so callers
// tell it apart by the byte. The katakana run is linear: 0xA1 is U+FF61 and 0xDF is U+FF9F.
std::uint32_t CodePoint(unsigned char byte) {
    if (byte < 0x80) return byte;
    if (byte < 0xA0) return kGraphic80[byte - 0x80];
    if (byte == 0xA0) return 0;
    if (byte < 0xE0) return 0xFF61 + (byte - 0xA1);
    return kGraphicE0[byte - 0xE0];
}

// Three bytes at most suffice because every code point CodePoint yields is below 0x10000: U+FF61
// becomes EF BD A1.
void AppendUtf8(std::string& out, std::uint32_t code) {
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

}  // namespace

std::string ToUtf8(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const std::uint32_t code = CodePoint(byte);
        // Byte 0 is written as itself; any other zero code gets a marker such as "{A0}", so no
        // byte is lost.
        if (code != 0 || byte == 0) {
            AppendUtf8(out, code);
        } else {
            out += choices::kUnmappedCharacterOpen;
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
            out += choices::kUnmappedCharacterClose;
        }
    }
    return out;
}

bool FromUtf8(std::string_view text, std::string& bytes, std::string& error) {
    // The code points of the bytes 0x80-0xFF, sorted, for the way back.
    static const std::vector<std::pair<std::uint32_t, unsigned char>> kBack = [] {
        std::vector<std::pair<std::uint32_t, unsigned char>> back;
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
            const std::uint32_t code = CodePoint(static_cast<unsigned char>(byte));
            if (code) back.emplace_back(code, static_cast<unsigned char>(byte));
        }
        std::sort(back.begin(), back.end());
        return back;
    }();
    // The bytes without one, and their markers.
    static const std::vector<std::pair<unsigned char, std::string>> kUnmapped = [] {
        std::vector<std::pair<unsigned char, std::string>> unmapped;
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
            const std::string marker = ToUtf8(std::string(1, static_cast<char>(byte)));
            if (!CodePoint(static_cast<unsigned char>(byte))) unmapped.emplace_back(byte, marker);
        }
        return unmapped;
    }();
    static const std::string_view kMarkerOpen = choices::kUnmappedCharacterOpen;
    bytes.clear();
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            // A byte without a counterpart, as ToUtf8 writes it.
            if (text.compare(at, kMarkerOpen.size(), kMarkerOpen) == 0) {
                const auto unmapped =
                    std::find_if(kUnmapped.begin(), kUnmapped.end(), [&](const auto& u) {
                        return text.compare(at, u.second.size(), u.second) == 0;
                    });
                if (unmapped != kUnmapped.end()) {
                    bytes += static_cast<char>(unmapped->first);
                    at += unmapped->second.size();
                    continue;
                }
            }
            bytes += static_cast<char>(lead);
            ++at;
            continue;
        }
        // One character of two to four bytes.
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        std::uint32_t code = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        bool valid = length > 0 && lead <= 0xF4 && at + length <= text.size();
        for (int i = 1; valid && i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(text[at + i]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // The least value per length rejects overlong forms such as E0 80 80; surrogates and
        // values beyond U+10FFFF are rejected too.
        if (!valid || code < least[length] || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            error = "not UTF-8";
            return false;
        }
        // Pairing the code with byte 0 makes lower_bound stop at the first entry for that code: EF
        // BD B1, U+FF71, gives byte 0xB1.
        const auto found = std::lower_bound(kBack.begin(), kBack.end(),
                                            std::make_pair(code, static_cast<unsigned char>(0)));
        if (found == kBack.end() || found->first != code) {
            char text[48];
            std::snprintf(text, sizeof text, "no PC-8801 character for U+%04X",
                          static_cast<unsigned>(code));
            error = text;
            return false;
        }
        bytes += static_cast<char>(found->second);
        at += length;
    }
    return true;
}

// Pure ASCII is false, so it stays as it is; the failed conversion's error is discarded.
bool IsUtf8Text(std::string_view text) {
    std::string mapped, error;
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
           FromUtf8(text, mapped, error);
}

std::string MachineText(std::string_view text) {
    std::string mapped, error;
    const bool beyondAscii = std::any_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (beyondAscii && FromUtf8(text, mapped, error)) return mapped;
    return std::string(text);
}
