        LATER
AFTER:  HALT
LATER   MACRO
        LDI 1
        ENDM
        END
