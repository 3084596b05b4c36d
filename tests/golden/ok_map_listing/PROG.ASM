; two bytes, a counter and a start: the map names where each comes from
LOAD    MACRO
        LDI ?1
        MOVB 1, ?2
        ENDM

start:: LDI DEBUG
        INCLUDE sub\regs.inc
        LOAD start, 7
Buf:    DS 3
Far:    DW Far, extfn#
        LDL 12345678H
COUNT   SET 1
COUNT   SET COUNT+1
        JR start
        END start
