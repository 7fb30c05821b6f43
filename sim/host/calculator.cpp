/*
 * Evaluates postfix expressions in three passes. tokenize turns the text into tokens and refuses
 * unknown words, link_blocks stores jump targets in the block tokens, and Machine then runs the
 * tokens on a stack of numbers and texts, reaching variables through the CalculatorContext.
 * Because the first two passes finish before the third starts, a malformed text has no side
 * effects. parse_expression reuses only the tokenizer, to recognise simple reads and writes
 * without running them.
 */
#include "sim/host/calculator.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace sim {

namespace {

enum class TokenKind { Number, Text, ReadPanel, WritePanel, ReadSim, MouseEvent, Word };

// Which fields count depends on kind: number for Number, name and unit for the variable kinds,
// name alone for Text and Word. Operators keep the default kind, Word.
struct Token {
    TokenKind kind = TokenKind::Word;
    std::string name; // variable name, text or word
    std::string unit;
    double number = 0.0;
    size_t jump   = 0; // blocks: where to go on, set by link_blocks()
};

// Quoted in error messages only; is_operator and read_reference decide what is accepted, so a new
// word has to be added there and here.
const char* const kKnownWords =
    "numbers, 'texts', (L:NAME, unit), (>L:NAME, unit), (A:NAME, unit), (M:Event), "
    "! ++ -- min max == or scmp if{ els{ }";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A string of blanks alone gives an empty result; b is npos then and must not reach substr.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A decimal number: sign, digits with at most one point, then an optional exponent.
bool read_number(const std::string& word, double& value) {
    // The word is scanned by hand before strtod sees it, because strtod would also take forms such
    // as inf, nan or 0x10.
    size_t i = 0, n = word.size();
    if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && is_digit(word[i]))
        ++i, ++digits;
    if (i < n && word[i] == '.') {
        ++i;
        while (i < n && is_digit(word[i]))
            ++i, ++digits;
    }
    // Digits on either side of the point will do, so 5. and .5 are numbers. A bare sign or point
    // is not, which leaves ++ and -- to be recognised as operators.
    if (digits == 0) return false;
    if (i < n && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < n && is_digit(word[i]))
            ++i, ++exponent;
        if (exponent == 0) return false;
    }
    // The whole word must be used up; 12abc is no number.
    if (i != n) return false;
    value = std::strtod(word.c_str(), nullptr);
    return true;
}

// Returns false so that a check can set its message and fail in one statement.
bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// The inside of a parenthesised variable: "L:NAME, unit", ">L:NAME, unit",
// "A:NAME, unit" or "M:Event".
bool read_reference(const std::string& inside, Token& t, std::string& error) {
    // Blanks around the reference are dropped here, but messages quote inside as it was written.
    std::string text = trim(inside);
    if (text == "M:Event") {
        t.kind = TokenKind::MouseEvent;
        return true;
    }
    struct Prefix {
        const char* text;
        TokenKind kind;
    };
    const Prefix prefixes[] = {
        {">L:", TokenKind::WritePanel}, {"L:", TokenKind::ReadPanel}, {"A:", TokenKind::ReadSim}};
    for (const Prefix& p : prefixes) {
        std::string prefix = p.text;
        // The prefix must match exactly at the start, so a blank between > and L: is not accepted.
        if (text.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = text.substr(prefix.size());
        size_t comma     = rest.find(',');
        if (comma == std::string::npos)
            return fail(error, "(" + inside + ") needs a name, a comma and a unit, as in (" + prefix +
                                   "NAME, number)");
        t.kind = p.kind;
        t.name = trim(rest.substr(0, comma));
        t.unit = trim(rest.substr(comma + 1));
        // The text was split at the first comma, so a further comma ends up in the unit and is
        // refused here: L:A, b, c gives the unit \"b, c\".
        if (t.name.empty() || t.unit.empty() || t.unit.find(',') != std::string::npos)
            return fail(error,
                        "(" + inside + ") needs one name and one unit, as in (" + prefix + "NAME, number)");
        return true;
    }
    return fail(error, "(" + inside + ") is no variable this calculator knows; it knows " + kKnownWords);
}

bool is_operator(const std::string& word) {
    const char* const operators[] = {"!", "++", "--", "min", "max", "==", "or", "scmp", "if{", "els{", "}"};
    for (const char* op : operators)
        if (word == op) return true;
    return false;
}

// Tokens come out in text order, with jump still 0. A parenthesis or quote ends its token by
// itself, while a plain word runs on to the next blank. So (L:A, number)! is two tokens, but
// 1(L:A, number) is read as one word starting with 1 and refused.
bool tokenize(const std::string& code, std::vector<Token>& tokens, std::string& error) {
    if (code.size() > kCalculatorMaxText)
        return fail(error, "the expression is " + std::to_string(code.size()) + " characters long; at most " +
                               std::to_string(kCalculatorMaxText) + " are read");
    size_t i = 0, n = code.size();
    while (i < n) {
        if (is_blank(code[i])) {
            ++i;
            continue;
        }
        Token t;
        size_t start = i;
        if (code[i] == '(' || code[i] == '\'') {
            char close = code[i] == '(' ? ')' : '\'';
            // The first closing character ends the token, so a text cannot contain a quote; there
            // is no escape for one.
            size_t end = code.find(close, i + 1);
            if (end == std::string::npos)
                return fail(error, std::string("the ") + code[i] + " at character " +
                                       std::to_string(start + 1) + " is never closed with " + close);
            std::string inside = code.substr(i + 1, end - i - 1);
            if (close == ')') {
                // Without this check a forgotten ) would swallow the next reference up to its own
                // ) and give a misleading message.
                if (inside.find('(') != std::string::npos)
                    return fail(error, "a ( at character " + std::to_string(start + 1) + " holds another (");
                if (!read_reference(inside, t, error)) return false;
            } else {
                t.kind = TokenKind::Text;
                t.name = inside;
            }
            i = end + 1;
        } else {
            while (i < n && !is_blank(code[i]))
                ++i;
            t.name = code.substr(start, i - start);
            if (read_number(t.name, t.number)) {
                // A well-formed number can still overflow: 1e999 passes the scan and strtod
                // returns infinity.
                if (!std::isfinite(t.number)) return fail(error, "the number " + t.name + " is out of range");
                t.kind = TokenKind::Number;
            } else if (!is_operator(t.name)) {
                return fail(error, "\"" + t.name + "\" at character " + std::to_string(start + 1) +
                                       " is no word this calculator knows; it knows " + kKnownWords);
            }
        }
        tokens.push_back(std::move(t));
    }
    return true;
}

// An index past the end is simply no match, which lets link_blocks look one token ahead without
// its own bounds check. The kind is compared too, so the text '}' is not taken for a block end.
bool is_word(const std::vector<Token>& tokens, size_t i, const char* word) {
    return i < tokens.size() && tokens[i].kind == TokenKind::Word && tokens[i].name == word;
}

// Pairs every if{ and els{ with its } and sets where each goes on: an if{
// whose condition is 0 goes past its block, into the els{ block if one
// follows; the } of an if{ block goes past the els{ block that follows.
bool link_blocks(std::vector<Token>& tokens, std::string& error) {
    // One past the last valid index stands for no partner, and is_word answers false for it.
    const size_t none = tokens.size();
    std::vector<size_t> open, opening_of(tokens.size(), none), closing_of(tokens.size(), none);
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (is_word(tokens, i, "els{")) {
            // opening_of[i - 1] was filled in the previous round, when the } was met. Asking that
            // it belongs to an if{ also refuses a second els{ after an els{ block.
            bool after_if = i > 0 && is_word(tokens, i - 1, "}") && is_word(tokens, opening_of[i - 1], "if{");
            if (!after_if) return fail(error, "els{ must follow the } of an if{ block");
        }
        if (is_word(tokens, i, "if{") || is_word(tokens, i, "els{")) {
            // Checked before the push, so kCalculatorMaxBlocks open blocks are allowed and one
            // more is refused.
            if (open.size() == kCalculatorMaxBlocks)
                return fail(error, "blocks nest deeper than " + std::to_string(kCalculatorMaxBlocks));
            open.push_back(i);
        } else if (is_word(tokens, i, "}")) {
            if (open.empty()) return fail(error, "a } closes no block");
            opening_of[i]           = open.back();
            closing_of[open.back()] = i;
            open.pop_back();
        }
    }
    if (!open.empty()) return fail(error, "an " + tokens[open.back()].name + " block is never closed with }");
    // The default for each } is to go on with the next token. The loop below overrides it for an
    // if{ block with an els{, so it has to run afterwards.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (is_word(tokens, i, "}")) tokens[i].jump = i + 1;
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!is_word(tokens, i, "if{")) continue;
        size_t close = closing_of[i];
        // For 1 if{ 2 } els{ 3 } the tokens are numbered 0 to 6. The if{ at 1 closes at 3, so it
        // jumps to 5, the first token inside els{, and the } at 3 jumps to 7, past the end.
        if (is_word(tokens, close + 1, "els{")) {
            tokens[i].jump     = close + 2;
            tokens[close].jump = closing_of[close + 1] + 1;
        } else {
            tokens[i].jump = close + 1;
        }
    }
    return true;
}

// One stack slot; is_text tells which of number and text counts.
struct Value {
    bool is_text  = false;
    double number = 0.0;
    std::string text;
};

// Runs linked tokens once. The stack is not cleared between runs, so a new expression needs a new
// Machine. It holds references to the context and the error string, which must outlive it.
class Machine {
  public:
    Machine(CalculatorContext& context, std::string& error) : context_(context), error_(error) {}

    // Jump targets set by link_blocks lie after the token that holds them, so i only grows and the
    // loop must end. result is written on success alone; values left below the top of the stack
    // are ignored.
    bool run(const std::vector<Token>& tokens, double& result) {
        size_t i = 0;
        while (i < tokens.size()) {
            const Token& t = tokens[i];
            // The following token is the default; step changes next only for a jump.
            size_t next    = i + 1;
            if (!step(t, next)) return false;
            i = next;
        }
        if (stack_.empty()) {
            result = 0.0;
            return true;
        }
        if (stack_.back().is_text) return fail(error_, "the expression ends with a text, not a number");
        result = stack_.back().number;
        return true;
    }

  private:
    // Executes one token. The units of variables are not passed to the context; in running they
    // serve only the message of a failed write.
    bool step(const Token& t, size_t& next) {
        switch (t.kind) {
        case TokenKind::Number:
            return push_number(t.number);
        case TokenKind::Text:
            return push_text(t.name);
        case TokenKind::ReadPanel:
            return push_number(context_.panel_variable(t.name));
        case TokenKind::ReadSim:
            return push_number(context_.sim_variable(t.name));
        case TokenKind::MouseEvent: {
            std::string event = context_.mouse_event();
            if (event.empty()) return fail(error_, "(M:Event) is only known while a mouse click is handled");
            return push_text(event);
        }
        case TokenKind::WritePanel: {
            // The value is popped first, so a missing or wrong operand leaves the variable
            // untouched.
            double v = 0.0;
            if (!pop_number("(>L:" + t.name + ", " + t.unit + ")", v)) return false;
            context_.set_panel_variable(t.name, v);
            return true;
        }
        case TokenKind::Word:
            return word(t, next);
        }
        return false;
    }

    // An els{ never gets here: the } before it jumps past its block, and an if{ with condition 0
    // jumps to the token after it. That is why it has no case of its own.
    bool word(const Token& t, size_t& next) {
        const std::string& w = t.name;
        double a = 0.0, b = 0.0;
        if (w == "if{") {
            if (!pop_number(w, a)) return false;
            // Only an exact 0 skips the block; a NaN condition compares unequal and runs it.
            if (a == 0.0) next = t.jump;
            return true;
        }
        if (w == "}") {
            next = t.jump;
            return true;
        }
        if (w == "!" || w == "++" || w == "--") {
            if (!pop_number(w, a)) return false;
            return push_number(w == "!" ? (a == 0.0 ? 1.0 : 0.0) : w == "++" ? a + 1.0 : a - 1.0);
        }
        if (w == "scmp") {
            std::string x, y;
            // The top of the stack is the second operand, so y is popped before x: 'a' 'b' scmp
            // compares a with b and pushes -1.
            if (!pop_text(w, y) || !pop_text(w, x)) return false;
            return push_number(x < y ? -1.0 : x > y ? 1.0 : 0.0);
        }
        // The rest take two numbers: min max == or.
        if (!pop_number(w, b) || !pop_number(w, a)) return false;
        // b was on top and a below it. If either is NaN the comparison is false, so min and max
        // both give a.
        if (w == "min") return push_number(b < a ? b : a);
        if (w == "max") return push_number(b > a ? b : a);
        if (w == "==") return push_number(a == b ? 1.0 : 0.0);
        // What remains is or. NaN counts as not 0 here, as it does for if{.
        return push_number(a != 0.0 || b != 0.0 ? 1.0 : 0.0);
    }

    // Both kinds of value pass through here, so the depth limit holds for the whole stack. The
    // check comes before the push: the stack may reach kCalculatorMaxStack values but not exceed
    // it.
    bool push(Value v) {
        if (stack_.size() == kCalculatorMaxStack)
            return fail(error_, "the stack grows past " + std::to_string(kCalculatorMaxStack) + " values");
        stack_.push_back(std::move(v));
        return true;
    }
    bool push_number(double n) {
        Value v;
        v.number = n;
        return push(std::move(v));
    }
    bool push_text(const std::string& s) {
        Value v;
        v.is_text = true;
        v.text    = s;
        return push(std::move(v));
    }
    // who is the word or reference that wants the operand, for the message. On failure the value
    // stays on the stack and n is unchanged.
    bool pop_number(const std::string& who, double& n) {
        if (stack_.empty()) return fail(error_, who + " needs a number and the stack is empty");
        if (stack_.back().is_text)
            return fail(error_, who + " needs a number, not the text '" + stack_.back().text + "'");
        n = stack_.back().number;
        stack_.pop_back();
        return true;
    }
    bool pop_text(const std::string& who, std::string& s) {
        if (stack_.empty()) return fail(error_, who + " needs a text and the stack is empty");
        if (!stack_.back().is_text) return fail(error_, who + " needs a text, not a number");
        s = stack_.back().text;
        stack_.pop_back();
        return true;
    }

    CalculatorContext& context_;
    std::string& error_;
    std::vector<Value> stack_;
};

} // namespace

// The order matters: jumps can be set only on a complete token list, and running unlinked blocks
// would send a } back to token 0.
bool evaluate(const std::string& code, CalculatorContext& context, double& result, std::string& error) {
    std::vector<Token> tokens;
    if (!tokenize(code, tokens, error) || !link_blocks(tokens, error)) return false;
    return Machine(context, error).run(tokens, result);
}

// Recognises the forms by the number and kinds of tokens. out is left alone on failure, and
// out.value is set for the write form only. The written value must be a literal number, so 1 ++
// (>L:A, number) has three tokens and is refused.
bool parse_expression(const std::string& text, Expression& out) {
    std::vector<Token> t;
    std::string error;
    if (!tokenize(text, t, error)) return false;
    if (t.size() == 1 && (t[0].kind == TokenKind::ReadPanel || t[0].kind == TokenKind::ReadSim)) {
        out.kind = t[0].kind == TokenKind::ReadPanel ? Expression::Kind::ReadPanelVariable
                                                     : Expression::Kind::ReadSimVariable;
    } else if (t.size() == 2 && t[0].kind == TokenKind::Number && t[1].kind == TokenKind::WritePanel) {
        out.kind  = Expression::Kind::WritePanelVariable;
        out.value = t[0].number;
    } else {
        return false;
    }
    // In the accepted forms the variable is the last token, whether or not a number comes before
    // it.
    const Token& reference = t.back();
    out.name               = reference.name;
    out.unit               = reference.unit;
    return true;
}

} // namespace sim
