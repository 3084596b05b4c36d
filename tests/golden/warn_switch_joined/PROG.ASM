; the switch joined to its value, in either case
X:      DB 300
        END
