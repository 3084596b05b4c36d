// Placeholder until the subsystem is built.
#include "expr/expr.h"
#include "state/state.h"

// Gives the evaluator's functions empty bodies: apart from getsym and expr, each one just answers
// 0. Nothing is written through a pointer argument, so a caller of expr or a converter keeps
// whatever value it had set before the call. Only getsym moves on in the line or touches the
// shared state.
int token(int want) { return 0; }
int found(int want, int have) { return 0; }
// Stops at the NUL of an empty or blank line, since that is neither a space nor a tab.
char* getsym(char *at, int ref) { while (*at == ' ' || *at == '\t') at++; as.gotnam = 0; as.gotlabel = 0; return at; }
int getnum(const char *at) { return 0; }
int utoi(const char *decstr, int32_t *nbr) { return 0; }
int xtoi(const char *hexstr, int32_t *nbr) { return 0; }
int otoi(const char *octstr, int32_t *nbr) { return 0; }
int btoi(const char *binstr, int32_t *nbr) { return 0; }
int ftoi(const char *floatstr, int32_t *nbr) { return 0; }
void expr(int32_t *value, int16_t *type) {}
int level1(int32_t *v, int16_t *t) { return 0; }
int level2(int32_t *v, int16_t *t) { return 0; }
int level3(int32_t *v, int16_t *t) { return 0; }
int level4(int32_t *v, int16_t *t) { return 0; }
int level5(int32_t *v, int16_t *t) { return 0; }
int level6(int32_t *v, int16_t *t) { return 0; }
int level7(int32_t *v, int16_t *t) { return 0; }
int level8(int32_t *v, int16_t *t) { return 0; }
int unary(int32_t *v, int16_t *t) { return 0; }
int primary(int32_t *v, int16_t *t) { return 0; }
int down(const int *ops, int (*level)(int32_t *, int16_t *), int32_t *v, int16_t *t) { return 0; }
int down2(int oper, int (*level)(int32_t *, int16_t *), int32_t *v, int16_t *t) { return 0; }
int32_t binary(int32_t left, int oper, int32_t right) { return 0; }
