; a comment line

	HALT	; tab first
ab:	HALT
 DB 1,2,3,4,5,6,7
 LDI 1234H
 LDL 12345678H
 DW ab,ab,ab
 DS 3
 HALT
 DB 9
 END