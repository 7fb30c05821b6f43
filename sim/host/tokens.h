// The host's table of sim values that elements can name as source tokens.
#pragma once

#include <string>
#include <vector>

namespace sim {

enum class TokenKind {
    Float, // delivered as a FLOAT64
    Bcd,   // delivered as an unsigned 32-bit word of decimal digits in the value's low 32 bits
};

// How a scenario may write the value of a decimal-digit token in the
// simulator's own terms, besides a raw "0x..." word.
enum class TokenTerms {
    None,                 // a plain value
    Megahertz,            // 123.45 is the word 0x2345, the leading 1 dropped
    AdfKilohertz,         // 1250.5: hundreds, tens and units (0x250); the rest goes to ADF_EXTENDED_FREQUENCY
    AdfExtendedKilohertz, // 1250.5: thousands and tenths (0x105)
    Squawk,               // four octal digits: 7000 is the word 0x7000
};

struct TokenInfo {
    int id;
    const char* name;
    const char* alias; // the host's own name where it differs, or null
    TokenKind kind;
    TokenTerms terms;
    const char* meaning;
};

const std::vector<TokenInfo>& token_table();
// Null for a token the host does not know.
const TokenInfo* find_token(int id);
// A decimal-digit token's word from a value that must be one: a whole
// number from 0 to 2^32 - 1; false with a message naming the token.
bool token_word_of(const TokenInfo& info, double value, uint32_t& word, std::string& error);
// By name or alias, exactly as written; null when none.
const TokenInfo* find_token(const std::string& name);

} // namespace sim
