; kelm example: writes a greeting and the time of assembly to the console port.
        INCLUDE CONSOLE.INC     ; the console's port and the PRINT macro

LENGTH  EQU TEXTEND-TEXT        ; a difference of labels is absolute

START:: PRINT TEXT, LENGTH      ; a macro call with two arguments
        PRINT BUILT, 24
        HALT

TEXT:   DB 'Hello, world',0DH,0AH
TEXTEND:
BUILT:  $DATE_TIME              ; 24 characters and a zero byte
TABLE:  DW START,TEXT,BUILT     ; relocatable words; kelm: no-warn unused
        DL 12345678H
        DS 4                    ; four zero bytes
        END START
