        INCLUDE a:b.inc
        INCLUDE c#d.inc
        INCLUDE e%f.inc
        INCLUDE g$h.inc
        INCLUDE i*j.inc
        INCLUDE k[l].inc
        INCLUDE m|n.inc
        INCLUDE o?p.inc
        INCLUDE s.inc
        END
