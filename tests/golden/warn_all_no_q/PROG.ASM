; without -Q, the banner and progress as before
        DB 300
        END
