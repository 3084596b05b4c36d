Mac MACRO
 DB 1
 ENDM
 mac
 MAC
 endm
 END
