; a block is its own file's: the ELSE of an include file with none open is none of
; the block around its INCLUDE, which stays taken
        IF 1
        INCLUDE A.INC
        DB 3
        ELSE
        DB 4
        ENDIF
        END
