; kelm example: sums a table of readings, reports the total, and carries along
; the facts of its own assembly. It uses every directive there is.
        INCLUDE CONSOLE.INC     ; the console port and the PRINT macro
        INCLUDE DEMO.INC        ; the system calls and the SUM macro

LIMIT   EQU 300                 ; an EQU symbol is a constant
MASK    EQU (1<<12)-1           ; 0FFFH: expressions are worked out while assembling
MODE    EQU 101B|40Q|'A'        ; binary, octal and a character constant: 65H; kelm: no-warn unused

MAIN::  STI TOTAL, 0            ; an entry point; the machine's two-word store
        SUM READINGS, NREAD     ; NREAD is SET further down: the call sees its last value
        STA TOTAL
        AND MASK
        SYS SYSDUMP
        CMPI LIMIT
        BC SMALL                ; a relative branch: carry when the total is below LIMIT
        PRINT BIG, BIGEND-BIG
        BR DONE
SMALL:  PRINT FINE, FINEEND-FINE
DONE:   CALL REPORT             ; a subroutine: CALL pushes the return address, RET pops it
        HALT                    ; the end of the run, with status 0

REPORT: LDB NREAD               ; A = how many readings there were
        SYS SYSDUMP
        RET

READINGS:                       ; the table: NREAD bytes
NREAD   SET 5                   ; SET may be given again; what follows sees the new value
        DB 12, 25, 7, 31, 18
NREAD   SET NREAD+3
        DB 40, 9, 0AH

BIG:    DB "Over the limit\r\n" ; escapes in strings: \r and \n
BIGEND:
FINE:   DB 'All''s well',0DH,0AH ; a doubled quote stands for one
FINEEND:
TOTAL:  DS 2                    ; two zero bytes, for the total
SCALE:  DF 1.5R, 25E2R          ; single-precision reals: 1.5 and 2500.0; kelm: no-warn unused
        DL 0DEADBEEFH
VECTOR: DW MAIN, SMALL, DONE    ; relocatable words; kelm: no-warn unused
LOGO:   BINCLUDE LOGO.DAT       ; an 8 by 8 picture, one byte a row, taken as it is; kelm: no-warn unused
NAME:   $MODULE                 ; DEMO.ASM and a zero byte; kelm: no-warn unused
LINE:   $LINE                   ; this line's number, macro lines counted: "70"; kelm: no-warn unused
STAMP:  $DATE_TIME              ; when it was assembled: 24 characters and a zero byte; kelm: no-warn unused
HOOK:   DW LOGGER#              ; an external: 0 here, patched by a loader that binds it; kelm: no-warn unused
        END MAIN                ; the program starts at MAIN
