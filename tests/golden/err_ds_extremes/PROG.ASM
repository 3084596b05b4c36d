; Counts at the ends of the 32-bit range: the location counter wraps, a negative count moves
; it back in both passes and emits nothing, and the reserve is reported.
        HALT
        DS 80000000H
        DS -7FFFFFFFH
L:      HALT
        DS 0FFFFFFFFH
        DW L
        DS -2147483648
        DS 2147483648
        END
