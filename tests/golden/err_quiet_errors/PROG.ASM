START:  LDI 1+
        DB X
        END
