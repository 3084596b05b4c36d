        BINCLUDE none.bin
        END
