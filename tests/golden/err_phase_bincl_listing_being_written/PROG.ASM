; BINCLUDE of the listing being written takes the listing as it stands: the header and the
; lines before this one. Each byte taken is listed, so it would grow as fast as it is read.
        DB 1
        BINCLUDE PROG.LST
        END
