; PROG.BIN: 4 bytes from 0000H, profile INTER.PRO (5 entries)
        LDI     1234H           ; 0000  12 34 12
        HALT                    ; 0003  00
        END
