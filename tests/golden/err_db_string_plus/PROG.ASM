 DB 'A'+1
 END
