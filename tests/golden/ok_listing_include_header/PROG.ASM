 HALT
 INCLUDE tools\lib.inc
 $MODULE
 END
