; before its first SET, pass 2 sees the value the last SET of pass 1 left: 3, not 0
        DS COUNT
COUNT   SET 1
HERE:   HALT
COUNT   SET 3
        END
