 HALT
 INCLUDE self.inc
 END
