; pass 1 counts an expression element to the next comma, quotes or not: three elements;
; pass 2 evaluates 1+',' as one byte
        DB 1+',',2
NEXT:   HALT
        END
