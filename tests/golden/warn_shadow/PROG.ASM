; names spelled like words of the language
M       MACRO
        ENDM
LDI:    DB 1                    ; an instruction
END:    DB 2                    ; a directive
IFB     EQU 3                   ; a conditional word
ENDM:   DB 4                    ; a word of the macro processor
M:      DB 5                    ; a macro
ELSE    EQU 6                   ; kelm: no-warn shadow
        END
