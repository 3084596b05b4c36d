        INCLUDE c#d.inc
        INCLUDE e%f.inc
        INCLUDE g$h.inc
        INCLUDE k[l].inc
        INCLUDE s.inc
        END
