; Files may grow to 100 bytes: the listing stops inside its first listing line.
START:  LDI START
        HALT
        END START
