START:  LDI 1
        END
