; labels alone, indented, and entry points
LOOP:
   INDENT:
ENT:: HALT

 HALT
LAST::
 END
