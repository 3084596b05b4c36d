SHOW    MACRO
        DB '?1',0,'?2',0,'?3',0,'?0'
        ENDM
Q       MACRO
        DB "?1"
        ENDM
        SHOW a , b
        SHOW ,x
        SHOW ,,x
        SHOW a,,c
        SHOW "p,q","it''s",z
        Q 'it''s'
        SHOW 1,2,3,4,5,6,7,8,9,ten
        SHOW one;two,three
        END
