; operands missing, or written and never read
        LDI                     ; no operand: 0
        MOVB 1                  ; the second byte: 0
        MOVB 1,,3               ; an empty second operand, and a third that MOVB never reads
        LDI 5, 6                ; LDI reads one operand
        HALT 7                  ; HALT reads none
        LDI 5 ; a comment is no operand
        MOVB 1, 2
        LDI ; kelm: no-warn operands
        END
