; a branch not taken defines nothing, reads nothing and reports nothing
        IF 0
X:      DB 1
Y       EQU 2
        FOO BAR
        DB UNDEFINED
        INCLUDE NOSUCH.INC
        BINCLUDE NOSUCH.BIN
M       MACRO
        DB 9
        ENDM
        END
        ENDIF
        IFDEF X
        DB 1
        ENDIF
        DB 5
        END
