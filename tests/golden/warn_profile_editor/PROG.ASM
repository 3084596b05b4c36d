        LDI 1
        HALT
        END
