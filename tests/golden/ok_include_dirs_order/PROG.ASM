; the -I directories are searched in the order given
        INCLUDE lib.inc
        END
