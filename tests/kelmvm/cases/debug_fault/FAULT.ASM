; pushes until the stack overflows into the program
        LDR 1, 0FFFFH
        LDR 2, 0
LOOP:   DIV 2
        END
