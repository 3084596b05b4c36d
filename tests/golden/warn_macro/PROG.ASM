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
        END
