// kelm as a library: one whole assembly in the calling process, with the command line's
// options, its files on the disk or in memory, and what it made and reported given back.
//
// The assembler keeps its state in one record, so one assembly runs at a time in a process:
// a call made while another runs (from another thread) returns kelm::busy with the reason,
// leaving the assembly under way alone. Calls made one after the other each start as a new
// process would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kelm {

// The status of a call refused because another assembly is running in the process.
inline constexpr int busy = 8;

// Assembles with the command line argv[0..argc-1] (argv[0] the program's name, argv[argc]
// null), as the kelm program would: the progress lines, the reports without a listing and
// everything else the console's output gets go to out, the banner, the verdict and the
// fatal messages to err. Returns the exit status the program would end with (0 clean, 1
// errors reported, 6 or 7 fatal ends) or busy; the process's standard streams are not
// touched, nor its current directory. The run's files are read and written by their names,
// relative to the current directory, as the command line reads and writes them.
int assemble(int argc, char **argv, std::FILE *out, std::FILE *err);

// The files of a run. Every name the run opens (its sources, INCLUDE and BINCLUDE files,
// the profile, the outputs) is taken relative to folder, as if the run had been started
// there, and matched as the command line matches it (DOS-style: backslashes separate
// folders, a component that is not found as written is matched without regard to case).
// A file given in memory stands in front of the disk's file of the same name; with keep,
// every output stays in memory and comes back in Result::files, and nothing on the disk is
// written or removed (a file of the disk that the run updates is updated in a copy in
// memory, one it removes is only hidden from the run). The profile is searched in folder,
// then along PATH (a relative folder of PATH taken from folder as well). Without the disk,
// the outputs stay in memory as with keep. A file the run writes that is in memory (given,
// kept, or made without the disk) comes back in Result::files, also without keep.
struct Files {
    std::string folder;  // empty: the process's current directory
    // name (relative to folder, or absolute; DOS-style, backslashes allowed) and bytes
    std::vector<std::pair<std::string, std::string>> memory;
    bool keep = false;  // outputs in memory, not on the disk
    bool disk = true;   // false: a file not given in memory does not exist (the playground)
};

// One report of the run, as -E writes it in one line ("FILE:LINE:COL: error: TEXT"), in the
// order -E writes them: a line's errors, its warnings, then its notes. The records are the
// same whether or not -E was given. What -E writes in no such line (the usage text, a bad
// switch, the verdict "Error(s) detected") makes no record; it is in Result::err or out.
struct Diagnostic {
    // Note: what follows a line's errors and warnings: the expansion the line is a line of,
    // or that no profile was found
    enum Severity { Error, Warning, Fatal, Note } severity = Error;
    std::string file;  // as -E names it; empty when the report is the program's own ("kelm:")
    int line = 0;      // the physical line, from 1; 0 when the report names none
    int column = 0;    // -E's column, from 1; 0 when the report names none
    // an error's message ("Bad Expression"); a warning's class ("macro"); empty for a fatal
    // end and a note; an output's failure: its message ("Write Error in Object File")
    std::string name;
    // an error's bit number in the line's error word; a warning class's bit number in -W's
    // word; a fatal end's exit status; 0 for a note and an output's failure
    int code = 0;
    std::string text;  // the message as -E writes it after "error: ", "warning: ", ...
    // the expansion's note, when the line is a line of a macro's expansion
    std::string macro;  // the macro's name; empty when the line is no expansion's
    int bodyline = 0;   // the body line, from 1
    std::string body;   // the body line's text as the note shows it
};

// One file the run made and left, by the name it has on the disk when the run writes it
// there ("HELLO.BIN", "kelmsym.sym", ...).
struct Output {
    std::string name;
    std::string bytes;
};

// A range of bytes one statement emitted in pass 2 (with Request::detail).
struct Range {
    uint32_t address = 0;
    uint32_t length = 0;
    // what was emitted, as far as pass 2 knew it (an external's word as 0); empty for Space,
    // whose bytes are zeros
    std::string bytes;
    enum Kind { Code, Data, Space } kind = Code;  // an instruction, DB/DW/DL/DF..., DS
    std::string file;                             // the statement's file, as -E names it
    int line = 0, column = 0;                     // its physical line, -E's column
    // for a line of a macro's expansion: where the call stands, the macro and its body line
    std::string callfile;
    int callline = 0;
    std::string macro;
    int bodyline = 0;
};

// A symbol of the program at the end of pass 2 (with Request::detail).
struct Symbol {
    std::string name;
    int32_t value = 0;
    enum Kind { Label, Entry, Equ, Set, External } kind = Label;
    bool relocatable = false;
    std::string file;  // where pass 2 first defines it, as -E names it; empty for none
    int line = 0;      // (a -D name, an external)
};

struct Request {
    std::vector<std::string> args;  // the command line's arguments, without the program name
    Files files;
    // gather Result::ranges and Result::symbols: whenever pass 2 runs to its end, also in a
    // run with errors (which -G writes no map of)
    bool detail = false;
};

struct Result {
    int status = 0;                       // the exit status the program would end with
    std::string out, err;                 // every byte the console's two streams got
    std::vector<Diagnostic> diagnostics;  // in the order the run reported them
    std::vector<Output> files;            // with Files::keep: the outputs, by name
    std::vector<Range> ranges;            // with detail: in the order emitted
    std::vector<Symbol> symbols;          // with detail: in the symbol file's order
};

// One whole assembly as the command line would run it with these arguments, its files as
// the request says. Never writes to the process's standard streams. Memory that runs out,
// in the run or around it, ends the call with status 6 and nothing left open.
Result assemble(const Request &request);

}  // namespace kelm
