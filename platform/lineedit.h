// Command lines read from a person at a terminal: with line editing and history where the
// system has libedit, else as plain lines. A library of its own (kelm_lineedit), so that
// only the programs that read commands link it.
#pragma once

#include <cstdio>
#include <string>

namespace kelm {

// Reads one line from in, the prompt written first, without its line end; 0 at the end of
// the input. On a terminal with libedit, the line can be edited and earlier lines recalled.
int editline(std::FILE *in, std::FILE *out, const char *prompt, std::string *line);
// Keeps line among those that editline recalls (none without libedit).
void edithistory(const std::string &line);
// 1 when editline edits lines: libedit is built in and in is a terminal.
int editing(std::FILE *in);

}  // namespace kelm
