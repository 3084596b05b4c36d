; names that nothing uses
USED    EQU 1
SPARE   EQU 2                   ; never used
TEST    EQU 3                   ; tested by IFDEF: used
COUNT   SET 4
START:: DB USED                 ; an entry point is used by whoever links the module
LOOP:   DB 5                    ; never used
MAIN:   DB COUNT                ; the END operand uses it
        IFDEF TEST
        ENDIF
QUIET:  DB 6                    ; kelm: no-warn unused
        END MAIN
