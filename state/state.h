// The one assembly-state record: every subsystem reads and writes the run through it.
#pragma once

#include "base/codes.h"
#include "base/protable.h"
#include "base/text.h"
#include "platform/owned.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelm {

// Each subsystem's own state is a sub-record of the one State, so that a reset of the state
// is a clean start of every subsystem at once, with nothing kept aside in a file of its own.

struct Diagrec;  // diag/record.h

// The switches beyond -C and -L, read before anything else.
struct OptState {
    int16_t quiet;                      // -Q: no banner, no progress lines, nothing on success
    int16_t editor;                     // -E: reports in the form editors read, on stderr
    const char *profile;                // -P: the profile to read, null to search
    std::vector<const char *> incdirs;  // -I: where INCLUDE and BINCLUDE names are sought
    std::vector<std::pair<std::string, int32_t>> defines;  // -D: names and values, in order
    const char *depfile;            // -M: where the make rule goes, null for none
    std::vector<std::string> deps;  // every file read, as opened, for -M; no repeats
    uint32_t warn;                  // -W: the warning classes asked for
    uint32_t werror;                // -W error: the classes whose warnings fail the run
    int16_t places;                 // a report names a line's physical place: -E or -W
    std::vector<Diagrec> *records;  // the caller's, that takes every report as a record; null
                                    // when none asked (the command line)
    const char *mapfile;            // -G: where the source map goes, null for none
    int16_t detail;                 // pass 2 gathers the ranges and symbols: -G or the library
};

// Where the line under way came from, as a file on disk shows it: for editors and make.
struct SourceState {
    std::string path[11];         // the path each file of the include stack was opened at
    int32_t phys[11];             // the physical line its next piece starts
    int32_t col0[11];             // the columns of that line before its next piece
    const std::string *rdpath;    // the file the line under way was read from, null between
    int32_t rdphys;               // its physical line
    int32_t rdcol0;               // the columns of that line before the piece that is the line
    int32_t opcol;                // offset of the statement's operand field in line, -1: none
    const std::string *callpath;  // an expansion's call line: its file
    int32_t callphys;             // its physical line
    int32_t callcol;              // the column (from 1) of its operand field or statement
    std::string callname;         // the macro it calls
    int32_t bodyline;             // the body line of the expansion under way, from 1
    int16_t inbody;               // the line under way is a body line of an expansion
    int16_t noted;                // the note that no profile was found has been written
};

// The pass loop's: the progress line, made from parts kept ahead, and each END's place.
struct LoopState {
    char head[64];       // "compiling ", the file name, ", Pass:", the pass, " line:", the number
    size_t headlen;      // the characters of head before the number; 0 when it is to be made
    size_t numend;       // the characters of head in use, the number's included
    int32_t shown = -1;  // the number behind the head, -1 when it is negative or not written
    std::vector<int32_t> endloc;  // loc at each END of pass 1, in the order met
    size_t endmet;                // ENDs met so far in the pass under way
};

// One open conditional block.
struct CondFrame {
    uint8_t active;   // the branch under way is assembled
    uint8_t taken;    // a branch of the block has been taken already
    uint8_t haselse;  // ELSE has been met
    uint8_t outer;    // opened inside a branch not taken: only counted
    int16_t include;  // the include depth of the file that opened it
    uint32_t exp;     // the expansion that opened it, 0 for a file's own line
};

// Conditional assembly's: the open blocks and the decisions of pass 1.
struct CondState {
    std::vector<CondFrame> frames;  // the open blocks, innermost last
    std::vector<uint8_t> decided;   // each condition's decision in pass 1, in order
    size_t next;                    // the next decision pass 2 follows
    uint32_t serial;                // expansions started in this pass
    uint32_t exp;                   // the expansion under way, 0 for none
};

// The console's: on a terminal, the progress line waiting to be shown.
struct ConState {
    FILE *out = stdout;  // the console's output: progress lines, and stdlst without -L
    FILE *err = stderr;  // its error stream: the banner, the verdict, fatal messages
    int16_t term;        // the output is a terminal: progress lines are thinned out
    char pending[128];   // the progress line not shown yet
    size_t npending;     // its length, 0 when none waits
    int64_t lastms;      // when a progress line was last shown, in milliseconds
    uint32_t count;      // progress lines made, for reading the clock at some of them only
};

// The listing's: the lines written and not yet handed to stdlst.
struct ListState {
    char held[1 << 16];  // the bytes held back, in order
    size_t nheld;        // the bytes of held in use
    FILE *heldfor;       // the stream they go to: stdlst when they were held
    char lincols[5];     // the columns of the line number as the last line began them
    uint16_t linshown;   // that number, when lincols holds one
    bool linset;         // lincols holds a number
};

// The object writer's: the block of bytes held back, and the room reserved for it.
struct ObjState {
    unsigned char held[1 << 16];  // bytes not yet written, in file order
    unsigned char tags[1 << 16];  // one tag per held byte
    int nheld;                    // number of held bytes
    int direct = 1;               // no room reserved: every byte goes by its own write
    int stretched;                // a reservation was tried: the file may be too long
    int64_t written;              // bytes in the file, where the next write lands
    int64_t reserved;             // end of the room reserved
    int depth;                    // nesting of the encoding steps under way
    int first;                    // the next byte starts an item
    int keepon;                   // a failure of the next byte does not stop its item
};

// The image step's: the object file read back and the image written from it.
struct ImageState {
    Stream objf;                   // the object file being read
    OutStream imgf;                // the image being written
    unsigned char chunk[1 << 16];  // the bytes under copy
};

// One slot of the symbol index: all that a lookup needs of a record, in 32 bytes, so that a
// hit on a name of up to SlotName characters reads one slot and nothing else.
inline constexpr int SlotName = 17;
struct SymSlot {
    uint32_t hash;        // the hash of the record's name folded to upper case
    uint32_t value;       // the record's value, kept equal to the file's bytes
    uint32_t rec;         // the record's number plus 1; 0 in a free slot
    uint16_t flag;        // the record's flags, kept equal to the file's bytes
    uint8_t len;          // the length of the record's name
    char name[SlotName];  // its first bytes, as the record holds them
};
static_assert(sizeof(SymSlot) == 32, "two slots a cache line");

// The symbol table's: the symbol file's bytes in memory, with an index over its records.
struct SymState {
    Table<char> img{false};  // the file's bytes as they must be
    Stream fd;               // the file held open for update, or null
    bool stuck;  // an earlier run's file that could be neither removed nor emptied: never written
    std::vector<size_t> dirt;    // blocks of img not yet on disk
    std::vector<bool> isdirt;    // per block: it is in dirt
    Table<SymSlot> slots{true};  // the index; a power of two, or empty
    size_t nindexed;             // whole records indexed, from the first
    size_t nused;                // slots in use
    size_t last;                 // the slot that the last lookup found or the last append filled
    std::vector<uint8_t> met;    // per record: defined or met as an external in pass 2 so far
};

// The macro table's: the index of the stored names.
struct MacState {
    // folded name -> first body line of the first entry of that name; the keys view the
    // names stored in the buffer, which stay put for the whole run
    std::unordered_map<std::string_view, char *, NameHash, NameEq> index;
    bool reject;              // the open definition had no valid name: its lines are not stored
    uint64_t lens;            // bit n set: a stored name has n characters
    uint64_t first[4];        // bit c set: a stored name starts with c, folded
    std::string_view called;  // the stored name of the macro that mtfind found last
};

// One warning of the line under way, reported after its errors.
struct WarnItem {
    uint32_t cls;      // its class
    std::string text;  // what it says
};

// Where a symbol was defined in pass 2 and whether anything used it, for the warnings that
// only the end of pass 2 can give.
struct SymNote {
    uint8_t defined;   // pass 2 defined it at the place below
    uint8_t used;      // an operand or a condition named it
    uint8_t quiet;     // its line silenced the warning
    std::string path;  // the file of its definition, as opened
    int32_t line;      // the physical line there
    int32_t col;       // the column of the statement
};

// An IFDEF or IFNDEF of pass 1 whose name was not defined yet.
struct IfdefNote {
    std::string name;  // the name as sought
    size_t decision;   // the index of its decision
    size_t depth;      // the open blocks with its own
    uint8_t guard;     // an IFNDEF: a definition inside its block is meant
    uint8_t closed;    // its block has ended
};

// The warnings': those of the line under way and what later lines need to know.
struct WarnState {
    std::vector<WarnItem> items;    // the line's warnings, in the order found
    std::vector<SymNote> syms;      // per symbol record
    std::vector<IfdefNote> ifdefs;  // pass 1's conditions on names not defined yet
    std::vector<uint8_t> later;     // per decision: its name is defined further on
    int16_t where;                  // whose operands are read: 0 a statement's, 1 an
                                    // instruction's ("$" is its address), 2 a data list's
    int16_t bodycut;                // substitution has cut the body line under way
};

// A range of bytes one statement emitted in pass 2, for the source map.
enum class Rangekind : uint8_t { Data, Code, Space };
struct RangeNote {
    uint32_t address;
    uint32_t length;
    Rangekind kind;
    std::string bytes;  // empty for Space
    uint64_t serial;    // the line that emitted it
    std::string file;   // the statement's place, as -E reports it
    int32_t line, column;
    std::string callfile;  // for a line of an expansion: the call, the macro, the body line
    int32_t callline;
    std::string macro;
    int32_t bodyline;
};

// A symbol at the end of pass 2, for the source map.
struct SymbolNote {
    std::string name;
    int32_t value;
    uint16_t flag;     // the record's flags
    std::string file;  // where pass 2 defined it first; empty for none
    int32_t line;
};

// What pass 2 gathers for the source map, with OptState::detail.
struct DetailState {
    uint64_t serial;  // lines begun in the pass: the line under way
    Rangekind kind;   // what the line under way emits: Data unless it says otherwise
    std::vector<RangeNote> ranges;
    std::vector<SymbolNote> symbols;
    uint32_t size;  // the image's size, as the object file's head gives it
    int16_t done;   // pass 2 ran to its end: ranges and symbols are whole
};

struct State {
    // Run settings and files.
    int16_t pass = 1;     // 1 during pass 1, 2 from the start of pass 2 on
    int16_t list;         // 1 when -L was given
    int16_t casesens;     // 1 when -C was given: symbol names keep their case
    int16_t err;          // 1 once a line was reported or an output write failed
    int16_t counter = 1;  // fixed 1: progress lines are shown
    char srcfn[132];      // source file under way, upper-cased, with extension
    char objfn[132];      // object file, ends in .OBJ once the command line is read
    char lstfn[132];      // listing file, objfn with .LST
    char tmpfn[256];      // file the exit handler removes; empty until the image step
    ListStream stdlst;    // listing stream: stdout, or the listing file with -L
    RawFile rel_handle;   // object file's low-level handle, -1 when closed
    int16_t relbad;       // the object output's error indicator
    int16_t stbad;        // a write-back of the symbol file failed
    int16_t lstbad;       // a write to the listing file failed: it is written no more
    int16_t exitreg;      // exit_clear has been registered for this run
    const char *arg0;     // the program's own name, for the banner

    // Line state.
    char line[256];          // the line being handled, with its line end
    char *lp;                // where the next field of line starts
    char *ep;                // the expression lexer's read position
    char *opfield;           // the first field, as the label scan read it; null once used
    int32_t lin;             // line counter of the file being read
    uint32_t lerr;           // the line's error word, one bit per error kind
    int16_t part1;           // the listing has written the line's source text
    int16_t eom;             // END seen: the file being read ends after this line
    Stream srcfd;            // the file being read
    int16_t include;         // number of suspended files, 0 to 10
    Stream inc_fd[10];       // entry k: the stream suspended at depth k
    int32_t inc_lin[10];     // entry k: lin at the INCLUDE that suspended stream k
    char inc_fn[257];        // name of the file most recently opened by INCLUDE/BINCLUDE
    char inc_name[10][257];  // entry k: the include file read at depth k+1, as written
    const char *rdname;      // the file the line under way was read from, for its report
    int32_t rdlin;           // its line number there, for its report
    int16_t defmode;         // a macro definition is open
    int16_t expmode;         // a macro expansion is active

    // Name scanning and tokens.
    int32_t stsym[33];  // the name last read, one character a cell, 0-terminated
    int16_t gotlabel;   // the name ended with ':'
    int16_t gotep;      // it ended with '::': an entry point
    int16_t gotxr;      // an operand name followed by '#' or '##'
    int16_t badsym;     // a first-field name held a character names may not hold
    int16_t gotnam;     // a name was read and it is no label
    Tok ct;             // pending token, None when none
    int32_t number;     // value of the last number token

    // Values and emission.
    int32_t loc;    // location counter; after pass 1 the image size
    int32_t iloc;   // value of '$' in expressions
    int32_t field;  // value of the operand last evaluated, and value to emit
    int16_t type;   // its type word: relocation in bits 0-1, symbol flags above
    int16_t endv;   // start address: low 16 bits of the last relocatable END operand

    // Symbols.
    uint32_t lbl_value;   // value of the record last found
    uint16_t lbl_flag;    // flags of the record last found
    uint32_t lbl_offset;  // file offset of the record last found or appended
    int32_t stn;          // records appended in this run

    // Listing counters.
    int16_t lline;  // lines on the current page, the header counting 2
    int16_t lpage;  // page number
    int16_t ccnt;   // columns used in the code field (and in the symbol table)

    // Macros.
    Block mtbuf;        // the macro buffer as allocated
    size_t mtsize;      // its size in bytes
    char *mt;           // start of the table
    char *mtnext;       // first free byte behind the table
    char *mtprev;       // entry made last, null at start
    char *mtend;        // last position a stored item may start at
    char *mtptr;        // next stored line of the expansion
    char *mpptr[10];    // argument texts of the current call, null when not given
    int32_t mlnbr[10];  // numbers given to local labels 0-9 in this expansion
    int32_t mlnext;     // last local-label number handed out in this pass

    // Instruction profile: the tables are aspro's.
    int16_t mitndx[2];  // encoding descriptor returned by find

    // Each subsystem's own.
    OptState opt;     // the switches
    SourceState src;  // where the line under way came from
    LoopState loop;   // the pass loop
    ConState con;     // the console
    CondState cond;   // conditional assembly
    ListState lst;    // the listing
    ObjState obj;     // the object writer
    ImageState img;   // the image step
    SymState sym;     // the symbol table
    MacState mac;     // the macro table
    WarnState warn;   // the warnings
    DetailState dtl;  // the source map's
};

extern State as;
// The profile the assembler reads its mnemonics from; a record of its own, which the run
// loads and resetstate clears with as.
extern Profile aspro;

// Gives the run a clean state: every field as at program start, and what the state held
// released, each handle and buffer by itself (the files closed, the macro buffer freed);
// aspro empty.
void resetstate();

}  // namespace kelm
