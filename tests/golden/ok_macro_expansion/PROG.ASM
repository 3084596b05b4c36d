; a macro with arguments and local labels
COPY    MACRO
@1:     LDI ?1
        MOVB ?2,?3
        JR @1
        ENDM
        HALT
        COPY 1000H, 1,2
HERE:   COPY 2000H,3,4
        COPY
        END
