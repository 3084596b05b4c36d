M       MACRO
        IF ?1
        DB ?2
        ENDIF
        ENDM
        M 1, 2+
        END
