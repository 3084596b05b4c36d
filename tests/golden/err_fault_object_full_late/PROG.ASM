; The object file may grow to 65,600 bytes, past the first block the writer holds: of its
; 66,011 bytes (a header of 9, 66,000 code bytes, a start address of 2) the last 411 do not
; fit, which gives 409 messages for the code bytes and one for the start address.
        DS 66000
        END $
