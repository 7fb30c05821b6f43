/*
 * Turns a printf-style format and its doubles into text. format_fixed scans the format, gathers
 * flags, width and precision into a Conversion and hands each %f to put_fixed, which splits the
 * double into a mantissa and a power of two, scales and rounds it in a BigUint and cuts the
 * decimal digits into whole part and fraction. Characters reach the buffer through one Output,
 * whose finish has to come last to write the NUL.
 */
#include "module/definition/fixed_format.h"

#include <stdint.h>

namespace {

constexpr int kFractionBits       = 52;
constexpr uint64_t kFractionMask  = (uint64_t{1} << kFractionBits) - 1;
constexpr int kExponentMask       = 0x7ff;
constexpr int kSignShift          = 63;
constexpr int kExponentShift      = 52;
constexpr int kExponentBias       = 1075; // 1023, and the fraction read as a whole number
constexpr int kDefaultPrecision   = 6;
constexpr int kMaxWidth           = 1 << 16;
constexpr int kWordBits           = 32;
constexpr uint32_t kChunk         = 1000000000; // nine decimal digits
constexpr int kChunkDigits        = 9;
constexpr uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
// The integer part of the largest double takes 1024 bits; a 53-bit mantissa
// times 10^FIXED_FORMAT_MAX_PRECISION under 1060.
constexpr int kWords = 36;
// Decimal digits of a number below 2^(32 kWords).
constexpr int kMaxDigits = 360;

// A non-negative integer of kWords 32-bit words, lowest first.
struct BigUint {
    uint32_t word[kWords];
    int used; // words in use; every word above them is zero
};

// Words from used upward stay unwritten, which suffices because the routines below bound their
// reads by used. Zero is stored as used == 0.
void big_set(BigUint& b, uint64_t v) {
    b.word[0] = static_cast<uint32_t>(v);
    b.word[1] = static_cast<uint32_t>(v >> kWordBits);
    b.used    = b.word[1] != 0 ? 2 : (b.word[0] != 0 ? 1 : 0);
}

void big_multiply(BigUint& b, uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < b.used; ++i) {
        // The largest product plus the largest carry still fits 64 bits, so nothing is lost
        // between words.
        uint64_t t = uint64_t{b.word[i]} * factor + carry;
        b.word[i]  = static_cast<uint32_t>(t);
        carry      = t >> kWordBits;
    }
    if (carry != 0 && b.used < kWords) b.word[b.used++] = static_cast<uint32_t>(carry);
}

void big_shift_left(BigUint& b, int bits) {
    if (b.used == 0) return;
    int words = bits / kWordBits, rest = bits % kWordBits;
    int top = b.used + words + 1 < kWords ? b.used + words + 1 : kWords;
    // Runs from the top down because each word is built from words at or below its own place,
    // which an upward pass would already have overwritten. A rest of 0 is handled apart, since
    // shifting a 32-bit word by 32 is undefined.
    for (int i = top - 1; i >= 0; --i) {
        int from    = i - words;
        uint32_t lo = from >= 0 && from < b.used ? b.word[from] : 0;
        uint32_t below =
            rest != 0 && from - 1 >= 0 && from - 1 < b.used ? b.word[from - 1] >> (kWordBits - rest) : 0;
        b.word[i] = rest != 0 ? (lo << rest) | below : lo;
    }
    b.used = top;
    while (b.used > 0 && b.word[b.used - 1] == 0)
        --b.used;
}

bool big_bit(const BigUint& b, int bit) {
    int w = bit / kWordBits;
    return w < b.used && ((b.word[w] >> (bit % kWordBits)) & 1) != 0;
}

void big_shift_right(BigUint& b, int bits) {
    int words = bits / kWordBits, rest = bits % kWordBits;
    if (words >= b.used) {
        b.used = 0;
        return;
    }
    for (int i = 0; i + words < b.used; ++i) {
        uint32_t lo   = b.word[i + words] >> rest;
        uint32_t from = rest != 0 && i + words + 1 < b.used ? b.word[i + words + 1] << (kWordBits - rest) : 0;
        b.word[i]     = lo | from;
    }
    b.used -= words;
    while (b.used > 0 && b.word[b.used - 1] == 0)
        --b.used;
}

// The carry moves on only while a word wraps to zero. An empty number becomes 1, as when 0.7 is
// rounded at precision 0.
void big_increment(BigUint& b) {
    for (int i = 0; i < b.used; ++i)
        if (++b.word[i] != 0) return;
    if (b.used < kWords) b.word[b.used++] = 1;
}

// Divides in place; returns the remainder.
uint32_t big_divide(BigUint& b, uint32_t divisor) {
    uint64_t rest = 0;
    for (int i = b.used - 1; i >= 0; --i) {
        uint64_t t = rest << kWordBits | b.word[i];
        b.word[i]  = static_cast<uint32_t>(t / divisor);
        rest       = t % divisor;
    }
    while (b.used > 0 && b.word[b.used - 1] == 0)
        --b.used;
    return static_cast<uint32_t>(rest);
}

// Writes the decimal digits of b (at least one) at the end of digits[0,
// kMaxDigits); returns where they start. Consumes b.
int big_to_decimal(BigUint& b, char* digits) {
    int at = kMaxDigits;
    do {
        uint32_t chunk = big_divide(b, kChunk);
        // Nine digits come out per chunk, inner zeros included: 1000000005 yields 000000005, then
        // 000000001. Leading zeros are stripped afterwards, except for a last one that stands for
        // zero itself.
        for (int i = 0; i < kChunkDigits && at > 0; ++i) {
            digits[--at] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
    } while (b.used > 0);
    while (at < kMaxDigits - 1 && digits[at] == '0')
        ++at;
    return at;
}

class Output {
  public:
    Output(char* out, int capacity) : out_(out), capacity_(capacity) {}
    void put(char c) {
        // One place is held back for the NUL, so a capacity of 4 keeps three characters and drops
        // the rest silently.
        if (at_ + 1 < capacity_) out_[at_++] = c;
    }
    void repeat(char c, int n) {
        for (int i = 0; i < n; ++i)
            put(c);
    }
    void finish() {
        if (capacity_ > 0) out_[at_] = '\0';
    }

  private:
    char* out_;
    int capacity_;
    int at_ = 0;
};

struct Conversion {
    bool left = false, plus = false, space = false, zero = false, alternate = false, upper = false;
    int width     = 0;
    int precision = kDefaultPrecision;
};

void put_padded(Output& out, const Conversion& conv, char sign, int body, bool zeros_allowed) {
    int pad = conv.width - body - (sign != 0 ? 1 : 0);
    if (pad < 0) pad = 0;
    bool zeros = zeros_allowed && conv.zero && !conv.left;
    if (!conv.left && !zeros) out.repeat(' ', pad);
    if (sign != 0) out.put(sign);
    if (zeros) out.repeat('0', pad);
}

void put_fixed(Output& out, double value, const Conversion& conv) {
    uint64_t bits = 0;
    __builtin_memcpy(&bits, &value, sizeof bits);
    bool negative     = (bits >> kSignShift) != 0;
    int exponent      = static_cast<int>((bits >> kExponentShift) & kExponentMask);
    uint64_t fraction = bits & kFractionMask;
    char sign         = negative ? '-' : conv.plus ? '+' : conv.space ? ' ' : 0;

    if (exponent == kExponentMask) {
        const char* text = fraction != 0 ? (conv.upper ? "NAN" : "NaN") : (conv.upper ? "INF" : "Inf");
        // Zeros are refused here, so %08f pads infinity with spaces.
        put_padded(out, conv, sign, 3, false);
        for (const char* c = text; *c != '\0'; ++c)
            out.put(*c);
        if (conv.left) out.repeat(' ', conv.width - 3 - (sign != 0 ? 1 : 0));
        return;
    }

    // value = mantissa * 2^power, exactly.
    uint64_t mantissa = exponent == 0 ? fraction : fraction | (uint64_t{1} << kFractionBits);
    // Subnormals share the scale of exponent 1 but lack the implied top bit. For 1.0 the exponent
    // is 1023, giving power -52 and mantissa 2^52.
    int power         = (exponent == 0 ? 1 : exponent) - kExponentBias;
    int precision     = conv.precision;

    BigUint n;
    big_set(n, mantissa);
    int trailing_zeros = 0; // fraction digits that are zero without being computed
    if (power >= 0) {
        big_shift_left(n, power);
        // A whole number needs no scaling; leaving out the powers of ten also keeps the largest
        // doubles within kWords.
        trailing_zeros = precision;
    } else {
        // The value times 10^precision, rounded to a whole number: up when the
        // first dropped bit is set, which covers both a remainder above one
        // half and the exact tie (away from zero, on the magnitude).
        for (int left = precision; left > 0; left -= kChunkDigits)
            big_multiply(n, left >= kChunkDigits ? kChunk : kPowersOfTen[left]);
        int dropped = -power;
        // The bit has to be read before the shift discards it. At precision 0, 2.5 has power -51:
        // bit 50 is set, the shift leaves 2 and the increment gives 3.
        bool up     = big_bit(n, dropped - 1);
        big_shift_right(n, dropped);
        if (up) big_increment(n);
    }

    char digits[kMaxDigits];
    int first = big_to_decimal(n, digits);
    // Guarantees a digit before the point: 0.05 at precision 2 is the number 5, padded to 005 and
    // printed as 0.05.
    if (power < 0)
        while (kMaxDigits - first < precision + 1 && first > 0)
            digits[--first] = '0';
    int count  = kMaxDigits - first;
    int whole  = power < 0 ? count - precision : count;
    bool point = precision > 0 || conv.alternate;
    int body   = whole + (point ? 1 : 0) + precision;

    put_padded(out, conv, sign, body, true);
    for (int i = 0; i < whole; ++i)
        out.put(digits[first + i]);
    if (point) out.put('.');
    for (int i = whole; i < count && power < 0; ++i)
        out.put(digits[first + i]);
    out.repeat('0', trailing_zeros);
    if (conv.left) out.repeat(' ', conv.width - body - (sign != 0 ? 1 : 0));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits past the limit are still consumed, so p lands on what follows the number, while n stops
// growing and cannot overflow: 99999 against 65536 gives 65536. Without digits the result is 0,
// which makes %.f precision 0.
int read_number(const char*& p, int limit) {
    int n = 0;
    for (; is_digit(*p); ++p)
        if (n < limit) n = n * 10 + (*p - '0');
    return n < limit ? n : limit;
}

} // namespace

void format_fixed(char* out, int capacity, const char* format, va_list args) {
    Output o(out, capacity);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            o.put(*p++);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            o.put('%');
            ++p;
            continue;
        }
        Conversion conv;
        for (;; ++p) {
            if (*p == '-')
                conv.left = true;
            else if (*p == '+')
                conv.plus = true;
            else if (*p == ' ')
                conv.space = true;
            else if (*p == '0')
                conv.zero = true;
            else if (*p == '#')
                conv.alternate = true;
            else
                break;
        }
        conv.width = read_number(p, kMaxWidth);
        if (*p == '.') {
            ++p;
            conv.precision = read_number(p, FIXED_FORMAT_MAX_PRECISION);
        }
        if (*p == 'l') ++p;
        if (*p == 'f' || *p == 'F') {
            conv.upper = *p == 'F';
            put_fixed(o, va_arg(args, double), conv);
            ++p;
            continue;
        }
        // An unsupported conversion is echoed from its %, so %5d comes out as written. The NUL is
        // not stepped over, or the outer loop would run past the end of the format.
        if (*p != '\0') ++p;
        for (const char* c = start; c < p; ++c)
            o.put(*c);
    }
    o.finish();
}
