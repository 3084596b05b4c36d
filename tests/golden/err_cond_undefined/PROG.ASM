        IF NOWHERE
        DB 1
        ENDIF
        END
