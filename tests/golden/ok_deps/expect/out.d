PROG.BIN: INTER.PRO PROG.ASM sub/a.inc my\ inc/b.inc my\ inc/data.bin

INTER.PRO:

PROG.ASM:

sub/a.inc:

my\ inc/b.inc:

my\ inc/data.bin:
