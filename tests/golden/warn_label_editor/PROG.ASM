; first fields that are no labels
X       DB 1                    ; a name without a colon before a directive
  Y     DW 2                    ; indented alike
N       EQU 3                   ; EQU and SET take their name without a colon
S       SET 4
M       MACRO
        DB ?1
        ENDM
Z       M 5                     ; before a macro call
W:      M 6                     ; a label with its colon is defined
        M N+S                   ; a call alone
DB      DS 2                    ; the first field is a keyword, the second one is taken
T       DB 7                    ; kelm: no-warn label
        DW W
        END
