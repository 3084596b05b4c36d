 INCLUDE gone.inc
 END
