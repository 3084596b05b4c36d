; editor positions: physical lines, the operand's column, a tab as one column
        INCLUDE DEFS.INC
PUT     MACRO
        DB ?1
        LDI ?2
        ENDM
START:  LDI 1+
	DB	X
        PUT 1, 2+
  PUT Y
L:
L:
        FOO
        END START
