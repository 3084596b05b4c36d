 HALT
 END
 FOO
 junk that is never read
