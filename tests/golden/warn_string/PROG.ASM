; strings read otherwise than written
        DB 'A'-1                ; the string, then an element -1
        DB 'AB' 'C'             ; no comma between the strings
        DB 'A', -1              ; as meant
        DW 'Aé'               ; E9 is sign-extended
        DL 'ÿ'
        DB 'é'                ; a byte holds it as it is
        DB 'A'-1                ; kelm: no-warn string
        END
