 db 1
 Db 2
 DB 3
X DB 4
 DB;x
 DB,1
FOO
DW SET
 DS 5
 DB END
 DB 9
