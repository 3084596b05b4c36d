; a macro with an optional argument
PUT     MACRO
        IFB ?2
        DB ?1
        ELSE
        DB ?1, ?2
        ENDIF
        ENDM
        PUT 1
        PUT 2, 3
        PUT 4,
        END
