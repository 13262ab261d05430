#include "tokenize.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "charset.h"
#include "choices.h"
#include "numbers.h"
#include "tokens.h"

namespace {

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
unsigned char Upper(unsigned char c) {
    return choices::kUpperCaseOutsideLiterals && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

struct KeywordToken {
    std::string_view text;
    std::string token;  // one byte, or 0xFF and one
};

// The keywords of the token table by their first character, longest first, so that the first
// that matches is the longest (INPUT before INP, DEFSTR before DEF). The apostrophe is left out:
// it is stored with the colon and REM in front of it.
const std::vector<KeywordToken>& KeywordsFrom(unsigned char first) {
    static const std::array<std::vector<KeywordToken>, 128> table = [] {
        std::array<std::vector<KeywordToken>, 128> keywords;
        for (unsigned byte = 0x81; byte <= 0xFE; ++byte) {
            const unsigned char b = static_cast<unsigned char>(byte);
            const std::string_view one = Keyword(b), two = KeywordAfterFF(b);
            if (!one.empty() && b != token::kApostrophe) {
                keywords[one[0] & 0x7F].push_back({one, std::string(1, static_cast<char>(b))});
            }
            if (!two.empty()) {
                keywords[two[0] & 0x7F].push_back(
                    {two,
                     std::string{static_cast<char>(token::kTwoBytePrefix), static_cast<char>(b)}});
            }
        }
        for (auto& list : keywords) {
            std::stable_sort(list.begin(), list.end(),
                             [](const KeywordToken& a, const KeywordToken& b) {
                                 return a.text.size() > b.text.size();
                             });
        }
        return keywords;
    }();
    return table[first & 0x7F];
}

bool TakesLineNumber(unsigned char token) {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> words{};
        for (const unsigned char word : choices::kLineNumberWords)
            words[word] = true;
        return words;
    }();
    return table[token];
}

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

void PutWord(std::string& out, unsigned char token, unsigned value) {
    out += static_cast<char>(token);
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Crunches one line body, left to right, in one pass.
class Cruncher {
  public:
    Cruncher(std::string_view text, std::string& out) : text(text), out(out) {
        // Keywords, names and labels are read in upper case; literals keep the text as it is.
        upper.assign(text);
        for (char& c : upper)
            c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
    }

    bool Run(std::string& error) {
        out.clear();
        while (at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(upper[at]);
            if (c == ' ' || c == '\t') {  // spaces are stored as typed and change nothing
                out += static_cast<char>(c);
                ++at;
                continue;
            }
            if (c == 0 || c < 0x20 || c >= 0x7F) return Fail(error, c);
            const bool wasStatementStart = statementStart, wasLineNumbers = lineNumbers;
            statementStart = false;
            lineNumbers = false;
            if (c == '"') {
                out += text[at++];
                if (!Literal(error, [&](unsigned char b) { return b == '"'; })) return false;
                if (at < text.size()) out += text[at++];  // the closing quote
            } else if (c == '\'') {
                out += ":";
                out += static_cast<char>(token::kRem);
                out += static_cast<char>(token::kApostrophe);
                ++at;
                return Literal(error, [](unsigned char) { return false; });
            } else if (c == '?') {
                out += static_cast<char>(0x91);  // PRINT
                ++at;
            } else if (c == ':') {
                out += ':';
                ++at;
                statementStart = true;
            } else if (c == '*' && (wasStatementStart || wasLineNumbers) && at + 1 < text.size() &&
                       IsLetter(static_cast<unsigned char>(text[at + 1]))) {
                Label();
                lineNumbers = wasLineNumbers;  // ON X GOTO *A,*B
            } else if (IsDigit(c) || (c == '.' && at + 1 < text.size() &&
                                      IsDigit(static_cast<unsigned char>(text[at + 1])))) {
                if (!Number(wasLineNumbers, error)) return false;
                lineNumbers = wasLineNumbers;  // GOTO 10,20 and LIST 10-20
            } else if (c == '&') {
                if (!HexOrOctal(error)) return false;
            } else if (!KeywordHere(error, wasLineNumbers)) {
                if (!ok) return false;
                if (IsLetter(c)) {
                    Name();
                } else {
                    out += static_cast<char>(c);
                    ++at;
                    // The commas of a list of line numbers keep it going.
                    if (c == ',' && wasLineNumbers) lineNumbers = true;
                }
            }
        }
        return true;
    }

  private:
    bool Fail(std::string& error, unsigned char c) {
        error = "character " + Hex(c) + " would be stored as something else";
        ok = false;
        return false;
    }

    // Copies characters as they are up to the first that `stop` picks or the end of the line.
    template <typename Stop>
    bool Literal(std::string& error, Stop stop) {
        for (; at < text.size() && !stop(static_cast<unsigned char>(text[at])); ++at) {
            if (text[at] == 0) return Fail(error, 0);
            out += text[at];
        }
        return true;
    }

    // The longest keyword at `at`, as its token; false when none matches.
    bool KeywordHere(std::string& error, bool wasLineNumbers) {
        const std::string_view rest = std::string_view(upper).substr(at);
        for (const KeywordToken& keyword : KeywordsFrom(static_cast<unsigned char>(rest[0]))) {
            // The second character first: it rules out nearly every candidate.
            if (keyword.text.size() > rest.size() ||
                (keyword.text.size() > 1 && keyword.text[1] != rest[1]) ||
                rest.compare(0, keyword.text.size(), keyword.text) != 0) {
                continue;
            }
            at += keyword.text.size();
            const unsigned char token = static_cast<unsigned char>(keyword.token.back());
            const bool twoByte = keyword.token.size() == 2;
            if (!twoByte && token == token::kElse) out += ':';  // ELSE has a colon before it
            out += keyword.token;
            if (twoByte) return true;
            if (token == token::kRem) return Literal(error, [](unsigned char) { return false; });
            if (token == token::kData) return Data(error);
            if (TakesLineNumber(token)) {
                lineNumbers = true;
                afterErl = token == choices::kErl;
            }
            // A minus in a range of line numbers (LIST 10-20), and the comparison after ERL.
            if (wasLineNumbers &&
                (token == kMinus || (afterErl && token >= kGreater && token <= kLess)))
                lineNumbers = true;
            return true;
        }
        return false;
    }

    // DATA items are characters up to a colon outside quotes.
    bool Data(std::string& error) {
        bool quoted = false;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == ':' && !quoted && choices::kDataEndsAtUnquotedColon) break;
            if (c == 0) return Fail(error, 0);
            if (c == '"') quoted = !quoted;
            out += c;
        }
        return true;
    }

    // A name: letters, digits and dots, with no keyword looked for inside it.
    void Name() {
        while (at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(upper[at]);
            if (!IsLetter(c) && !IsDigit(c) && !(c == '.' && choices::kDotInNames)) break;
            out += static_cast<char>(c);
            ++at;
        }
    }

    // A label: the '*' token and the name's own letters and digits, never crunched.
    void Label() {
        out += static_cast<char>(kAsterisk);
        ++at;
        while (at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(upper[at]);
            if (!IsLetter(c) && !IsDigit(c)) break;
            out += static_cast<char>(c);
            ++at;
        }
    }

    bool HexOrOctal(std::string& error) {
        const unsigned char kind =
            at + 1 < text.size() ? static_cast<unsigned char>(upper[at + 1]) : 0;
        const bool hex = kind == 'H';
        const bool octal = kind == 'O' || (kind >= '0' && kind <= '7');
        if (!hex && !octal) {
            out += '&';
            ++at;
            return true;
        }
        at += kind == 'H' || kind == 'O' ? 2 : 1;
        unsigned long value = 0;
        size_t digits = 0;
        for (; at < text.size(); ++at, ++digits) {
            const unsigned char c = static_cast<unsigned char>(upper[at]);
            const int digit = IsDigit(c)                    ? c - '0'
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
            if (digit < 0 || (!hex && digit > 7)) break;
            value = value * (hex ? 16 : 8) + static_cast<unsigned>(digit);
            if (value > 0xFFFF) {
                error = "number out of range";
                ok = false;
                return false;
            }
        }
        if (digits == 0) {
            error = hex ? "no digits after &H" : "no digits after &O";
            ok = false;
            return false;
        }
        PutWord(out, hex ? 0x0C : 0x0B, static_cast<unsigned>(value));
        return true;
    }

    // A number: digits, a point and digits, an exponent (E single, D double) and a type suffix
    // (! single, # double, % integer), stored in the form its value and type take.
    bool Number(bool lineNumber, std::string& error) {
        std::string digits;  // all the digits, the point left out
        bool point = false;
        int pointAt = 0;
        for (; at < text.size(); ++at) {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (IsDigit(c)) {
                digits += static_cast<char>(c);
            } else if (c == '.' && !point) {
                point = true;
                pointAt = static_cast<int>(digits.size());
            } else {
                break;
            }
        }
        if (!point) pointAt = static_cast<int>(digits.size());
        // An exponent only where digits follow it, so that 1ELSE stays 1 and ELSE.
        char exponentLetter = 0;
        long exponent = 0;
        if (at < text.size()) {
            const unsigned char e = static_cast<unsigned char>(upper[at]);
            size_t digitAt = at + 1;
            if (digitAt < text.size() && (text[digitAt] == '+' || text[digitAt] == '-')) ++digitAt;
            if ((e == 'E' || e == 'D') && digitAt < text.size() &&
                IsDigit(static_cast<unsigned char>(text[digitAt]))) {
                exponentLetter = static_cast<char>(e);
                const bool negative = text[at + 1] == '-';
                for (at = digitAt;
                     at < text.size() && IsDigit(static_cast<unsigned char>(text[at])); ++at) {
                    exponent = std::min(exponent * 10 + (text[at] - '0'), 100000L);
                }
                if (negative) exponent = -exponent;
            }
        }
        char suffix = 0;
        if (at < text.size() && (text[at] == '!' || text[at] == '#' || text[at] == '%')) {
            suffix = text[at++];
        }
        const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        const size_t significant = digits.size() - first;
        if (significant > choices::kMaxNumberDigits) {
            error = "number with too many digits";
            ok = false;
            return false;
        }
        const bool whole = !point && !exponentLetter;
        unsigned long value = 0;
        for (size_t i = first; whole && significant <= 6 && i < digits.size(); ++i)
            value = value * 10 + static_cast<unsigned>(digits[i] - '0');

        if (lineNumber && whole && !suffix && significant <= 5 && value <= 0xFFFF) {
            PutWord(out, 0x0E, static_cast<unsigned>(value));
            return true;
        }
        if (suffix == '%' || (whole && !suffix && significant <= 5 && value <= 32767)) {
            if (!whole || significant > 5 || value > 32767) {
                error = "number out of range for an integer";
                ok = false;
                return false;
            }
            if (value <= 9) {
                out += static_cast<char>(0x11 + value);
            } else if (value <= 255) {
                out += static_cast<char>(0x0F);
                out += static_cast<char>(value);
            } else {
                PutWord(out, 0x1C, static_cast<unsigned>(value));
            }
            return true;
        }
        const bool isDouble =
            suffix == '#' || exponentLetter == 'D' ||
            (!suffix && !exponentLetter && significant >= choices::kDoubleFromDigits);
        unsigned char bytes[8];
        const int size = isDouble ? 8 : 4;
        const long scale = exponent - (static_cast<long>(digits.size()) - pointAt);
        if (!EncodeFloat(digits, static_cast<int>(scale), size, bytes)) {
            error = "number out of range";
            ok = false;
            return false;
        }
        out += static_cast<char>(isDouble ? 0x1F : 0x1D);
        out.append(reinterpret_cast<const char*>(bytes), size);
        return true;
    }

    static constexpr unsigned char kGreater = 0xF0, kLess = 0xF2, kMinus = 0xF4, kAsterisk = 0xF5;

    std::string_view text;
    std::string upper;
    std::string& out;
    size_t at = 0;
    bool ok = true;
    bool statementStart = true;  // where a label may stand
    bool lineNumbers = false;    // where a number is a line number
    bool afterErl = false;
};

}  // namespace

bool CrunchLine(std::string_view text, std::string& body, std::string& error) {
    return Cruncher(text, body).Run(error);
}

Tokenized TokenizeProgram(const unsigned char* data, std::size_t size, bool utf8) {
    Tokenized result;
    const auto fail = [&](std::size_t line, std::string error) {
        result.error = std::move(error);
        result.errorLine = line;
        result.bytes.clear();
        return result;
    };
    // Every line entered, in input order, its body kept in one buffer; a deletion has no body.
    struct Entry {
        unsigned number;
        std::size_t inputLine;
        std::size_t bodyAt, bodySize;
        bool deleted;
    };
    std::vector<Entry> entries;
    std::string bodies, characters, body, error;
    const unsigned char* end = std::find(data, data + size, choices::kSavedEnd);
    std::size_t inputLine = 0;
    for (const unsigned char* at = data; at < end;) {
        // A line ends with LF, CR LF or CR.
        const unsigned char* lineEnd = at;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        std::string_view line(reinterpret_cast<const char*>(at), lineEnd - at);
        ++inputLine;
        at = lineEnd;
        if (at < end && *at == '\r') ++at;
        if (at < end && *at == '\n' && (at == lineEnd || at[-1] == '\r')) ++at;

        if (utf8) {
            if (!FromUtf8(line, characters, error)) return fail(inputLine, error);
            line = characters;
        }
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string_view::npos) continue;  // an empty line
        unsigned long number = 0;
        const size_t digitsAt = p;
        for (; p < line.size() && IsDigit(static_cast<unsigned char>(line[p])); ++p)
            number = std::min(number * 10 + static_cast<unsigned>(line[p] - '0'), 100000UL);
        if (p == digitsAt) return fail(inputLine, "no line number");
        if (number < 1 || number > choices::kLastLineNumber)
            return fail(inputLine, "line number out of range");
        if (p < line.size() && line[p] == ' ') ++p;  // LIST prints this space back
        const std::string_view text = line.substr(p);
        // A number alone deletes its line.
        const bool deleted = text.find_first_not_of(" \t") == std::string_view::npos;
        if (!deleted && !CrunchLine(text, body, error)) return fail(inputLine, error);
        entries.push_back({static_cast<unsigned>(number), inputLine, bodies.size(),
                           deleted ? 0 : body.size(), deleted});
        if (!deleted) bodies += body;
    }

    // In line-number order, the last entry of each number standing; laid out from address
    // 0x0001, each line's link the address of the next line.
    const auto byNumber = [](const Entry& a, const Entry& b) { return a.number < b.number; };
    if (!std::is_sorted(entries.begin(), entries.end(), byNumber)) {
        std::stable_sort(entries.begin(), entries.end(), byNumber);
    }
    std::vector<unsigned char>& out = result.bytes;
    out.reserve(bodies.size() + 5 * entries.size() + 2);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& line = entries[k];
        if (line.deleted || (k + 1 < entries.size() && entries[k + 1].number == line.number)) {
            continue;
        }
        const std::size_t next = out.size() + 4 + line.bodySize + 1;
        if (next + 2 > choices::kMaxProgram) {
            return fail(line.inputLine, "program larger than 64 KiB");
        }
        const unsigned link = choices::kTokenizedBase + static_cast<unsigned>(next);
        for (const unsigned value : {link, line.number}) {
            out.push_back(static_cast<unsigned char>(value));
            out.push_back(static_cast<unsigned char>(value >> 8));
        }
        out.insert(out.end(), bodies.begin() + line.bodyAt,
                   bodies.begin() + line.bodyAt + line.bodySize);
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return result;
}
