        DB X
        END
