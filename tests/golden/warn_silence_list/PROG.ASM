; a silencing comment names one class or several, with or without blanks
        DB 300, 'x\qy'           ; both warnings of this line are shown
        DB 300, 'x\qy'           ; kelm: no-warn truncate
        DB 300, 'x\qy'           ; kelm: no-warn escape,truncate
        DB 300, 'x\qy'           ; kelm: no-warn truncate , escape
        END
