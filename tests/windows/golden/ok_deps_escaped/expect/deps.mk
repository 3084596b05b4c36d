O\%U$$T.BIN: INTER.PRO PROG.ASM c\#d.inc e%f.inc g$$h.inc k\[l\].inc q\ r%/s.inc

INTER.PRO:

PROG.ASM:

c\#d.inc:

e\%f.inc:

g$$h.inc:

k\[l\].inc:

q\ r\%/s.inc:
