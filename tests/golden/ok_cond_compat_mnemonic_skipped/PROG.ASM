; ELSE is an instruction of this profile, in a branch not taken too
 IF 0
 ELSE
 DB 1
 ENDIF
 IF 1
 ELSE
 DB 2
 ENDIF
 END
