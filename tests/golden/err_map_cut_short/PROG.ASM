START:  LDI 1
        LDI 2
        LDI 3
        HALT
        END
