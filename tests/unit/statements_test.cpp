/*
 * Checks how one source statement is taken apart and assembled: its label, its operation, its
 * operands and the bytes it leaves in the object file. The tests work through the global state as:
 * they set the pass and the addresses, put a text into the line buffer with setline, call the
 * function under test and read back loc, iloc, lerr and the symbol table. Pass 1 enters labels and
 * pass 2 checks them against it, so a test of pass 2 that meets labels runs them through pass 1
 * first. Code bytes are compared by reading the object file after it is closed.
 */
#include "base/fatal.h"
#include "driver/driver.h"
#include "output/output.h"
#include "state/state.h"
#include "statements/statements.h"
#include "support.h"
#include "symbols/symbols.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace kelm;

// Takes numbers so that zero bytes and bytes above 0x7F can stand in an expected code; a plain
// string literal turned into a std::string would end at its first zero.
static std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

// One ordinary statement as the pass loop hands it over, minus the machine instructions.
static void statement(const char *text) {
    // The order matters: dolabel enters a label at the current loc before doasm moves loc on, and
    // leaves as.lp where doasm continues. lerr is cleared so that it shows the errors of this
    // statement alone, while loc carries over from one statement to the next.
    setline(text);
    as.lerr = 0;
    dolabel();
    doasm();
}

// The value and flags of a symbol, or -1 for both when it is not in the table.
struct Sym {
    int64_t value;
    // The -1 of a missing symbol differs from 0, which a symbol in the table can have when it was
    // entered without a kind.
    int flags;
};

// The name goes to stfind through as.stsym and the result comes back in as.lbl_value and
// as.lbl_flag, so a call overwrites that shared state. Names must be given in capitals, as the
// table holds them: "low:" is found as LOW.
static Sym lookup(const char *name) {
    size_t i = 0;
    // At most 32 characters are copied; the closing zero then lands at index 32.
    for (; name[i] && i < 32; i++)
        as.stsym[i] = (unsigned char)name[i];
    as.stsym[i] = 0;
    if (!stfind()) return {-1, -1};
    return {as.lbl_value, as.lbl_flag};
}

// Runs fn with the object file open and returns the code bytes it wrote.
template <class F> static std::string written(F fn) {
    // Opening starts an empty file, so successive calls with the same name each return just the
    // bytes of their own fn. In pass 1 the result is an empty string.
    EXPECT_EQ(relopen("t.obj"), 1);
    fn();
    // The writer holds bytes back, so the file has to be closed before it is read.
    relclose();
    return readfile("t.obj");
}

// ---- keyword lookup ------------------------------------------------------------------

class statements_keyword : public Scratch {};

TEST_F(statements_keyword, codes_and_operand_position) {
    static const struct {
        const char *text;
        Dir code;
        // Offset of as.lp after the call: behind the field and the white space that follows it,
        // the newline included. For "Db\t \t1\n" that is 5, where the operand starts. In "DB,1\n"
        // the comma belongs to the field, so the code is Bad and lp ends at 5, behind the newline.
        int at;
    } cases[] = {
        {"DL 1\n",         Dir::Dl,       3 },
        {"DW 1\n",         Dir::Dw,       3 },
        {"DB 1\n",         Dir::Db,       3 },
        {"DS 1\n",         Dir::Ds,       3 },
        {"DF 1\n",         Dir::Df,       3 },
        {"SET 1\n",        Dir::Set,      4 },
        {"EQU 1\n",        Dir::Equ,      4 },
        {"END\n",          Dir::End,      4 },
        {"INCLUDE x\n",    Dir::Include,  8 },
        {"BINCLUDE x\n",   Dir::Bincl,    9 },
        {"$DATE_TIME\n",   Dir::DateTime, 11},
        {"$LINE\n",        Dir::Line,     6 },
        {"$MODULE\n",      Dir::Module,   8 },
        {"db 1\n",         Dir::Db,       3 },
        {"Db\t \t1\n",     Dir::Db,       5 },
        {"$date_time x\n", Dir::DateTime, 11},
        {"DB;x\n",         Dir::Db,       5 },
        {"DB,1\n",         Dir::Bad,      5 },
        {"DBX 1\n",        Dir::Bad,      4 },
        {"D 1\n",          Dir::Bad,      2 },
        {"ENDM\n",         Dir::Bad,      5 },
        {"FOO\n",          Dir::Bad,      4 },
        {"\n",             Dir::Bad,      1 },
        {"",               Dir::Bad,      0 },
        {"DB",             Dir::Db,       2 },
        {"DB\xE9 1\n",     Dir::Bad,      2 },
        {"INCLUDEX y\n",   Dir::Bad,      9 },
    };
    for (auto &c : cases) {
        setline(c.text);
        EXPECT_EQ(int(aifind()), int(c.code)) << c.text;
        EXPECT_EQ(as.lp - as.line, c.at) << c.text;
    }
}

TEST_F(statements_keyword, second_field_first) {
    as.pass = 1;
    // The second field is tried as the operation before the first. This line is therefore an END
    // with DB in front, not a DB with the operand END, and loc stays 0 because no data is laid
    // down.
    statement("DB END\n");
    EXPECT_EQ(as.eom, 1);
    EXPECT_EQ(as.loc, 0);
    // Without this the next check would pass on the value the first END left behind.
    as.eom = 0;
    statement("END\n");
    EXPECT_EQ(as.eom, 1);
    // By the same rule a keyword can be the name of a symbol: DW is defined by SET, with the value
    // 0 of an empty operand.
    statement("DW SET\n");
    Sym s = lookup("DW");
    EXPECT_EQ(s.value, 0);
    EXPECT_EQ(s.flags, SymSet);
}

TEST_F(statements_keyword, retry_from_first_field) {
    as.pass = 1;
    as.loc = 5;
    // "1,2" is no keyword, so the first field is taken as the operation after all: two bytes move
    // loc from 5 to 7.
    statement("DB 1,2\n");
    EXPECT_EQ(as.loc, 7);
    EXPECT_EQ(lookup("DB").flags, -1);  // the operation names nothing
    // A first field without a colon in front of DB is passed over and not entered as a label; the
    // one byte is still counted.
    statement("X DB 1\n");
    EXPECT_EQ(as.loc, 8);
    EXPECT_EQ(lookup("X").flags, -1);
    statement("  DW 1\n");
    EXPECT_EQ(as.loc, 10);
}

TEST_F(statements_keyword, bad_operation_and_empty_lines) {
    // A line that is blank, holds a comment or has nothing but a label needs no operation and
    // gives no error. After a label the rest is still checked, so "L: FOO" is refused.
    static const struct {
        const char *text;
        uint32_t lerr;
    } cases[] = {
        {"FOO\n",       ErrOperation},
        {"FOO BAR\n",   ErrOperation},
        {"L: FOO\n",    ErrOperation},
        {"123\n",       ErrOperation},
        {"DB,1\n",      ErrOperation},
        {"\n",          0           },
        {"",            0           },
        {"   \t\n",     0           },
        {"; comment\n", 0           },
        {"  ;x DB 1\n", 0           },
        {"K:\n",        0           },
        {"  M: ; x\n",  0           },
    };
    // every label of the table is defined where pass 2 meets it, so only the operation counts
    as.pass = 1;
    for (auto &c : cases)
        statement(c.text);
    // The labels must be met at the address pass 1 gave them, or ErrPhase would show up in lerr.
    as.loc = 0;
    as.pass = 2;
    for (auto &c : cases) {
        statement(c.text);
        EXPECT_EQ(as.lerr, c.lerr) << c.text;
        EXPECT_EQ(as.loc, 0) << c.text;
    }
}

// ---- labels --------------------------------------------------------------------------

class statements_label : public Scratch {};

TEST_F(statements_label, pass1_defines) {
    // One colon makes a label, a second one adds SymEntry, and both kinds are relocatable. White
    // space before the name does not matter, and small letters are entered as capitals.
    static const struct {
        const char *text, *name;
        int32_t loc;
        int flags;
    } cases[] = {
        {"LOOP:\n",        "LOOP", 0x100, SymLabel | SymReloc           },
        {"   IND: DB 1\n", "IND",  0x200, SymLabel | SymReloc           },
        {"ENT:: \n",       "ENT",  0x300, SymLabel | SymEntry | SymReloc},
        {"E2::DB 1\n",     "E2",   0x400, SymLabel | SymEntry | SymReloc},
        {"low:\n",         "LOW",  -5,    SymLabel | SymReloc           },
    };
    as.pass = 1;
    for (auto &c : cases) {
        as.loc = c.loc;
        setline(c.text);
        // dolabel runs alone here, so a DB behind the label is not carried out and loc keeps the
        // value the symbol is compared with.
        dolabel();
        Sym s = lookup(c.name);
        // The table holds 64 bits and loc has 32; the comparison is made on the low 32 bits, which
        // also settles the negative address -5.
        EXPECT_EQ(int32_t(s.value), c.loc) << c.text;
        EXPECT_EQ(s.flags, c.flags) << c.text;
    }
}

TEST_F(statements_label, lp_after_the_label) {
    as.pass = 1;
    // Two blanks, the three characters of "L1:" and two more blanks make 7, the offset of the
    // operation.
    setline("  L1:  DB 1\n");
    dolabel();
    EXPECT_EQ(as.lp - as.line, 7);
    // The field is skipped in the same way when it has no colon, though no symbol comes of it.
    setline("X DB 1\n");
    dolabel();
    EXPECT_EQ(as.lp - as.line, 2);
    EXPECT_EQ(lookup("X").flags, -1);
}

TEST_F(statements_label, defined_twice) {
    as.pass = 1;
    as.loc = 10;
    statement("TWICE:\n");
    as.loc = 20;
    // The first definition wins: the second is reported and the value stays 10.
    statement("TWICE:\n");
    EXPECT_EQ(as.lerr, ErrRedundant);
    EXPECT_EQ(lookup("TWICE").value, 10);
    // Pass 2 has to accept the label once at its pass 1 address. That first meeting leaves SymMet2
    // in the flags, and meeting the label again in the same pass is a redefinition.
    as.pass = 2;
    as.loc = 10;
    statement("TWICE:\n");
    EXPECT_EQ(as.lerr, 0);
    Sym s = lookup("TWICE");
    EXPECT_EQ(s.value, 10);
    EXPECT_EQ(s.flags, SymMet2 | SymLabel | SymReloc);
    statement("TWICE:\n");
    EXPECT_EQ(as.lerr, ErrRedundant);
    EXPECT_EQ(lookup("TWICE").flags, SymMet2 | SymLabel | SymReloc);
}

TEST_F(statements_label, clashes_with_other_kinds) {
    as.pass = 1;
    statement("K EQU 3\n");
    // A name defined by EQU cannot become a label: the record keeps its value 3 and its kind, and
    // pass 2 reports the same clash again.
    statement("K:\n");
    EXPECT_EQ(as.lerr, ErrRedundant);
    Sym s = lookup("K");
    EXPECT_EQ(s.value, 3);
    EXPECT_EQ(s.flags, SymEqu);
    as.pass = 2;
    statement("K:\n");
    EXPECT_EQ(as.lerr, ErrRedundant);
    // a label that pass 1 did not meet is only entered in pass 2, without value or kind, and
    // the addresses after it cannot be trusted
    statement("NEW:\n");
    EXPECT_EQ(as.lerr, ErrPhase);
    s = lookup("NEW");
    EXPECT_EQ(s.value, 0);
    // Flags of 0 mean that the name is now in the table, without even SymMet2; a name that is not
    // there would give -1.
    EXPECT_EQ(s.flags, 0);
}

TEST_F(statements_label, bad_label) {
    as.pass = 1;
    // A refused label does not stop the rest of the line: the DB behind it still counts its byte,
    // which keeps the addresses that follow in step.
    statement("A-B: DB 1\n");
    EXPECT_EQ(as.lerr, ErrLabel);
    EXPECT_EQ(lookup("A-B").flags, -1);
    EXPECT_EQ(as.loc, 1);
}

// ---- SET and EQU -----------------------------------------------------------------------

class statements_value : public Scratch {};

TEST_F(statements_value, definitions) {
    as.pass = 1;
    statement("SIZE EQU 10\n");
    EXPECT_EQ(as.lerr, 0);
    Sym s = lookup("SIZE");
    EXPECT_EQ(s.value, 10);
    EXPECT_EQ(s.flags, SymEqu);
    // Both SET and EQU may give a symbol a new value by the same operation, and the last value
    // holds.
    statement("V SET 1\n");
    statement("V SET 2\n");
    EXPECT_EQ(as.lerr, 0);
    EXPECT_EQ(lookup("V").value, 2);
    statement("X EQU 1\n");
    statement("X EQU 2\n");
    EXPECT_EQ(as.lerr, 0);
    EXPECT_EQ(lookup("X").value, 2);
    // Crossing from one operation to the other is refused in both directions, and the symbol keeps
    // its earlier value.
    statement("X SET 5\n");
    EXPECT_EQ(as.lerr, ErrRedundant);
    s = lookup("X");
    EXPECT_EQ(s.value, 2);
    EXPECT_EQ(s.flags, SymEqu);
    statement("V EQU 7\n");
    EXPECT_EQ(as.lerr, ErrRedundant);
    EXPECT_EQ(lookup("V").value, 2);
}

TEST_F(statements_value, bad_symbol) {
    // SET and EQU need a plain name in the first field: none at all, one with a colon or one with
    // a character that names cannot have is an error.
    static const char *const cases[] = {"EQU 10\n", "L: EQU 10\n", "SET 1\n", "A-B EQU 1\n",
                                        "  EQU 2\n"};
    as.pass = 1;
    for (auto text : cases) {
        statement(text);
        EXPECT_EQ(as.lerr, ErrSymbol) << text;
    }
    // The label part of "L: EQU 10" was already done by dolabel when the EQU was refused, so L
    // stays in the table as an ordinary label.
    EXPECT_EQ(lookup("L").flags, SymLabel | SymReloc);
}

TEST_F(statements_value, takes_the_operand_type) {
    as.pass = 1;
    as.loc = 0x40;
    statement("Y:\n");
    // X becomes 0x40 + 2 = 0x42 and takes over the label and relocation flags of Y, with SymEqu
    // added to them.
    statement("X EQU Y+2\n");
    EXPECT_EQ(as.lerr, 0);
    Sym s = lookup("X");
    EXPECT_EQ(s.value, 0x42);
    EXPECT_EQ(s.flags, SymLabel | SymEqu | SymReloc);
    // the operand's lookup must not move the record being defined
    s = lookup("Y");
    EXPECT_EQ(s.value, 0x40);
    EXPECT_EQ(s.flags, SymLabel | SymReloc);
}

TEST_F(statements_value, bad_operand_still_defines) {
    as.pass = 1;
    // The value in front of the comma is stored even though the second element makes the operand
    // an error.
    statement("B EQU 5,3\n");
    EXPECT_EQ(as.lerr, ErrExpr);
    EXPECT_EQ(lookup("B").value, 5);
}

// ---- single operand --------------------------------------------------------------------

class statements_onexpr : public Scratch {};

TEST_F(statements_onexpr, results) {
    static const struct {
        const char *text;
        // The return value and lerr are separate answers. A second element, as in "5,3", gives 0
        // together with ErrExpr, whereas "7 8" sets ErrExpr and still returns 1. A comma with
        // nothing behind it is accepted.
        int ok;
        int32_t field;
        uint32_t lerr;
    } cases[] = {
        {"\n",       1, 0,  0      },
        {"",         1, 0,  0      },
        {"5\n",      1, 5,  0      },
        {"5,\n",     1, 5,  0      },
        {"2+3 ;x\n", 1, 5,  0      },
        {"5,3\n",    0, 5,  ErrExpr},
        {"7 8\n",    1, 7,  ErrExpr},
        {";c\n",     1, 0,  0      },
        {"-1\n",     1, -1, 0      },
    };
    as.pass = 2;
    for (auto &c : cases) {
        setline(c.text);
        as.lerr = 0;
        // A leftover value that must not survive: an empty operand or a bare comment has to set
        // field to 0.
        as.field = 99;
        as.type = 3;
        EXPECT_EQ(onexpr(), c.ok) << c.text;
        EXPECT_EQ(as.field, c.field) << c.text;
        EXPECT_EQ(as.lerr, c.lerr) << c.text;
    }
}

TEST_F(statements_onexpr, relocatable) {
    as.pass = 2;
    // "$" stands for iloc, so "$+1" gives 0x31.
    as.iloc = 0x30;
    setline("$+1\n");
    EXPECT_EQ(onexpr(), 1);
    EXPECT_EQ(as.field, 0x31);
    // The low two bits of type are 1 for an address plus a constant, which marks the result as
    // relocatable.
    EXPECT_EQ(as.type & 3, 1);
}

// ---- data lists ------------------------------------------------------------------------

class statements_data : public Scratch {};

// Sizes in pass 1: the string rules alone decide them, no expression is evaluated.
TEST_F(statements_data, pass1_sizes) {
    static const struct {
        int sz;
        const char *text;
        // loc grows by the number of elements times sz, and each character of a string counts as
        // an element: 'AB' with sz 2 gives 2 * 2 = 4. A doubled quote is one character and an
        // empty element is none, so "1,,2" gives 2. A semicolon ends the list even between quotes,
        // so 'a;b' gives 1, and a string without a closing quote runs to the end of the line.
        int32_t size;
    } cases[] = {
        {1, "'AB',0\n",       3},
        {1, "\"AB\"\n",       2},
        {1, "'It''s'\n",      4},
        {1, "\"a\"\"b\"\n",   3},
        {1, "\"it's\"\n",     4},
        {1, "'a;b'\n",        1},
        {1, "'A'+1\n",        2},
        {2, "'AB'\n",         4},
        {4, "'A'\n",          4},
        {1, "1,,2\n",         2},
        {1, ",,\n",           0},
        {1, "\n",             0},
        {1, "",               0},
        {1, "  1 , 2 ;c,3\n", 2},
        {2, "1,2,3\n",        6},
        {4, "X+1, Y\n",       8},
        {1, "'\\n\\r\\t'\n",  3},
        {1, "'\\\\'\n",       1},
        {1, "'\\qA'\n",       1},
        {1, "'x\\N'\n",       2},
        {1, "'ab\\\n",        3},
        {1, "'ab\\",          3},
        {1, "'abc\n",         3},
        {1, "'abc",           3},
        {1, "''\n",           0},
        {1, "'''',1\n",       2},
        {1, "'a' 'b'\n",      2},
        {1, "'\\;x'\n",       1},
        {1, "'a\\",           2},
    };
    as.pass = 1;
    for (auto &c : cases) {
        setline(c.text);
        as.loc = 100;
        // A marker to tell whether iloc was touched: it follows loc as soon as the list has an
        // element, and stays 7 when the list is empty.
        as.iloc = 7;
        dodat(c.sz);
        EXPECT_EQ(as.loc, 100 + c.size) << c.text;
        EXPECT_EQ(as.iloc, c.size ? 100 + c.size : 7) << c.text;
    }
}

TEST_F(statements_data, escapes_resolved_in_the_line) {
    static const struct {
        // The buffer itself is rewritten and gets shorter, as the two characters of an escape
        // become one. Text in a comment behind the list stays as it was.
        const char *text, *after;
    } cases[] = {
        {"DB 'a\\tb'\n",  "DB 'a\tb'\n"  },
        {"DB 'a\\nb'\n",  "DB 'a\nb'\n"  },
        {"DB '\\r'\n",    "DB '\r'\n"    },
        {"DB '\\\\'\n",   "DB '\t'\n"    },
        {"DB '\\qA'\n",   "DB 'A'\n"     },
        {"DB 'x\\N'\n",   "DB 'x'\n"     },
        {"DB 'x\\\n",     "DB 'x\n"      },
        {"DB 'x\\",       "DB 'x"        },
        {"DB 'x' ;\\n\n", "DB 'x' ;\\n\n"},
    };
    as.pass = 1;
    for (auto &c : cases) {
        setline(c.text);
        // dodat reads from as.lp. No keyword lookup has run here, so the pointer is set by hand
        // behind the three characters "DB ".
        as.lp = as.line + 3;
        dodat(1);
        EXPECT_STREQ(as.line, c.after) << c.text;
    }
}

TEST_F(statements_data, string_bytes) {
    static const struct {
        int sz;
        const char *text;
        // Characters are widened as signed values and written low byte first. 0xE9 is -23 and
        // becomes E9 FF in two bytes, while 0x7F is positive and becomes 7F 00.
        std::string code;
    } cases[] = {
        {1, "'AB'\n",        "AB"                           },
        {1, "'It''s'\n",     "It's"                         },
        {1, "'a;b'\n",       "a"                            },
        {2, "'AB'\n",        bytes({'A', 0, 'B', 0})        },
        {4, "'A'\n",         bytes({'A', 0, 0, 0})          },
        {2, "'\xE9'\n",      bytes({0xE9, 0xFF})            },
        {4, "'\xE9'\n",      bytes({0xE9, 0xFF, 0xFF, 0xFF})},
        {2, "'\x7F\x80'\n",  bytes({0x7F, 0, 0x80, 0xFF})   },
        {1, "'\\n\\r\\t'\n", bytes({0x0A, 0x0D, 0x09})      },
        {1, "'\\\\'\n",      bytes({0x09})                  },
        {1, "'\\qA'\n",      "A"                            },
        {1, "'ab\\\n",       bytes({'a', 'b', 0})           },
        {1, "'\\''\n",       bytes({0x27})                  },
    };
    as.pass = 2;
    for (auto &c : cases) {
        // Starting from 0 makes loc and iloc equal to the number of bytes written, so both can be
        // checked against the length of the code.
        as.loc = 0;
        as.iloc = 0;
        std::string got = written([&] {
            setline(c.text);
            dodat(c.sz);
        });
        EXPECT_EQ(got, c.code) << c.text;
        EXPECT_EQ(as.loc, int32_t(c.code.size())) << c.text;
        EXPECT_EQ(as.iloc, int32_t(c.code.size())) << c.text;
    }
}

TEST_F(statements_data, expression_bytes) {
    static const struct {
        int sz;
        const char *text;
        // A value too wide for its element is cut without an error: 300 is 0x12C and leaves 0x2C.
        // An element that cannot be evaluated still takes its place, so "=,5" writes 0 and then 5
        // while lerr reports it.
        std::string code;
        uint32_t lerr;
    } cases[] = {
        {1, "300\n",   bytes({0x2C}),                   0      },
        {2, "-1\n",    bytes({0xFF, 0xFF}),             0      },
        {1, "1,,2\n",  bytes({1, 2}),                   0      },
        {1, "'A',1\n", bytes({'A', 1}),                 0      },
        {4, "-2\n",    bytes({0xFE, 0xFF, 0xFF, 0xFF}), 0      },
        {2, "1234H\n", bytes({0x34, 0x12}),             0      },
        {2, "$,$\n",   bytes({0x10, 0, 0x04, 0}),       0      },
        {1, "=,5\n",   bytes({0, 5}),                   ErrExpr},
        {1, "\n",      "",                              0      },
    };
    as.pass = 2;
    for (auto &c : cases) {
        as.loc = 0;
        // Differs from loc so that the first "$" shows which of the two it reads: the bytes 10 00
        // come from iloc.
        as.iloc = 0x10;
        as.lerr = 0;
        std::string got = written([&] {
            setline(c.text);
            dodat(c.sz);
        });
        EXPECT_EQ(got, c.code) << c.text;
        EXPECT_EQ(as.lerr, c.lerr) << c.text;
    }
}

TEST_F(statements_data, relocatable_elements) {
    as.pass = 1;
    as.loc = 0x1234;
    // The label has to come from pass 1 at 0x1234; the data that refers to it is then written in
    // pass 2 from address 0.
    statement("LBL:\n");
    as.pass = 2;
    as.loc = 0;
    std::string got = written([] {
        setline("LBL\n");
        dodat(1);
        EXPECT_EQ(as.lerr, ErrReloc);
        // Cleared so that the check at the end speaks for the widths 2 and 4 alone, which can hold
        // a relocatable value.
        as.lerr = 0;
        setline("LBL\n");
        dodat(2);
        setline("LBL\n");
        dodat(4);
        EXPECT_EQ(as.lerr, 0);
    });
    // The refused one-byte element still writes its low byte 34. Then come 34 12 and 34 12 00 00,
    // which makes 1 + 2 + 4 = 7 bytes.
    EXPECT_EQ(got, bytes({0x34, 0x34, 0x12, 0x34, 0x12, 0, 0}));
    EXPECT_EQ(as.loc, 7);
}

// ---- DS ------------------------------------------------------------------------------

class statements_reserve : public Scratch {};

TEST_F(statements_reserve, sizes) {
    static const struct {
        const char *text;
        int32_t size;
        // Expected errors of pass 1 and pass 2. A negative size moves loc back in both passes but
        // is reported in pass 2 alone; a bad operand is reported in both and reserves nothing.
        uint32_t lerr1, lerr2;
    } cases[] = {
        {"3\n",   3,  0,       0       },
        {"0\n",   0,  0,       0       },
        {"\n",    0,  0,       0       },
        {"5,3\n", 0,  ErrExpr, ErrExpr },
        {"-2\n",  -2, 0,       ErrRange},
    };
    for (auto &c : cases) {
        for (int pass = 1; pass <= 2; pass++) {
            as.pass = int16_t(pass);
            as.loc = 100;
            as.iloc = 7;
            as.lerr = 0;
            std::string got = written([&] {
                setline(c.text);
                dods();
            });
            EXPECT_EQ(as.loc, 100 + c.size) << c.text << pass;
            EXPECT_EQ(as.lerr, pass == 1 ? c.lerr1 : c.lerr2) << c.text << pass;
            // iloc is set to the start of the block, not to its end: 100 even when loc moves to
            // 103. When the operand is bad it is not touched.
            EXPECT_EQ(as.iloc, c.lerr1 ? 7 : 100) << c.text << pass;
            // Zeros are written in pass 2 and for a positive size; otherwise the file stays empty.
            size_t n = pass == 2 && c.size > 0 ? size_t(c.size) : 0;
            EXPECT_EQ(got, std::string(n, '\0')) << c.text << pass;
        }
    }
}

TEST_F(statements_reserve, large_block) {
    as.pass = 2;
    std::string got = written([] {
        // 0x100000 is 1048576 bytes, a size whose low 16 bits are all zero, so cutting it to 16
        // bits anywhere on the way would leave an empty block.
        setline("100000H\n");
        dods();
    });
    EXPECT_EQ(as.loc, 0x100000);
    EXPECT_EQ(got, std::string(0x100000, '\0'));
}

// ---- byte emission -------------------------------------------------------------------

class statements_emit : public Scratch {};

TEST_F(statements_emit, genabs) {
    static const struct {
        int sz;
        // The low byte goes first and bits beyond sz are dropped: 0x1FF with sz 1 writes FF.
        int32_t field;
        std::string code;
    } cases[] = {
        {2, 0x1234,     bytes({0x34, 0x12})            },
        {4, -2,         bytes({0xFE, 0xFF, 0xFF, 0xFF})},
        {1, 0x1FF,      bytes({0xFF})                  },
        {4, INT32_MIN,  bytes({0, 0, 0, 0x80})         },
        {4, 0x12345678, bytes({0x78, 0x56, 0x34, 0x12})},
    };
    for (auto &c : cases) {
        as.loc = 10;
        as.iloc = 3;
        as.field = 99;
        std::string got = written([&] { genabs(c.field, c.sz); });
        EXPECT_EQ(got, c.code) << c.field;
        EXPECT_EQ(as.loc, 10 + c.sz) << c.field;
        // genabs moves loc and leaves iloc behind, so "$" keeps its value until something else
        // sets it.
        EXPECT_EQ(as.iloc, 3) << c.field;
        EXPECT_EQ(as.field, 99) << c.field << ": the receivers change no value they share";
    }
}

TEST_F(statements_emit, genrel) {
    static const struct {
        int sz;
        int32_t field;
        std::string code;
    } cases[] = {
        {4, 0x12345,   bytes({0x45, 0x23, 0x01, 0x00})},
        {2, 0x12345,   bytes({0x45, 0x23})            },
        {4, -2,        bytes({0xFE, 0xFF, 0xFF, 0xFF})},
        {4, INT32_MIN, bytes({0, 0, 0, 0x80})         },
    };
    for (auto &c : cases) {
        as.loc = 10;
        as.iloc = 3;
        as.field = 99;
        std::string got = written([&] { genrel(c.field, c.sz); });
        EXPECT_EQ(got, c.code) << c.field;
        EXPECT_EQ(as.loc, 10 + c.sz) << c.field;
        // Here iloc is brought up to the new loc, which is where genrel differs from genabs.
        EXPECT_EQ(as.iloc, as.loc) << c.field;
        EXPECT_EQ(as.field, 99) << c.field << ": the receivers change no value they share";
    }
}

// ---- generated texts and BINCLUDE --------------------------------------------------------

class statements_generated : public Scratch {};

TEST_F(statements_generated, pass1_sizes) {
    as.pass = 1;
    as.loc = 4;
    dodatetime();
    // The text takes 25 bytes, 24 characters and a closing zero: 4 + 25 = 29.
    EXPECT_EQ(as.loc, 29);
    EXPECT_EQ(as.iloc, 29);
    static const struct {
        int32_t lin;
        // Decimal digits, a minus sign if there is one, and a closing zero: 123 takes 4 bytes, -5
        // takes 3 and 2147483647 takes 10 + 1 = 11.
        int32_t size;
    } lines[] = {
        {7,          2 },
        {123,        4 },
        {0,          2 },
        {2147483647, 11},
        {-5,         3 }
    };
    for (auto &c : lines) {
        as.loc = 0;
        as.lin = c.lin;
        dopatchline();
        EXPECT_EQ(as.loc, c.size) << c.lin;
    }
    std::strcpy(as.srcfn, "PROG.ASM");
    as.loc = 0;
    dopatchname();
    EXPECT_EQ(as.loc, 9);
    std::string longname(131, 'A');
    std::strcpy(as.srcfn, longname.c_str());
    as.loc = 0;
    dopatchname();
    EXPECT_EQ(as.loc, 132);
    // With include not 0 the name comes from inc_fn instead of srcfn: the seven characters of
    // "lib.inc" and a zero make 8.
    as.include = 1;
    std::strcpy(as.inc_fn, "lib.inc");
    as.loc = 0;
    dopatchname();
    EXPECT_EQ(as.loc, 8);
}

TEST_F(statements_generated, text_bytes) {
    as.pass = 2;
    as.lin = 123;
    EXPECT_EQ(written([] { dopatchline(); }), bytes({'1', '2', '3', 0}));
    EXPECT_EQ(as.loc, 4);
    EXPECT_EQ(as.iloc, 4);
    as.lin = 7;
    EXPECT_EQ(written([] { dopatchline(); }), bytes({'7', 0}));
    std::strcpy(as.srcfn, "DIR\\PROG.ASM");
    // The text has 12 characters; a count of 13 takes in the zero that ends the literal, which
    // belongs to the expected bytes.
    EXPECT_EQ(written([] { dopatchname(); }), std::string("DIR\\PROG.ASM", 13));
    as.include = 2;
    std::strcpy(as.inc_fn, "sub\\Lib.inc\xE9x");
    // The written name stops before the byte 0xE9: 11 characters and the closing zero.
    EXPECT_EQ(written([] { dopatchname(); }), std::string("sub\\Lib.inc", 12));
    // A length of 256 does not fit into 8 bits, so the name must come out whole and not empty.
    std::string longname(256, 'b');
    std::strcpy(as.inc_fn, longname.c_str());
    EXPECT_EQ(written([] { dopatchname(); }), longname + '\0');
}

TEST_F(statements_generated, date_time_bytes) {
    as.pass = 2;
    std::string got = written([] { dodatetime(); });
    // The clock decides the text, so just its length and fixed places are checked. They match the
    // layout of ctime without its newline, except that position 8, the first place of the day, is
    // never blank.
    ASSERT_EQ(got.size(), 25u);
    EXPECT_EQ(got[24], 0);
    EXPECT_EQ(got[3], ' ');
    EXPECT_NE(got[8], ' ');
    EXPECT_EQ(got[13], ':');
    EXPECT_EQ(got[16], ':');
}

TEST_F(statements_generated, binary_include) {
    std::string data;
    // Steps of 7 run through all 256 byte values, zero and line ends among them, so a translation
    // or an early stop on a special byte would show.
    for (int i = 0; i < 2500; i++)
        data += char(i * 7);
    writefile("data.bin", data);
    writefile("empty.bin", "");
    std::strcpy(as.srcfn, "PROG.ASM");
    as.counter = 1;
    as.lin = 12;
    for (int pass = 1; pass <= 2; pass++) {
        as.pass = int16_t(pass);
        as.loc = 0x10;
        as.iloc = 0x10;
        testing::internal::CaptureStderr();
        std::string got = written([] {
            // The file name ends before the comment, as the check of inc_fn shows.
            setline("data.bin ;the data\n");
            dobininc();
        });
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(as.inc_fn, "data.bin");
        // Both passes move the addresses by the size of the file, so labels behind it agree; the
        // bytes themselves are written in pass 2 alone.
        EXPECT_EQ(as.loc, 0x10 + 2500);
        EXPECT_EQ(as.iloc, 0x10 + 2500);
        EXPECT_EQ(got, pass == 2 ? data : "");
        std::string head = "compiling     PROG.ASM, Pass:" + std::to_string(pass) +
                           " line:   12 incl:     data.bin (";
        // Progress is shown after each full 1000 bytes, so 2500 bytes give two messages; the
        // carriage return lets the second overwrite the first on a terminal.
        EXPECT_EQ(err, head + "1000)\r" + head + "2000)\r");
        as.loc = 3;
        EXPECT_EQ(written([] {
                      setline("empty.bin\n");
                      dobininc();
                  }),
                  "");
        EXPECT_EQ(as.loc, 3);
    }
}

TEST_F(statements_generated, binary_include_missing) {
    // Quotes are taken as part of the name, so the last case fails although data.bin exists. An
    // empty operand fails in the same way as a missing file.
    static const char *const cases[] = {"nothere.bin\n", "\n", "\"data.bin\"\n"};
    writefile("data.bin", "x");
    std::strcpy(as.srcfn, "PROG.ASM");
    as.lin = 9;
    for (auto text : cases) {
        as.pass = 1;
        setline(text);
        testing::internal::CaptureStderr();
        // Stays 0 if nothing is thrown, which the comparison with 7 then reports.
        int status = 0;
        try {
            dobininc();
        } catch (const Fatal &e) {
            // the message goes out as the run's frame shows it
            fatalshow(e);
            status = e.status;
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 7) << text;
        EXPECT_EQ(err, std::string("\nPROG.ASM(9): ! Can't open binary include file ") + as.inc_fn +
                           "\n")
            << text;
    }
}

// ---- END -----------------------------------------------------------------------------

class statements_end : public Scratch {};

TEST_F(statements_end, start_address) {
    as.pass = 1;
    as.loc = 0x12345;
    statement("START:\n");
    as.pass = 2;
    static const struct {
        const char *text;
        // endv has 16 bits, so START at 0x12345 gives 0x2345. It is not reset between the cases:
        // "END", "END 0" and the refused absolute addresses must leave the earlier value alone,
        // and "END $" finally replaces it.
        int16_t endv;
        uint32_t lerr;
    } cases[] = {
        {"END START\n",   0x2345, 0       },
        {"END\n",         0x2345, 0       },
        {"END 0\n",       0x2345, 0       },
        {"END 100\n",     0x2345, ErrReloc},
        {"END -1\n",      0x2345, ErrReloc},
        {"END START,1\n", 0x2345, ErrExpr },
        {"END $\n",       0x0040, 0       },
    };
    // pass 1 met each END where pass 2 meets it
    as.pass = 1;
    for (auto &c : cases)
        statement(c.text);
    as.pass = 2;
    for (auto &c : cases) {
        as.eom = 0;
        // The value of "$" in the last case, whose address is relocatable and therefore accepted.
        as.iloc = 0x40;
        statement(c.text);
        EXPECT_EQ(as.eom, 1) << c.text;
        EXPECT_EQ(as.endv, c.endv) << c.text;
        EXPECT_EQ(as.lerr, c.lerr) << c.text;
    }
}

// ---- phase errors ----------------------------------------------------------------------

class statements_phase : public Scratch {};

// A label is checked where pass 2 accepts it: met where pass 1 put it, or not at all.
TEST_F(statements_phase, labels) {
    static const struct {
        const char *text;
        // HIGH moves by exactly 0x10000, a difference that a comparison of the low 16 bits would
        // miss. K may move freely, because its value does not depend on loc.
        int32_t loc1, loc2;  // -1: the pass does not meet the line
        uint32_t lerr;
    } cases[] = {
        {"SAME:\n",   0x10, 0x10,    0           },
        {"MOVED:\n",  0x10, 0x11,    ErrPhase    },
        {"BACK:: \n", 0x20, 0x1F,    ErrPhase    },
        {"HIGH:\n",   0,    0x10000, ErrPhase    },
        {"ONLY2:\n",  -1,   0x30,    ErrPhase    },
        {"TWICE:\n",  0x40, 0x40,    0           },
        {"TWICE:\n",  0x50, 0x99,    ErrRedundant}, // a redefinition is reported as such alone
        {"K EQU 1\n", 0,    5,       0           },
    };
    as.pass = 1;
    for (auto &c : cases)
        if (c.loc1 >= 0) {
            as.loc = c.loc1;
            statement(c.text);
        }
    as.pass = 2;
    for (auto &c : cases) {
        as.loc = c.loc2;
        statement(c.text);
        EXPECT_EQ(as.lerr, c.lerr) << c.text;
    }
    // the label keeps the value pass 1 gave it
    EXPECT_EQ(lookup("MOVED").value, 0x10);
    // A label at the wrong address still counts as met, so SymMet2 is set although the error was
    // reported.
    EXPECT_EQ(lookup("MOVED").flags, SymMet2 | SymLabel | SymReloc);
}

// The n-th END of pass 2 is where pass 1 met its n-th END.
TEST_F(statements_phase, ends) {
    static const struct {
        // ENDs are compared by their order, not looked up by address: with 3 and 4 in pass 1, a
        // lone END at 4 in pass 2 is held against 3 and fails. One misplaced END does not upset
        // the next, and one without a partner in pass 1 is an error.
        std::initializer_list<int32_t> pass1, pass2;
        std::initializer_list<uint32_t> lerr;
    } cases[] = {
        {{0, 5, 9}, {0, 5, 9}, {0, 0, 0}       },
        {{0, 5, 9}, {0, 6, 9}, {0, ErrPhase, 0}},
        {{3},       {3, 3},    {0, ErrPhase}   },
        {{3, 4},    {4},       {ErrPhase}      },
        {{},        {0},       {ErrPhase}      },
    };
    for (auto &c : cases) {
        // Drops the ENDs recorded by the previous case, which would otherwise shift the order.
        resetstate();
        as.pass = 1;
        for (int32_t loc : c.pass1) {
            as.loc = loc;
            statement("END\n");
        }
        as.pass = 2;
        // The count starts at 0 for pass 2, so that its first END is held against the first one of
        // pass 1.
        as.loop.endmet = 0;
        auto want = c.lerr.begin();
        for (int32_t loc : c.pass2) {
            as.loc = loc;
            statement("END\n");
            // Steps to the next expected error with each END, so lerr needs as many entries as
            // pass2.
            EXPECT_EQ(as.lerr, *want++) << "END at " << loc;
        }
    }
}
