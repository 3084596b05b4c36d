; a name missing after IFDEF or IFNDEF: the line's error, and neither decides as the other
        IFDEF
        DB 1
        ELSE
        DB 2
        ENDIF
        IFNDEF
        DB 3
        ELSE
        DB 4
        ENDIF
        END
