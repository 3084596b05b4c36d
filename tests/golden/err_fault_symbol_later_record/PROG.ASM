; Files may grow to 100 bytes: two records of 39 fit, the third does not. The object file
; keeps its entry records for ONE and TWO.
ONE::   LDI THREE
TWO::   LDI ONE
THREE:: HALT
        END ONE
