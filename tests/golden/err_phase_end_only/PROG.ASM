; no label after the mis-sized list: the END is where the passes are compared
START:  DB 1+',',2
        END START
