; passes that agree: forward references in operands, a macro defined before its call,
; SET symbols changed on the way, DS of a symbol defined before it
TWO     MACRO
@1:     JR @1
        ENDM
N       EQU 2
        DS N
A:      LDI B
        TWO
V       SET $
        DW V,B
V       SET V+1
B:      DB 'a,b',1
C:      HALT
        END A
