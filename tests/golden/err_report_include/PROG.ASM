 HALT
 INCLUDE lib\defs.inc
 FOO
 END
