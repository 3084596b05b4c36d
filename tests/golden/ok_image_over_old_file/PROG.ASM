; an image left by an earlier, longer run is replaced by this one
 DB 1,2,3
 END
