        INCLUDE /nonexistent/X.INC
        END
