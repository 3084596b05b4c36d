        IF 1
        INCLUDE A.INC
        DB 3
        ENDIF
        END
