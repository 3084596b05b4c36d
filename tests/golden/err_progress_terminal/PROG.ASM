        DB 1
        FOO
        END
