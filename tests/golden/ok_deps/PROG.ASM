        INCLUDE sub\a.inc
        INCLUDE b.inc
        INCLUDE sub\a.inc
        BINCLUDE data.bin
        END
