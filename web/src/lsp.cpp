// The playground's language server: kelmls's own session, in a module of its own for the
// editor's worker. The page sends its messages in batches, each ending with the request it
// waits for; the session runs a program that a change left behind before it answers a
// request on it, so every answer is of the text the page holds when it asks.
#include "kelmls/session.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {

kelmls::Session &session() {
    static kelmls::Session s;
    return s;
}

void add(std::string &out, const std::vector<std::string> &bodies) {
    for (const std::string &b : bodies)
        out += (out.size() > 1 ? "," : "") + b;
}

}  // namespace

extern "C" {

// Fixes the clock of the server's runs to epoch seconds (a decimal text), or lets it run when
// epoch is empty, as the page fixes its assembler's: the bytes of a date are the listing's.
void weblspclock(const char *epoch) {
    if (*epoch)
        setenv("SOURCE_DATE_EPOCH", epoch, 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
}

// The page's messages, a JSON array of them in the file named by batch (a file, for a text
// of any size, which the stack that carries a call's arguments could not hold); returns
// every body the session sends, as a JSON array. The text lives until the next call.
const char *weblsp(const char *batch) {
    static std::string out;
    std::string text;
    if (FILE *f = std::fopen(batch, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    json in = json::parse(text, nullptr, false);
    if (in.is_discarded()) in = json::array();
    if (!in.is_array()) in = json::array({in});
    kelmls::Session &s = session();
    out = "[";
    for (const json &m : in)
        add(out, s.handle(m.dump(-1, ' ', false, json::error_handler_t::replace)));
    out += "]";
    return out.c_str();
}
}
