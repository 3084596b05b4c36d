; $ away from its statement
        LDI $                   ; an instruction's $ is its address
A       EQU $                   ; after an instruction: the instruction's address
        DW $                    ; the same in data
        DS 2
B       EQU $                   ; after DS: where DS started
        DW $,$                  ; the second $ is two bytes past its element
        DB $-B,$-B              ; $ runs on from where the DW left it
C       EQU $                   ; kelm: no-warn dollar
        DW A,B,C
        END
