 INCLUDE sub\defs.inc
 END
