; values cut to fit their fields
        DB 255, -128, 300, -129
        DW 65535, -32768, 70000, -32769
        DL 7FFFFFFFH, -1
        LDW 1234H               ; the length leaves room for one byte of the word
        LDL2 12345678H          ; three bytes of the long
        JR -70000               ; a distance below -65536
        JR -60000               ; a relative word may be negative
        DB 300                  ; kelm: no-warn truncate
; operands missing, or written and never read
        LDI                     ; no operand: 0
        MOVB 1                  ; the second byte: 0
        MOVB 1,,3               ; an empty second operand, and a third that MOVB never reads
        LDI 5, 6                ; LDI reads one operand
        HALT 7                  ; HALT reads none
        LDI 5 ; a comment is no operand
        MOVB 1, 2
        LDI ; kelm: no-warn operands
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
; backslashes in strings
        DB 'a\nb\rc\td'          ; the escapes there are
        DB 'x\\y'                ; a doubled backslash is a tab
        DB 'x\qy'                 ; no escape: both characters go
        DB '\q', 1               ; the quote after it is taken: the string runs on
        DB 'x\qy'                 ; kelm: no-warn escape
; strings read otherwise than written
        DB 'A'-1                ; the string, then an element -1
        DB 'AB' 'C'             ; no comma between the strings
        DB 'A', -1              ; as meant
        DW 'Aé'               ; E9 is sign-extended
        DL 'ÿ'
        DB 'é'                ; a byte holds it as it is
        DB 'A'-1                ; kelm: no-warn string
; $ away from its statement
        LDI $                   ; an instruction's $ is its address
A       EQU $                   ; after an instruction: the instruction's address
        DW $                    ; the same in data
        DS 2
B       EQU $                   ; after DS: where DS started
        DW $,$                  ; the second $ is two bytes past its element
        DB $-B,$-B              ; $ runs on from where the DW left it
C       EQU $                   ; kelm: no-warn dollar
        DW A,B,C
; macros that cannot work as written
TWO     MACRO
        DB ?1, ?2
        ENDM
OPT     MACRO
        DB ?1
        IFNB ?2
        DB ?2
        ENDIF
        ENDM
        TWO 1, 2
        TWO 1                   ; ?2 is empty
        TWO 1, 2, 3             ; ?3 is read by nothing
        OPT 1                   ; ?2 is only tested
        OPT 1, 2
        TWO ,2                  ; the comma after the name is skipped: ?1 is 2
ABCDEFGHIJABCDEFGHIJABCDEFGHIJABC MACRO
        ENDM
LONG    MACRO
        DB 1 ; ?1?1?1?1?1
        ENDM
        LONG XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX
        TWO 1                   ; kelm: no-warn macro
; IFDEF of a name defined further on
EARLY   EQU 0
        IFDEF LATER             ; false here in both passes
        DB 1
        ENDIF
        IFNDEF GUARD            ; an include guard: the block defines the name
GUARD   EQU 1
        ENDIF
        IFNDEF LATE2            ; true here, though LATE2 is defined
        DB 2
        ENDIF
        IFDEF EARLY             ; defined before: as meant
        ENDIF
        IFDEF LATER             ; kelm: no-warn ifdef
        ENDIF
LATE2   EQU 2
LATER:  DB GUARD, LATE2
; names that nothing uses
USED    EQU 1
SPARE   EQU 2                   ; never used
TEST    EQU 3                   ; tested by IFDEF: used
COUNT   SET 4
START:: DB USED                 ; an entry point is used by whoever links the module
LOOP:   DB 5                    ; never used
MAIN:   DB COUNT                ; the END operand uses it
        IFDEF TEST
        ENDIF
QUIET:  DB 6                    ; kelm: no-warn unused
; names spelled like words of the language
M       MACRO
        ENDM
LDI:    DB 1                    ; an instruction
END:    DB 2                    ; a directive
IFB     EQU 3                   ; a conditional word
ENDM:   DB 4                    ; a word of the macro processor
M:      DB 5                    ; a macro
ELSE    EQU 6                   ; kelm: no-warn shadow
; names longer than 32 characters: the rest counts for nothing
AAAAAAAAAAAAAAAAAAAAAAAAAAAAAALONGER: DB 1
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBLIMIT EQU 10
        DB BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBCOUNT           ; the same name: 10, without an error
AAAAAAAAAAAAAAAAAAAAAAAAAAAAWXYZ: DB 3             ; 32 characters: as meant
AAAAAAAAAAAAAAAAAAAACCCCCCCCCCCCCCCCCCCC SET 1 ; kelm: no-warn name
        END MAIN
