LONG    MACRO
        DB 1 ; ?1?1?1?1
        ENDM
        LONG xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
        END
