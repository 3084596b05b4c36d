; conditions that pass 2 would decide otherwise: pass 1's decision holds
        IF LATER
        DB 1
        ENDIF
START:  DB 1,2
        IF $-START == 2
        DB 3
        ENDIF
LATER   EQU 1
        IFDEF LATER
        DB 4
        ENDIF
        IFDEF AFTER
        DB 5
        ENDIF
AFTER:  DB 6
        END
