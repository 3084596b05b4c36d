K EQU H
S: DS 2
 HALT
H SET $
 DB $-S,$-S
 DW $,$
 END
