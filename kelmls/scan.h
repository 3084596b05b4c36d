// What the language server reads in a source line without assembling it: the label, the
// operation word and the operand tokens, found as the statement dispatch finds them, and
// the value of a number literal as the operand lexer reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmls {

enum class Tk { Name, Number, String, Other };

struct Token {
    Tk kind;
    int at, end;  // byte offsets in the line
};

struct Statement {
    int label = -1, labelend = -1;  // the label or the name before SET, EQU and MACRO
    int colons = 0;                 // 1 a label, 2 an entry point, 0 a name without colon
    int op = -1, opend = -1;        // the operation word
    int args = -1;                  // where the operands start, -1 for none
    int comment = -1;               // where the comment's ";" stands, -1 for none
    std::vector<Token> toks;        // the operand field's tokens
};

// Reads one line (without its line end). isop says whether a word is an operation word
// (a mnemonic, a directive, a conditional, MACRO, ENDM or a macro's name).
Statement scanline(std::string_view line, const std::function<bool(std::string_view)> &isop);

// A number literal or character constant at the start of s: its length (0 when s holds
// none), its value, and whether the lexer flags it as a bad number.
int literal(std::string_view s, int32_t *value, bool *bad);

// The end of the word at i of l: up to a blank or the statement's end.
int wordend(std::string_view l, int i);

// 1 when word is a name a statement may define: name characters, not starting with a digit,
// at most 32 of them.
bool validname(std::string_view word);

// Offsets of the starts of the lines of text (the first is 0).
std::vector<size_t> linestarts(std::string_view text);
// Line n of text (from 0) without its line end; empty past the end.
std::string_view lineof(std::string_view text, const std::vector<size_t> &starts, size_t n);

}  // namespace kelmls
