#include "numbers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "choices.h"

namespace {

// A non-negative whole number in base 10^9, lowest limb first: just enough arithmetic to write out
// the exact decimal value of a 56-bit mantissa times a power of two. The largest, 2^56 * 5^184,
// has 146 digits.
class Decimal {
  public:
    explicit Decimal(std::uint64_t value) {
        do {
            limbs[count++] = static_cast<std::uint32_t>(value % kBase);
            value /= kBase;
        } while (value);
    }
    void Multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t product = std::uint64_t{limbs[i]} * factor + carry;
            limbs[i] = static_cast<std::uint32_t>(product % kBase);
            carry = product / kBase;
        }
        while (carry) {
            limbs[count++] = static_cast<std::uint32_t>(carry % kBase);
            carry /= kBase;
        }
    }
    // The decimal digits, without leading zeros.
    std::string Digits() const {
        char text[kLimbs * 9];
        int length = 0;
        for (int i = count - 1; i >= 0; --i) {
            std::uint32_t limb = limbs[i];
            for (int k = 8; k >= 0; --k) {
                text[length + k] = static_cast<char>('0' + limb % 10);
                limb /= 10;
            }
            length += 9;
        }
        int first = 0;
        while (first < length - 1 && text[first] == '0')
            ++first;
        return std::string(text + first, text + length);
    }

  private:
    static constexpr std::uint32_t kBase = 1000000000;
    static constexpr int kLimbs = 18;
    std::uint32_t limbs[kLimbs];
    int count = 0;
};

// Writes the number mantissa * 2^power (mantissa > 0) rounded to `precision` significant digits as
// LIST does: decimal notation unless the leading digit stands for 10^precision or more, or more
// than `precision` digits would follow the point; `exponentLetter` in scientific notation.
std::string Format(std::uint64_t mantissa, int power, int precision, char exponentLetter) {
    // The exact value is digits * 10^shift.
    Decimal exact(mantissa);
    int shift = 0;
    while (power > 0) {
        const int step = power < 29 ? power : 29;
        exact.Multiply(std::uint32_t{1} << step);
        power -= step;
    }
    // x * 2^-n = x * 5^n * 10^-n, the powers of five at most 13 at a time (5^13 < 2^32).
    while (power < 0) {
        const int step = -power < 13 ? -power : 13;
        std::uint32_t factor = 1;
        for (int i = 0; i < step; ++i)
            factor *= 5;
        exact.Multiply(factor);
        power += step;
        shift -= step;
    }
    std::string digits = exact.Digits();
    int leading = static_cast<int>(digits.size()) - 1 + shift;  // power of ten of the first digit

    // Rounded half up to `precision` digits, then without trailing zeros.
    if (static_cast<int>(digits.size()) > precision) {
        const bool up = digits[precision] >= '5';
        digits.resize(precision);
        for (int i = precision - 1; up && i >= 0; --i) {
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++leading;
            }
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int count = static_cast<int>(digits.size());

    const int afterPoint = count - 1 - leading;
    if (leading >= precision || afterPoint > precision) {
        std::string out = digits.substr(0, 1);
        if (count > 1) out += "." + digits.substr(1);
        const int magnitude = leading < 0 ? -leading : leading;
        out += exponentLetter;
        out += leading < 0 ? '-' : '+';
        if (magnitude < 10) out += '0';
        return out + std::to_string(magnitude);
    }
    if (leading < 0) return "." + std::string(-leading - 1, '0') + digits;
    if (count <= leading + 1) return digits + std::string(leading + 1 - count, '0');
    return digits.substr(0, leading + 1) + "." + digits.substr(leading + 1);
}

// A constant of `size` bytes of Microsoft Binary Format (mantissa bytes least significant first,
// the byte before the exponent holding the sign in its top bit in place of the hidden leading 1,
// the exponent last with a bias of 128 for a mantissa of 0.5 to 1), printed with `precision`
// digits. The type `suffix` follows where `exponentLetter` does not show it.
std::string FormatFloat(const unsigned char* bytes, int size, int precision, char exponentLetter,
                        char suffix, const char* zero) {
    const int exponent = bytes[size - 1];
    if (exponent == 0) return zero;
    std::uint64_t mantissa = 0;
    for (int i = size - 2; i >= 0; --i)
        mantissa = mantissa << 8 | (i == size - 2 ? bytes[i] | 0x80 : bytes[i]);
    std::string out = Format(mantissa, exponent - 128 - 8 * (size - 1), precision, exponentLetter);
    if (out.find(exponentLetter) == std::string::npos &&
        (suffix == '#' || out.find('.') == std::string::npos)) {
        out += suffix;
    }
    return bytes[size - 2] & 0x80 ? "-" + out : out;
}

}  // namespace

namespace {

// A non-negative whole number in base 2^32, lowest limb first: just enough arithmetic to take the
// top bits of a long decimal number and round them.
class Binary {
  public:
    explicit Binary(std::uint32_t value = 0) : limbs{value} {}
    void Multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry) limbs.push_back(static_cast<std::uint32_t>(carry));
    }
    void Add(std::uint32_t value) {
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t sum = std::uint64_t{limb} + value;
            limb = static_cast<std::uint32_t>(sum);
            value = static_cast<std::uint32_t>(sum >> 32);
            if (!value) return;
        }
        limbs.push_back(value);
    }
    Binary Shifted(int bits) const {
        Binary out;
        out.limbs.assign(bits / 32, 0);
        std::uint32_t carry = 0;
        for (const std::uint32_t limb : limbs) {
            out.limbs.push_back(bits % 32 ? limb << bits % 32 | carry : limb);
            carry = bits % 32 ? limb >> (32 - bits % 32) : 0;
        }
        out.limbs.push_back(carry);
        out.Trim();
        return out;
    }
    Binary ShiftedRight(int bits) const {
        Binary out;
        out.limbs.clear();
        for (size_t i = bits / 32; i < limbs.size(); ++i) {
            std::uint64_t pair = limbs[i];
            if (i + 1 < limbs.size()) pair |= std::uint64_t{limbs[i + 1]} << 32;
            out.limbs.push_back(static_cast<std::uint32_t>(pair >> (bits % 32)));
        }
        if (out.limbs.empty()) out.limbs.push_back(0);
        out.Trim();
        return out;
    }
    std::uint64_t Low64() const {
        return limbs[0] | (limbs.size() > 1 ? std::uint64_t{limbs[1]} << 32 : 0);
    }
    int BitLength() const {
        int bits = 32 * static_cast<int>(limbs.size() - 1);
        for (std::uint32_t top = limbs.back(); top; top >>= 1)
            ++bits;
        return bits;
    }
    bool IsZero() const { return limbs.size() == 1 && limbs[0] == 0; }
    static int Compare(const Binary& a, const Binary& b) {
        if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
        for (size_t i = a.limbs.size(); i-- > 0;) {
            if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
        }
        return 0;
    }
    // this -= other, which is not larger.
    void Subtract(const Binary& other) {
        std::int64_t borrow = 0;
        for (size_t i = 0; i < limbs.size(); ++i) {
            std::int64_t difference =
                std::int64_t{limbs[i]} - borrow - (i < other.limbs.size() ? other.limbs[i] : 0);
            borrow = difference < 0;
            limbs[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
        }
        Trim();
    }

  private:
    void Trim() {
        while (limbs.size() > 1 && limbs.back() == 0)
            limbs.pop_back();
    }
    std::vector<std::uint32_t> limbs;
};

}  // namespace

namespace {

// A mantissa of `bits` bits (its top bit set) and a power of two: value = mantissa * 2^power.
struct Float {
    std::uint64_t mantissa;
    int power;
    int bits;

    // Takes `exact` = mantissa * 2^power plus remainder / divisor * 2^power (0 <= remainder <
    // divisor), whatever its length, back to `bits` bits, rounded to the nearest, ties to the
    // even mantissa.
    void Round(std::uint64_t remainder, std::uint64_t divisor) {
        while (mantissa >> bits) {
            // One bit more goes into the remainder: (low bit * divisor + remainder) / 2 divisor.
            remainder += (mantissa & 1) * divisor;
            divisor *= 2;
            mantissa >>= 1;
            ++power;
        }
        if (2 * remainder > divisor || (2 * remainder == divisor && (mantissa & 1))) ++mantissa;
        if (mantissa >> bits) {
            mantissa >>= 1;
            ++power;
        }
    }
    void Normalize() {
        while (mantissa && !(mantissa >> (bits - 1))) {
            mantissa <<= 1;
            --power;
        }
    }
    void TimesTen() {
        mantissa *= 10;  // at most 60 bits
        Round(0, 1);
    }
    void DividedByTen() {
        // Four bits more than the mantissa, so that the quotient has all its bits.
        const std::uint64_t shifted = mantissa << 4;
        mantissa = shifted / 10;
        power -= 4;
        Round(shifted % 10, 10);
        Normalize();
    }
};

}  // namespace

namespace {
bool Scale(Float value, int exponent, int size, unsigned char* bytes);
}  // namespace

bool EncodeFloat(const std::string& digits, int exponent, int size, unsigned char* bytes) {
    std::fill(bytes, bytes + size, 0);
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return true;
    // Past these powers of ten every format overflows or holds zero (2^127 < 10^39,
    // 2^-129 > 10^-40).
    const long magnitude = static_cast<long>(digits.size() - first) - 1 + exponent;
    if (magnitude > 39) return false;
    if (magnitude < -41) return true;

    // The digits as one whole number, rounded to the mantissa's bits, then multiplied or divided
    // by ten once for each power, each result rounded: how the machine reads a number, which is
    // not always the nearest value (1234.56 is EB 51 1A 8B, not EC 51 1A 8B).
    const int bits = 8 * (size - 1);
    if (digits.size() - first <= 18) {  // the common case: the whole number fits in 60 bits
        std::uint64_t whole = 0;
        for (size_t i = first; i < digits.size(); ++i)
            whole = whole * 10 + static_cast<std::uint64_t>(digits[i] - '0');
        Float value{whole, 0, bits};
        value.Round(0, 1);
        value.Normalize();
        return Scale(value, exponent, size, bytes);
    }
    Binary whole;
    for (size_t i = first; i < digits.size(); ++i) {
        whole.Multiply(10);
        whole.Add(static_cast<std::uint32_t>(digits[i] - '0'));
    }
    const int shift = std::max(0, whole.BitLength() - 60);
    const Binary top = whole.ShiftedRight(shift);
    Float value{top.Low64(), shift, bits};
    Binary rest = whole;
    rest.Subtract(top.Shifted(shift));
    // Of the bits below the top 60 only this counts for the rounding: none, less than half,
    // half, more than half.
    if (rest.IsZero()) {
        value.Round(0, 1);
    } else {
        const int half = Binary::Compare(rest.Shifted(1), Binary(1).Shifted(shift));
        value.Round(half == 0 ? 1 : half < 0 ? 1 : 3, half == 0 ? 2 : 4);
    }
    value.Normalize();
    return Scale(value, exponent, size, bytes);
}

namespace {

// `value` multiplied or divided by ten `exponent` times, in `bytes`.
bool Scale(Float value, int exponent, int size, unsigned char* bytes) {
    const int bits = value.bits;
    for (int i = 0; i < exponent; ++i)
        value.TimesTen();
    for (int i = 0; i > exponent; --i)
        value.DividedByTen();

    const int stored = value.power + bits + 128;
    if (stored > 255) return false;
    if (stored < 1) return true;  // too small: zero
    // The sign bit, 0, stands in place of the leading 1.
    const std::uint64_t mantissa = value.mantissa & ~(std::uint64_t{1} << (bits - 1));
    for (int i = 0; i < size - 1; ++i)
        bytes[i] = static_cast<unsigned char>(mantissa >> (8 * i));
    bytes[size - 1] = static_cast<unsigned char>(stored);
    return true;
}

}  // namespace

std::string FormatSingle(const unsigned char* bytes) {
    // '!' only where the digits alone would read as an integer.
    return FormatFloat(bytes, 4, choices::kSingleDigits, 'E', '!', choices::kSingleZero);
}

std::string FormatDouble(const unsigned char* bytes) {
    // '#' always, but after an exponent D, which shows the type by itself.
    return FormatFloat(bytes, 8, choices::kDoubleDigits, 'D', '#', choices::kDoubleZero);
}
