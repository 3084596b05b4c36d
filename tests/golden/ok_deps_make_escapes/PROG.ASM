; names that make reads otherwise: "#" opens a comment, "$" a variable
        INCLUDE c$.inc
        END
