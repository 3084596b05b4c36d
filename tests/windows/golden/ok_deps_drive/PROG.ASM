        INCLUDE Z:A.INC
        DB 1
        END
