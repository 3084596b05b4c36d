; a warning names the file it was read from, as opened
        INCLUDE sub/defs.inc
M       MACRO
        DB ?1
        ENDM
        M 300
        END
