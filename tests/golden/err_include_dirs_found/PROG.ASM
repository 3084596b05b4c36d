        INCLUDE lib.inc
        BINCLUDE data.bin
        $MODULE
        END
