; the symbol file grows between the passes: pass 2 reads it with the records of pass 1
ZERO:   HALT
        BINCLUDE kelmsym.sym
ONE:    HALT
        END
