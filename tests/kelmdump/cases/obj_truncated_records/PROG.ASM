; entries and externals: both become symbol records
START:: LDI EXT#
LOOP::  JR LOOP
LONGNAME12:: HALT
        DW OTHER##
        BOGUS                   ; an error, so that the object file stays
        END START
