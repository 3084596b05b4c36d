PROG.BIN: INTER.PRO PROG.ASM d\#1/c$$.inc

INTER.PRO:

PROG.ASM:

d\#1/c$$.inc:
