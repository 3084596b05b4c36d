; a condition holds when it is not zero, negative values too
        IF -1
        DB 1
        ELSE
        DB 2
        ENDIF
        IF 0
        DB 3
        ELSEIF -2
        DB 4
        ENDIF
        IF 1-2
        DB 5
        ENDIF
        END
