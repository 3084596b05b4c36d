// The library's request and result over files in memory, a folder of the caller's and
// outputs kept in memory.
#include "kelm/kelm.h"

#include <gtest/gtest.h>

TEST(api, memory_sources_and_kept_outputs) {
    kelm::Request q;
    q.args = {"-Q", "-L", "prog"};
    q.files.disk = false;
    q.files.keep = true;
    q.files.memory = {
        {"PROG.ASM",  " INCLUDE inc\\x.asm\n BINCLUDE d.bin\nL: HALT\n END\n"},
        {"INC/X.ASM", " DB 1,2\n END\n"                                      },
        {"d.bin",     "abc"                                                  },
        {"INTER.PRO", "HALT 00 01 00 \n"                                     }
    };
    kelm::Result r = kelm::assemble(q);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const kelm::Output &f : r.files)
        names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"PROG.LST", "kelmsym.sym", "PROG.BIN"}));
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.files[2].bytes, std::string("\x01\x02"
                                            "abc\x00",
                                            6));
}
