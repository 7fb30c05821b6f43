// The host's table of sim values that elements can name as source tokens.
#pragma once

#include <string>
#include <vector>

namespace sim {

enum class TokenKind {
    Float, // delivered as a FLOAT64
    Bcd,   // delivered as an unsigned 32-bit word of decimal digits in the value's low 32 bits
};

struct TokenInfo {
    int id;
    const char* name;
    TokenKind kind;
    const char* meaning;
};

const std::vector<TokenInfo>& token_table();
// Null for a token the host does not know.
const TokenInfo* find_token(int id);

} // namespace sim
