        DB 300
X:      DB 1
        END
