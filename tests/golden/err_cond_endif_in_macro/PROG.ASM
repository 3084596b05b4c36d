; a macro's ENDIF closes no block opened outside the macro
CLOSE   MACRO
        ENDIF
        ENDM
        IF 1
        CLOSE
        DB 1
        ELSE
        DB 2
        ENDIF
        DB 3
        END
