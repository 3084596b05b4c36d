; Files may grow to 100 bytes. Pass 1 adds START and NEXT (78 bytes), written back before
; pass 2; only pass 2 adds the external EXT, whose record does not fit: the write-back of
; the symbol table step fails, and EXT is neither listed nor exported.
START:  LDI EXT##
NEXT:   JR START
        END START
