; the first true branch is assembled, ELSE takes the rest; blocks nest
LEVEL   EQU 2
        IF LEVEL == 1
        DB 1
        ELSEIF LEVEL == 2
        DB 2
        IF 0
        DB 20
        ELSEIF 1
        DB 21
        ELSE
        DB 22
        ENDIF
        ELSEIF 1
        DB 3
        ELSE
        DB 4
        ENDIF
        if 1
        db 5
        else
        db 6
        endif
        IFB
        DB 7
        ENDIF
        IFNB ; a comment is no text
        DB 8
        ENDIF
        IFNB X
        DB 9
        ENDIF
        END
