; A listing left by an earlier, longer run is replaced: BINCLUDE of it takes the new listing
; as it stands, and the file ends where the new listing ends.
        DB 1
        BINCLUDE PROG.LST
        DB 2
        END
