 DB 1
