; backslashes in strings
        DB 'a\nb\rc\td'          ; the escapes there are
        DB 'x\\y'                ; a doubled backslash is a tab
        DB 'x\qy'                 ; no escape: both characters go
        DB '\q', 1               ; the quote after it is taken: the string runs on
        DB 'x\qy'                 ; kelm: no-warn escape
        END
