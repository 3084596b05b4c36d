; The object file may grow to 16 bytes: the header takes 9, the first 7 bytes of the block
; fit, and every later item fails at its first byte: 3 bytes, a word, two words, 3 bytes
; and the start address give 10 messages.
        DS 10
        DW $
        DL $
        DB 1,2,3
        END $
