; the conditional lines of an expansion are read as its arguments make them, in the
; branches not taken too; its other skipped lines stay as the body stores them and hand
; out no local label
?2      EQU 0
SEL     MACRO
        IF ?1 == 1
        DB 0A1H
        ELSEIF ?1 == 2
@1:     DB 0A2H
        ENDIF
        ENDM
M       MACRO
        IF ?1
        DB 1
        ELSEIF ?2
        DB 2
        ELSE
        DB 3
        ENDIF
        ENDM
; the word of a skipped line comes from an argument: it is counted as the nesting it makes
W       MACRO
        IF 0
        ?1 1
        DB 0EEH, @2
        ?2
        DB 0EEH
        ENDIF
        DB 0B0H
        ENDM
        SEL 2
        M 0,1
        W IF,ENDIF
        SEL 2
        DW @1, @2
        END
