        INCLUDE PART.INC
        DB 2
        END
