; INCLUDE of the listing being written reads it as it stands; it has no END of its own.
        DB 1
        INCLUDE PROG.LST
        END
