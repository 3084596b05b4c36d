// The expression evaluator: the operand lexer with its literals, and the precedence grammar.
#pragma once

#include "base/codes.h"

#include <cstdint>

namespace kelm {

// 1 when the next token is want (consumed unless it is Tok::End); else 0. Tok::None only
// reads the next token into ct, as every other token does that is not the one wanted.
int token(Tok want);
// The comparison step of token: have is the token just read or pending.
int found(Tok want, Tok have);
// Reads a name at at into stsym and sets the name flags; returns the position behind it.
char *getsym(char *at, int ref);
// Reads a number literal or character constant at at into number; returns its length.
int getnum(const char *at);
// Converters of literals: characters converted, or -2 when the literal is too large (xtoi,
// which the profile reads through too, is in base/text.h).
int utoi(const char *decstr, int32_t *nbr);
int otoi(const char *octstr, int32_t *nbr);
int btoi(const char *binstr, int32_t *nbr);
int ftoi(const char *floatstr, int32_t *nbr);
// Evaluates one expression at ep; faults show only as bits in lerr.
void expr(int32_t *value, int16_t *type);
// The shared loop of the binary levels: an operand of level lev, with the operators of that
// level and every higher one.
int down(int lev, int32_t *v, int16_t *t);
// The arithmetic of a binary operator.
int32_t binary(int32_t left, Tok oper, int32_t right);

}  // namespace kelm
