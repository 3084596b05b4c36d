; loops for ever
AGAIN:  BR AGAIN
        END
