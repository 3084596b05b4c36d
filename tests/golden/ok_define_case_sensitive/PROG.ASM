 DB Dbg
 END
