; IFDEF of a name defined further on
EARLY   EQU 0
        IFDEF LATER             ; false here in both passes
        DB 1
        ENDIF
        IFNDEF GUARD            ; an include guard: the block defines the name
GUARD   EQU 1
        ENDIF
        IFNDEF LATE2            ; true here, though LATE2 is defined
        DB 2
        ENDIF
        IFDEF EARLY             ; defined before: as meant
        ENDIF
        IFDEF LATER             ; kelm: no-warn ifdef
        ENDIF
LATE2   EQU 2
LATER:  DB GUARD, LATE2
        END
