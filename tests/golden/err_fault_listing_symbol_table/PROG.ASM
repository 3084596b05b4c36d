; Files may grow to 600 bytes: the listing stops inside its symbol table.
ALPHA:  LDI ALPHA
BETA:   LDI BETA
GAMMA:  LDI GAMMA
DELTA:  LDI DELTA
EPSIL:  LDI EPSIL
ZETA:   HALT
        END ALPHA
