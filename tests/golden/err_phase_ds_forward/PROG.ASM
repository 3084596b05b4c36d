; pass 1 sizes the block before N is defined, as 0; pass 2 reserves N bytes
        DS N
AFTER:  HALT
N       EQU 4
        END
