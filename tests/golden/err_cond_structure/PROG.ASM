; every misplaced conditional word, on its line
        ENDIF
        ELSE
        ELSEIF 1
        IF 1
        ELSE
        ELSE
        ELSEIF 0
        ENDIF
        IF 0
        ELSE
        ELSE
        ENDIF
OPEN    MACRO
        IF 1
        ENDM
        OPEN
        DB 1
        IF 1
        END
