; inside a branch not taken, a nested block's ELSE and ELSEIF decide nothing
        IF 0
        IF 0
        DB 1
        ELSE
        DB 2
        ENDIF
        IFDEF NOWHERE
        DB 3
        ELSEIF 1
        DB 4
        ENDIF
        ELSE
        DB 5
        ENDIF
        END
