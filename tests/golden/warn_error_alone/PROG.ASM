        DB 300
        END
