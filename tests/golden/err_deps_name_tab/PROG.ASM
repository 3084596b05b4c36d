        INCLUDE t.inc
        END
