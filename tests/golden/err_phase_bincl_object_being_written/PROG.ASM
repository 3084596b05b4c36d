; BINCLUDE of the object file being written takes the bytes written so far: in pass 1 those
; of the old file, in pass 2 the header and the three bytes before it. Were it read to its
; end, each byte taken would be written to it again, and it would never end.
        DB 1,2,3
        BINCLUDE PROG.OBJ
        END
