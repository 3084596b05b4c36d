; a -D name of 32 characters, the longest a name may be
        DB A2345678901234567890123456789012
        END
