O\%U$$T.BIN: INTER.PRO PROG.ASM a\:b.inc c\#d.inc e%f.inc g$$h.inc i\*j.inc k\[l\].inc m\|n.inc o\?p.inc q\ r%/s.inc

INTER.PRO:

PROG.ASM:

a\:b.inc:

c\#d.inc:

e\%f.inc:

g$$h.inc:

i\*j.inc:

k\[l\].inc:

m|n.inc:

o\?p.inc:

q\ r\%/s.inc:
