; a subroutine that writes another return address over its own, from an include file, and
; a label named like a register
START:  CALL OUTER
A:      HALT
OUTER:  CALL INNER
        RET
        INCLUDE INNER.INC
        END START
