; kelm example: writes a greeting to the console port, one byte at a time.
PORT    EQU 1                   ; the console's output port
LENGTH  EQU TEXTEND-TEXT        ; a difference of labels is absolute

START:: LDR 1, TEXT             ; register 1 walks the text
        LDR 2, LENGTH           ; register 2 counts down
NEXT:   LDX 1
        OUT PORT
        INC 1
        DEC 2
        BNZ NEXT                ; relative: the distance is stored
        HALT
TEXT:   DB 'Hello, world',0DH,0AH
TEXTEND:
        END START
