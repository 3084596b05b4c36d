        DB 1
        END
