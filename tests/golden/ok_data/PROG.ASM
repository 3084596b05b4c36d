 DB 'AB',0
 DB "AB"
 DB 'It''s'
 DB 'a;b'
 DW 'AB'
 DL 'A'
 DW 'é'
 DB 'x\t\r\n'
 DB '\\'
 DB 'a\qb','a\Nb'
 DB 'x\q''
 DB 300
 DW -1
 DB 1,,2
 DB
 DF 1.5R
 DS 3
 DS 0
 END
