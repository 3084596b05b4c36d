; values cut to fit their fields
        DB 255, -128, 300, -129
        DW 65535, -32768, 70000, -32769
        DL 7FFFFFFFH, -1
        LDW 1234H               ; the length leaves room for one byte of the word
        LDL2 12345678H          ; three bytes of the long
        JR -70000               ; a distance below -65536
        JR -60000               ; a relative word may be negative
        DB 300                  ; kelm: no-warn truncate
        END
