#include "listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "choices.h"
#include "numbers.h"
#include "tokens.h"

namespace {

constexpr std::size_t kNoEnd = static_cast<std::size_t>(-1);

unsigned ReadLe16(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8;
}

// Operand bytes that follow each constant token 0x0B-0x1F; -1 where the byte is no constant.
int OperandLength(unsigned char byte) {
    switch (byte) {
        case 0x0B:  // &O octal
        case 0x0C:  // &H hex
        case 0x0D:  // address of a line in memory
        case 0x0E:  // line number
        case 0x1C:  // integer 256-32767
            return 2;
        case 0x0F:  // integer 10-255
            return 1;
        case 0x1D:  // single precision
            return 4;
        case 0x1F:  // double precision
            return 8;
        default:
            return byte >= 0x11 && byte <= 0x1B ? 0 : -1;  // 0-9, and 10
    }
}

std::string InBase(unsigned value, unsigned base) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value % base]);
        value /= base;
    } while (value);
    return out;
}

// Where a line starts in the file and what its number is.
struct LineStart {
    std::size_t offset;
    unsigned number;
};

// Walks one line body, from just after its line number to its terminating 0x00, keeping track of
// the literal regions (strings, remarks, DATA) whose bytes are characters, not tokens. With `out`,
// appends the body as LIST prints it. Returns the offset of the terminator, or kNoEnd when the
// file ends first.
class BodyWalker {
  public:
    BodyWalker(const unsigned char* data, std::size_t size, unsigned base,
               const std::vector<LineStart>* lines)
        : data(data), size(size), base(base), lines(lines) {}

    std::size_t Walk(std::size_t at, std::string* out, std::vector<unsigned>* unknown) {
        this->out = out;
        this->unknown = unknown;
        metPointer = false;
        Mode mode = Mode::Code, afterString = Mode::Code;
        // Each round takes a run of bytes that print as themselves, then at most one byte or token
        // that does something else.
        for (;;) {
            if (at >= size) return kNoEnd;
            if (data[at] == 0) return at;
            switch (mode) {
                case Mode::Remark:
                    at = PutRun(at, [](unsigned char b) { return b == 0; });
                    break;
                case Mode::String:
                    at = PutRun(at, [](unsigned char b) { return b == 0 || b == '"'; });
                    if (at < size && data[at] == '"') {
                        Put('"');
                        ++at;
                        mode = afterString;
                    }
                    break;
                case Mode::Data:
                    at = PutRun(at, [](unsigned char b) {
                        return b == 0 || b == '"' ||
                               (b == ':' && choices::kDataEndsAtUnquotedColon);
                    });
                    if (at < size && data[at] == '"') {
                        Put('"');
                        ++at;
                        mode = Mode::String, afterString = Mode::Data;
                    } else if (at < size && data[at] == ':') {
                        mode = Mode::Code;  // the colon itself is code again
                    }
                    break;
                case Mode::Code:
                    at = PutRun(at, [](unsigned char b) {
                        return b < 0x20 || b >= 0x7F || b == '"' || b == ':';
                    });
                    if (at >= size || data[at] == 0) break;
                    if (data[at] == '"') {
                        Put('"');
                        ++at;
                        mode = Mode::String, afterString = Mode::Code;
                    } else if (!Code(at, mode)) {
                        return kNoEnd;
                    }
                    break;
            }
        }
    }

    // Whether the last walk printed a line pointer.
    bool MetPointer() const { return metPointer; }

  private:
    enum class Mode { Code, String, Remark, Data };

    void Put(unsigned char byte) {
        if (out) *out += static_cast<char>(byte);
    }
    // Puts the bytes from `at` up to the first that `stop` picks (or the end): where that is.
    template <typename Stop>
    std::size_t PutRun(std::size_t at, Stop stop) {
        std::size_t end = at;
        while (end < size && !stop(data[end]))
            ++end;
        if (out) out->append(reinterpret_cast<const char*>(data + at), end - at);
        return end;
    }
    void Put(std::string_view text) {
        if (out) out->append(text);
    }
    void Unknown(unsigned code) {
        if (!out) return;
        *out += choices::kUnknownTokenOpen;
        *out += code > 0xFF ? "FF" + Hex2(code & 0xFF) : Hex2(code);
        *out += choices::kUnknownTokenClose;
        if (unknown) unknown->push_back(code);
    }
    static std::string Hex2(unsigned value) {
        char text[3];
        std::snprintf(text, sizeof text, "%02X", value & 0xFF);
        return text;
    }

    // One token or character in code at `at`, which it moves past. False when its operand runs
    // past the end of the file.
    bool Code(std::size_t& at, Mode& mode) {
        const unsigned char byte = data[at];
        const auto next = [&](std::size_t k) { return at + k < size ? data[at + k] : -1; };
        if (byte == ':' && next(1) == token::kElse) {  // the colon before ELSE is not shown
            Put(Keyword(token::kElse));
            at += 2;
        } else if (byte == ':' && next(1) == token::kRem && next(2) == token::kApostrophe) {
            Put("'");  // the apostrophe is stored as a colon, REM and the apostrophe token
            mode = Mode::Remark;
            at += 3;
        } else if (byte < 0x20 && OperandLength(byte) >= 0) {
            const int length = OperandLength(byte);
            if (at + 1 + length > size) return false;
            Put(Constant(byte, data + at + 1));
            at += 1 + length;
        } else if (byte < 0x7F && byte != 0x10 && byte != 0x1E) {
            Put(byte);  // characters, and the control characters 0x01-0x0A as they were typed
            ++at;
        } else if (byte == token::kTwoBytePrefix) {
            const int second = next(1);
            if (second >= 0x81 && second <= 0xFE) {
                const std::string_view keyword = KeywordAfterFF(static_cast<unsigned char>(second));
                keyword.empty() ? Unknown(0xFF00 | second) : Put(keyword);
                at += 2;
            } else {
                Unknown(byte);
                ++at;
            }
        } else if (byte >= 0x81 && !Keyword(byte).empty()) {
            Put(Keyword(byte));
            if (byte == token::kRem || byte == token::kApostrophe) mode = Mode::Remark;
            if (byte == token::kData) mode = Mode::Data;
            ++at;
        } else {
            Unknown(byte);
            ++at;
        }
        return true;
    }

    std::string Constant(unsigned char byte, const unsigned char* operand) const {
        if (byte >= 0x11 && byte <= 0x1B) return std::to_string(byte - 0x11);
        switch (byte) {
            case 0x0B:
                return "&O" + InBase(ReadLe16(operand), 8);
            case 0x0C: {
                std::string digits = InBase(ReadLe16(operand), 16);
                if (choices::kHexWithLeadingZeros) digits.insert(0, 4 - digits.size(), '0');
                return "&H" + digits;
            }
            case 0x0D:
                metPointer = true;
                return LineAt(ReadLe16(operand));
            case 0x0E:
                return std::to_string(ReadLe16(operand));
            case 0x0F:
                return std::to_string(operand[0]);
            case 0x1C: {
                const unsigned value = ReadLe16(operand);
                const bool negative = choices::kIntegerConstantsSigned && value >= 0x8000;
                return negative ? "-" + std::to_string(0x10000 - value) : std::to_string(value);
            }
            case 0x1D:
                return FormatSingle(operand);
            default:
                return FormatDouble(operand);
        }
    }

    // A line's memory address as the number of the line that starts there; the address in hex
    // when no line does.
    std::string LineAt(unsigned address) const {
        if (lines && address >= base) {
            const std::size_t offset = address - base;
            const auto found = std::lower_bound(
                lines->begin(), lines->end(), offset,
                [](const LineStart& line, std::size_t at) { return line.offset < at; });
            if (found != lines->end() && found->offset == offset) {
                return std::to_string(found->number);
            }
        }
        return "&H" + InBase(address, 16);
    }

    const unsigned char* data;
    std::size_t size;
    unsigned base;
    const std::vector<LineStart>* lines;
    std::string* out = nullptr;
    std::vector<unsigned>* unknown = nullptr;
    mutable bool metPointer = false;
};

// The end of the line record at `at` (the offset after its terminator), or kNoEnd.
std::size_t RecordEnd(const unsigned char* data, std::size_t size, std::size_t at) {
    if (at + 4 > size) return kNoEnd;
    const std::size_t terminator =
        BodyWalker(data, size, 0, nullptr).Walk(at + 4, nullptr, nullptr);
    return terminator == kNoEnd ? kNoEnd : terminator + 1;
}

// The base of the links, when the first lines prove one: the memory address that offset 0 of the
// file had when the program was saved. -1 when the bytes are no tokenized program.
long FindBase(const unsigned char* data, std::size_t size) {
    if (size < 4 || ReadLe16(data) == 0) return -1;
    const std::size_t first = RecordEnd(data, size, 0);
    if (first == kNoEnd || ReadLe16(data) < first) return -1;
    const unsigned base = ReadLe16(data) - static_cast<unsigned>(first);
    if (base == 0) return -1;
    for (const unsigned known : choices::kKnownBases) {
        if (base == known) return base;
    }
    // Any other base needs a second line to agree: one line followed by a zero word is too common
    // in machine code (a header, a few instructions, NOPs) to prove anything.
    if (first + 2 > size) return -1;
    const unsigned link = ReadLe16(data + first);
    const std::size_t second = RecordEnd(data, size, first);
    return link != 0 && second != kNoEnd && link == base + second ? static_cast<long>(base) : -1;
}

// Appends a line's number and a space, then its body as LIST prints it: the offset of its
// terminator, or kNoEnd.
std::size_t RenderLine(BodyWalker& walker, std::size_t at, unsigned number, std::string& text,
                       std::vector<unsigned>& unknown) {
    char digits[8];
    char* first = digits + sizeof digits;
    *--first = ' ';
    do {
        *--first = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number);
    text.append(first, digits + sizeof digits);
    unknown.clear();
    return walker.Walk(at + 4, &text, &unknown);
}

Listing ListTokenized(const unsigned char* data, std::size_t size, unsigned base) {
    Listing listing;
    listing.form = ProgramForm::Tokenized;
    listing.text.reserve(2 * size);
    // The lines, as far as their links, terminators and numbers agree, each decoded once. A line
    // pointer can name a later line, so a program that holds one is decoded again at the end.
    std::vector<LineStart> lines;
    bool pointers = false;
    BodyWalker walker(data, size, base, &lines);
    std::vector<unsigned> unknown;
    std::size_t at = 0;
    bool damaged = true;
    while (at + 4 <= size) {
        const unsigned link = ReadLe16(data + at);
        const unsigned number = ReadLe16(data + at + 2);
        if (link == 0) {
            damaged = false;
            break;
        }
        if (number < 1 || number > choices::kLastLineNumber ||
            (!lines.empty() && number <= lines.back().number)) {
            break;
        }
        const std::size_t start = listing.text.size();
        const std::size_t end = RenderLine(walker, at, number, listing.text, unknown);
        if (end == kNoEnd || link != base + end + 1) {
            listing.text.resize(start);
            break;
        }
        pointers = pointers || walker.MetPointer();
        lines.push_back({at, number});
        listing.lineEnds.push_back(listing.text.size());
        for (const unsigned code : unknown)
            listing.unknownTokens.push_back({number, code});
        at = end + 1;
    }
    // The end link alone, with no room for a line number after it.
    if (damaged && at + 2 <= size && ReadLe16(data + at) == 0) damaged = false;
    if (!damaged) listing.end = at + 2;
    if (damaged) {
        listing.damage = lines.empty() ? Damage::AtFirstLine : Damage::AfterLine;
        if (!lines.empty()) listing.lastLine = lines.back().number;
    }
    if (pointers) {
        listing.text.clear();
        for (std::size_t k = 0; k < lines.size(); ++k) {
            RenderLine(walker, lines[k].offset, lines[k].number, listing.text, unknown);
            listing.lineEnds[k] = listing.text.size();
        }
    }
    return listing;
}

// A line of a program saved as text: its number, then a space.
bool NumberedLine(const unsigned char* begin, const unsigned char* end, unsigned& number) {
    number = 0;
    const unsigned char* p = begin;
    for (; p < end && *p >= '0' && *p <= '9' && number <= choices::kLastLineNumber; ++p)
        number = number * 10 + (*p - '0');
    return p > begin && p < end && *p == ' ' && number >= 1 && number <= choices::kLastLineNumber &&
           std::find(begin, end, 0) == end;
}

Listing ListText(const unsigned char* data, std::size_t size) {
    Listing listing;
    const unsigned char* end = std::find(data, data + size, choices::kSavedEnd);
    // Lines end with CR LF, as SAVE ,A writes them; text with no CR LF at all (a listing saved on
    // a modern machine) has its lines end with LF, or with CR where it has no LF either. The last
    // line may end with the text.
    const unsigned char kCrLf[] = {'\r', '\n'};
    const bool crLf = std::search(data, end, kCrLf, kCrLf + 2) != end;
    const unsigned char single = crLf || std::find(data, end, '\n') != end ? '\n' : '\r';
    const std::size_t endLength = crLf ? 2 : 1;
    const unsigned char* at = data;
    unsigned previous = 0;
    while (at < end) {
        const unsigned char* lineEnd = at;
        while (lineEnd < end &&
               !(crLf ? lineEnd[0] == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n'
                      : lineEnd[0] == single))
            ++lineEnd;
        unsigned number;
        if (!NumberedLine(at, lineEnd, number) || number <= previous) {
            listing.damage = listing.lineEnds.empty() ? Damage::AtFirstLine : Damage::AfterLine;
            listing.lastLine = previous;
            break;
        }
        listing.text.append(at, lineEnd);
        listing.lineEnds.push_back(listing.text.size());
        previous = number;
        if (lineEnd == end) break;
        at = lineEnd + endLength;
    }
    // Text whose first line is no numbered line is not a program at all.
    if (listing.lineEnds.empty()) return {};
    listing.form = ProgramForm::Text;
    return listing;
}

}  // namespace

Listing ListProgram(const unsigned char* data, std::size_t size) {
    const long base = FindBase(data, size);
    if (base >= 0) return ListTokenized(data, size, static_cast<unsigned>(base));
    return ListText(data, size);
}
