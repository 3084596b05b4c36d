; an include file that guards itself is read twice and defines once
        INCLUDE DEFS.INC
        INCLUDE DEFS.INC
        DB SIZE
        END
