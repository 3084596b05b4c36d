// Line editing through libedit's readline interface where the build found it (KELM_LIBEDIT);
// elsewhere (Windows, the playground) the plain reader, which reads up to a line feed.
#include "platform/lineedit.h"

#include "platform/platform.h"

#include <cstdlib>

#if defined(KELM_LIBEDIT)
#include <editline/readline.h>
#endif

namespace kelm {

static int plainline(std::FILE *in, std::FILE *out, const char *prompt, std::string *line) {
    std::fputs(prompt, out);
    std::fflush(out);
    line->clear();
    int ch;
    while ((ch = std::fgetc(in)) != EOF && ch != '\n')
        *line += char(ch);
    return ch != EOF || !line->empty();
}

#if defined(KELM_LIBEDIT)
int editing(std::FILE *in) { return interactive(in); }

int editline(std::FILE *in, std::FILE *out, const char *prompt, std::string *line) {
    if (!editing(in)) return plainline(in, out, prompt, line);
    std::fflush(out);
    rl_instream = in;
    rl_outstream = out;
    char *got = readline(prompt);
    if (!got) return 0;
    *line = got;
    std::free(got);
    return 1;
}

void edithistory(const std::string &line) {
    // a line that repeats the one before is kept once, as shells keep it
    HIST_ENTRY *last =
        history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    if (!line.empty() && !(last && last->line && line == last->line)) add_history(line.c_str());
}
#else
int editing(std::FILE *) { return 0; }

int editline(std::FILE *in, std::FILE *out, const char *prompt, std::string *line) {
    return plainline(in, out, prompt, line);
}

void edithistory(const std::string &) {}
#endif

}  // namespace kelm
