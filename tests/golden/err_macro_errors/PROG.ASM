        MACRO
        HALT
        ENDM
 INDENT MACRO
        ENDM
BAD-NAME MACRO
        HALT
        ENDM
TWO     MACRO
        DB 1
        ENDM
TWO     MACRO
        DB 2
        ENDM
        TWO
        two
        TWO,1
        TWO 1,2,3,4,5,6,7,8,9,10,11
 LBL: TWO
        ENDM
        END
