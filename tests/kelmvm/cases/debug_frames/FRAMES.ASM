; a subroutine that takes its return address off the stack and puts it back
START:  CALL OUTER
        HALT
OUTER:  CALL INNER
        RET
INNER:  POP 1
        PUSH 1
        RET
        END START
