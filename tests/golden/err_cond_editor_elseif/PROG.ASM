M       MACRO
        IF ?1
        DB 1
        ELSEIF ?2 == 1
        DB 2
        ENDIF
        ENDM
        M 0, NOWHERE
        END
