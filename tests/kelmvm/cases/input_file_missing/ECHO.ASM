; copies its input to its output and ends with the number of bytes as its exit status
        LDR 2, 0                ; register 2 counts the bytes
NEXT:   IN 1
        CMPI 0FFFFH             ; what IN reads at the end of the input
        BZ DONE
        OUT 1
        INC 2
        BR NEXT
DONE:   MOV 0, 2
        SYS 0
        END
