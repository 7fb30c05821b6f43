/*
 * Converts JSON values from a scenario into numbers and token words, refusing anything unclear
 * with a message that quotes the value. read_number and read_int_in are the general readers and
 * change their output only on success. read_token_entry builds on them: a value is taken either
 * raw or in the token's own terms, and the latter is scaled to a whole number of digits by
 * whole_steps and packed by bcd.
 */
#include "sim/scenario/scenario_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace sim {

using nlohmann::json;

// The largest unsigned 32-bit value, which a double holds exactly.
constexpr double kWordMax           = 4294967295.0;
constexpr int kSquawkDigits         = 4;
constexpr int kOctalDigitMax        = 7;
constexpr double kMegahertzLow      = 100.0; // the leading 1 the words leave out
constexpr double kMegahertzHigh     = 200.0;
constexpr double kAdfKilohertzHigh  = 10000.0;
constexpr double kFractionTolerance = 1e-6; // in units of the last digit kept

bool read_number(const json& j, double& out, std::string& error) {
    if (j.is_number()) {
        out = j.get<double>();
        return true;
    }
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        // The comma operator stores the value and then yields true as the result of the return.
        if (s == "nan") return out = std::nan(""), true;
        if (s == "inf") return out = HUGE_VAL, true;
        if (s == "-inf") return out = -HUGE_VAL, true;
        // from_chars does not accept the "0x" prefix, so parsing starts after it, and the whole
        // rest must be used up. "0x7700" gives 30464, while "0x77G" and a bare "0x" end in the
        // general message below.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            uint32_t v = 0;
            auto r     = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
            if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
                out = static_cast<double>(v);
                return true;
            }
            if (r.ec == std::errc::result_out_of_range) {
                error = "the word " + s + " is wider than 32 bits";
                return false;
            }
        }
    }
    error = "expected a number, a \"0x...\" string, \"nan\", \"inf\" or \"-inf\", not " + json_text(j);
    return false;
}

// Both bounds are inclusive and must fit in an int, or the cast at the end would lose bits. A
// number written with a fraction, even 1.0, is refused because it is stored as floating point.
bool read_int_in(const json& j, const char* field, long long low, long long high, int& out,
                 std::string& error) {
    std::string range = " (from " + std::to_string(low) + " to " + std::to_string(high) + ")";
    if (!j.is_number_integer()) {
        error = std::string(field) + " must be a whole number" + range + ", not " + json_text(j);
        return false;
    }
    bool in_range = false;
    // Unsigned values are compared as unsigned. Read as int64, 18446744073709551615 would turn
    // into -1 and pass a range that allows negatives. The test low <= 0 comes first because a
    // negative bound cast to unsigned would become huge.
    if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        in_range =
            high >= 0 && u <= static_cast<uint64_t>(high) && (low <= 0 || u >= static_cast<uint64_t>(low));
    } else {
        int64_t s = j.get<int64_t>();
        in_range  = s >= low && s <= high;
    }
    if (!in_range) {
        error = std::string(field) + " is out of range" + range + ": " + json_text(j);
        return false;
    }
    out = static_cast<int>(j.get<int64_t>());
    return true;
}

// A key counts as an id only if the whole text is a number that fits an int, so "38" is looked up
// by id and "38x" by name. The result is null when nothing matches.
const TokenInfo* find_scenario_token(const std::string& key) {
    int id = 0;
    auto r = std::from_chars(key.data(), key.data() + key.size(), id);
    if (r.ec == std::errc() && r.ptr == key.data() + key.size()) return find_token(id);
    return find_token(key);
}

static std::string token_label(const TokenInfo& token) {
    return "token " + std::to_string(token.id) + " (" + token.name + ")";
}

// v as a whole count of 1/scale steps, when it has no finer digits.
static bool whole_steps(double v, double scale, long long& steps) {
    // Decimals such as 18.3 have no exact binary form, so the product may miss a whole number by a
    // hair. At scale 100, 18.3 gives 1830, while 18.305 lands half a step away and is refused.
    // Callers check the range first, which keeps the cast below within bounds.
    double scaled = v * scale;
    double near   = std::round(scaled);
    if (std::fabs(scaled - near) > kFractionTolerance) return false;
    steps = static_cast<long long>(near);
    return true;
}

// The decimal digits of n as binary-coded decimal, four bits each.
static uint32_t bcd(long long n) {
    // The lowest digit goes into the lowest four bits: 1830 becomes 0x1830, and 0 stays 0. A word
    // holds eight digits, and the callers' ranges stay below that.
    uint32_t word = 0;
    for (int shift = 0; n > 0; shift += 4, n /= 10)
        word |= static_cast<uint32_t>(n % 10) << shift;
    return word;
}

static bool read_squawk(const TokenInfo& token, const json& value, uint32_t& word, std::string& error) {
    double v       = value.get<double>();
    long long code = 0;
    // The range is tested before the conversion. The loop then checks the decimal digits one by
    // one, so 1280 fails on its 8 although it lies below 7777.
    bool ok        = v >= 0 && v <= 7777 && whole_steps(v, 1, code);
    for (long long rest = code; ok && rest > 0; rest /= 10)
        ok = rest % 10 <= kOctalDigitMax;
    if (!ok) {
        error = token_label(token) + ": " + json_text(value) + " is not a code of " +
                std::to_string(kSquawkDigits) + " octal digits (0000 to 7777)";
        return false;
    }
    word = bcd(code);
    return true;
}

// Exactly four octal digits are needed, so "0x77" does not match and is still read as a raw word.
static bool is_squawk_text(const std::string& s) {
    return s.size() == static_cast<size_t>(kSquawkDigits) &&
           s.find_first_not_of("01234567") == std::string::npos;
}

// Appends one pair to out, or two for an ADF frequency, and appends nothing on failure. Strings
// and tokens without terms of their own take the raw path; numbers for the remaining tokens are
// converted by their terms.
bool read_token_entry(const TokenInfo& token, const json& value, std::vector<std::pair<int, double>>& out,
                      std::string& error) {
    // A code may also be written as its four digits in a string, as it is dialled.
    if (token.terms == TokenTerms::Squawk && value.is_string() &&
        is_squawk_text(value.get_ref<const std::string&>())) {
        const std::string& digits = value.get_ref<const std::string&>();
        uint32_t word             = 0;
        // Reading the digits in base 16 puts one in each four bits, the same word bcd gives for
        // the number: "1200" becomes 0x1200. The digits were checked above, so the parse cannot
        // fail.
        std::from_chars(digits.data(), digits.data() + digits.size(), word, 16);
        out.emplace_back(token.id, word);
        return true;
    }
    if (token.kind != TokenKind::Bcd || value.is_string() || token.terms == TokenTerms::None) {
        double v = 0.0;
        if (!read_number(value, v, error)) {
            error = "token " + std::to_string(token.id) + ": " + error;
            return false;
        }
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too.
        if (token.kind == TokenKind::Bcd && !(v >= 0 && v <= kWordMax)) {
            error = token_label(token) + " takes a 32-bit word, not " + json_text(value);
            return false;
        }
        out.emplace_back(token.id, v);
        return true;
    }
    // Strings were handled above, so this stops booleans, null, lists and objects before
    // get<double>().
    if (!value.is_number()) {
        error = token_label(token) + " takes a number in its own terms or a raw word \"0x...\", not " +
                json_text(value);
        return false;
    }
    // A number too large for an int64 is still a number here.
    double v        = value.get<double>();
    uint32_t word   = 0;
    long long steps = 0;
    switch (token.terms) {
    case TokenTerms::Squawk:
        if (!read_squawk(token, value, word, error)) return false;
        out.emplace_back(token.id, word);
        return true;
    case TokenTerms::Megahertz:
        // 118.3 leaves 18.3 after the subtraction, then 1830 steps, and is stored as 0x1830.
        if (!(v >= kMegahertzLow && v < kMegahertzHigh) || !whole_steps(v - kMegahertzLow, 100, steps)) {
            error = token_label(token) +
                    " takes a frequency in MHz from 100 to 199.99 with at most two "
                    "decimals, or a raw word \"0x...\", not " +
                    json_text(value);
            return false;
        }
        out.emplace_back(token.id, bcd(steps));
        return true;
    case TokenTerms::AdfKilohertz:
    case TokenTerms::AdfExtendedKilohertz: {
        if (!(v >= 0 && v < kAdfKilohertzHigh) || !whole_steps(v, 10, steps)) {
            error = token_label(token) +
                    " takes a frequency in kHz from 0 to 9999.9 with at most one "
                    "decimal, or a raw word \"0x...\", not " +
                    json_text(value);
            return false;
        }
        uint32_t digits        = bcd(steps); // thousands, hundreds, tens, units, tenths
        // 1234.5 gives the digits 0x12345. The middle three go into main as 0x234; the thousands
        // and the tenths form extended as 0x105.
        uint32_t main          = (digits >> 4) & 0xFFF;
        uint32_t extended      = ((digits >> 16) & 0xF) << 8 | (digits & 0xF);
        const TokenInfo* other = find_token("ADF_EXTENDED_FREQUENCY");
        // A value for the main frequency sets both words, so that its thousands and tenths are not
        // lost. A value for the extended token sets that word alone and leaves the main one as it
        // is.
        if (token.terms == TokenTerms::AdfKilohertz) {
            out.emplace_back(token.id, main);
            if (other != nullptr) out.emplace_back(other->id, extended);
        } else {
            out.emplace_back(token.id, extended);
        }
        return true;
    }
    // Tokens without terms have already returned through the raw path.
    case TokenTerms::None:
        break;
    }
    return true;
}

} // namespace sim
