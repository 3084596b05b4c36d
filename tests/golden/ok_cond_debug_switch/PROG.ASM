; a debug build from one source: kelm -D DEBUG prog
        IFDEF DEBUG
        DB 'debug'
        ELSE
        DB 'release'
        ENDIF
        IFNDEF DEBUG
        DB 0
        ENDIF
        END
