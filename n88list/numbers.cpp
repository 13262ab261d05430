#include "numbers.h"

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

std::string FormatSingle(const unsigned char* bytes) {
    // '!' only where the digits alone would read as an integer.
    return FormatFloat(bytes, 4, choices::kSingleDigits, 'E', '!', choices::kSingleZero);
}

std::string FormatDouble(const unsigned char* bytes) {
    // '#' always, but after an exponent D, which shows the type by itself.
    return FormatFloat(bytes, 8, choices::kDoubleDigits, 'D', '#', choices::kDoubleZero);
}
