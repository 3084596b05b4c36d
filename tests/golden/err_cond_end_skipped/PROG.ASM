        IF 0
        DB 1
        END
