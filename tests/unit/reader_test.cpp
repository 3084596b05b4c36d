/*
 * Gives optrefusal an option table, the code getopt_long returned and the refused word, and
 * compares the message it builds with the expected text.
 */
#include "reader/reader.h"
#include "support.h"

#include <string>

using namespace kelm;

// A long option's refusal reads the same whichever code the C library's getopt_long gave
// for it: glibc returns '?' for an argument given to an option that takes none, MinGW ':'.
TEST(reader, optrefusal_of_long_options_follows_the_table) {
    // One name is the start of the other, so a word can match exactly (--trace), fit one name as a
    // prefix (--trace-f) or fit both (--tr), which makes it ambiguous.
    static const option longopts[] = {
        {"trace",      no_argument,       nullptr, 't'},
        {"trace-file", required_argument, nullptr, 'T'},
        {"hex",        no_argument,       nullptr, 'x'},
        {nullptr,      0,                 nullptr, 0  },
    };
    static const struct {
        int c;
        const char *word, *want;
    } cases[] = {
        {'?', "--trace=yes",  "option '--trace' doesn't allow an argument"                         },
        {':', "--trace=yes",  "option '--trace' doesn't allow an argument"                         },
        {':', "--trace-file", "option '--trace-file' requires an argument"                         },
        {'?', "--trace-f",    "option '--trace-file' requires an argument"                         },
        {'?', "--tr",         "option '--tr' is ambiguous; possibilities: '--trace' '--trace-file'"},
        {'?', "--nothing",    "unrecognized option '--nothing'"                                    },
        {':', "-T",           "option requires an argument -- 'T'"                                 },
        {'?', "-q",           "invalid option -- 'q'"                                              },
    };
    // A second dash marks a long option, which goes in with option character 0; for "-T" the
    // character 'T' itself is passed.
    for (auto &c : cases)
        EXPECT_EQ(optrefusal(longopts, c.c, c.word, c.word[1] == '-' ? 0 : c.word[1]), c.want)
            << c.word << " " << char(c.c);
}
