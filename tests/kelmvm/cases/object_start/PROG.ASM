; the code before START never runs: an object file runs from its start address
        LDB 'X'
        OUT 1
START:: LDB 'S'
        OUT 1
        HALT
        BOGUS                   ; a line kelm reports, so that it keeps the object file
        END START
