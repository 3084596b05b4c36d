 INCLUDE DEFS.INC;comment
 INCLUDE DEFS.INC   ; blanks then a comment
 END
