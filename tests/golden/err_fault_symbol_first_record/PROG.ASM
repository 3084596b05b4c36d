; Files may grow to 20 bytes: the object file's 15 fit, the symbol file's first record of 39
; does not. Both write-backs fail, before pass 2 and at the symbol table step, which then
; finds no whole record to list or export.
START:  LDI START
        HALT
        END START
