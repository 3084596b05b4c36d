// The playground's language server: kelmls's own server, compiled into a module of its own,
// driven through its one entry, serve(in, out), without descriptors or threads.
//
// A module in a worker cannot wait on a descriptor, and the server's loop waits on its input
// for as long as nothing is due. So each question of the page is served whole in one call:
// the server starts, is told the initialize, the settings and every open document as they
// stand now, runs each program (a change starts a run at once), is asked the questions, and
// ends at its input's end. The page's state is kept here between calls; a call costs one
// assembly of each program, which is what a change costs the server anyway.
//
// The server's reads, waits and writes on its two descriptors are taken here (the link wraps
// read, write and poll): the input is given out in steps, each only when the server waits
// with nothing due, so that every run is done before the questions are read.
#include "kelmls/frame.h"
#include "kelmls/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <string>
#include <unistd.h>

using json = nlohmann::json;

namespace {

// Descriptors no file of the module has: the server's input and output.
constexpr int InFd = 1000, OutFd = 1001;

std::deque<std::string> steps;  // the input still to give, a step at each idle wait
std::string held;               // the step being read
std::string output;             // what the server wrote

std::string framed(const json &j) {
    const std::string body = j.dump(-1, ' ', false, json::error_handler_t::replace);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What the page has said so far, told again to each server.
json initialize;                   // the params of its initialize
json config;                       // the settings of its last didChangeConfiguration
std::map<std::string, json> docs;  // uri: the textDocument of a didOpen, with today's text

void remember(const std::string &method, const json &params) {
    if (method == "workspace/didChangeConfiguration" && params.contains("settings"))
        config = params["settings"];
    if (!params.is_object() || !params.contains("textDocument")) return;
    const json &td = params["textDocument"];
    if (!td.is_object() || !td.contains("uri") || !td["uri"].is_string()) return;
    const std::string uri = td["uri"].get<std::string>();
    if (method == "textDocument/didOpen") docs[uri] = td;
    if (method == "textDocument/didClose") docs.erase(uri);
    auto it = docs.find(uri);
    if (method != "textDocument/didChange" || it == docs.end()) return;
    // the page sends each change as the whole text
    if (params.contains("contentChanges") && params["contentChanges"].is_array())
        for (auto &c : params["contentChanges"])
            if (c.is_object() && !c.contains("range") && c.contains("text"))
                it->second["text"] = c["text"];
    if (td.contains("version")) it->second["version"] = td["version"];
}

json message(const std::string &method, json params, const json &id = json()) {
    json m = {
        {"jsonrpc", "2.0"            },
        {"method",  method           },
        {"params",  std::move(params)}
    };
    if (!id.is_null()) m["id"] = id;
    return m;
}

}  // namespace

// The server's descriptors are these; every other goes to the C library's.
extern "C" {
ssize_t __real_read(int fd, void *buf, size_t n);
ssize_t __real_write(int fd, const void *buf, size_t n);
int __real_poll(struct pollfd *fds, nfds_t nfds, int timeout);

ssize_t __wrap_read(int fd, void *buf, size_t n) {
    if (fd != InFd) return __real_read(fd, buf, n);
    n = std::min(n, held.size());
    std::memcpy(buf, held.data(), n);
    held.erase(0, n);
    return ssize_t(n);  // 0, the input's end, once every step is read
}

ssize_t __wrap_write(int fd, const void *buf, size_t n) {
    if (fd != OutFd) return __real_write(fd, buf, n);
    output.append(static_cast<const char *>(buf), n);
    return ssize_t(n);
}

// The input is ready only when the server waits for it with nothing due (timeout -1): then
// the next step is given, or the input's end.
int __wrap_poll(struct pollfd *fds, nfds_t nfds, int timeout) {
    if (nfds != 1 || fds[0].fd != InFd) return __real_poll(fds, nfds, timeout);
    if (held.empty() && timeout < 0 && !steps.empty()) {
        held = std::move(steps.front());
        steps.pop_front();
    }
    const bool ready = !held.empty() || (timeout < 0 && steps.empty());
    fds[0].revents = ready ? POLLIN : 0;
    return ready ? 1 : 0;
}

// Fixes the clock of the server's runs to epoch seconds (a decimal text), or lets it run when
// epoch is empty, as the page fixes its assembler's: the bytes of a date are the listing's.
void weblspclock(const char *epoch) {
    if (*epoch)
        setenv("SOURCE_DATE_EPOCH", epoch, 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
}

// The page's messages, a JSON array of them in the file named by batch (a file, for a text
// of any size, which the stack that carries a call's arguments could not hold); the answers to its
// requests, a JSON array (the server's notifications and its own requests are of no use to the page
// and are dropped). The text returned lives until the next call.
const char *weblsp(const char *batch) {
    static std::string answer;
    std::string text;
    if (FILE *f = std::fopen(batch, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    json in = json::parse(text, nullptr, false);
    json out = json::array();
    if (!in.is_array()) in = json::array();
    json questions = json::array();
    for (auto &m : in) {
        if (!m.is_object() || !m.contains("method") || !m["method"].is_string()) continue;
        const std::string method = m["method"].get<std::string>();
        const json params = m.contains("params") ? m["params"] : json::object();
        if (method == "initialize") {
            initialize = params;
            // each call is one whole session: a change is run at once, with no pause
            json &o = initialize["initializationOptions"];
            if (!o.is_object()) o = json::object();
            (o.contains("kelm") && o["kelm"].is_object() ? o["kelm"] : o)["debounce"] = 0;
        }
        remember(method, params);
        if (m.contains("id") && method != "shutdown") questions.push_back(m);
    }
    std::string first = framed(message("initialize", initialize, "kelmls-web"));
    first += framed(message("initialized", json::object()));
    if (!config.is_null())
        first += framed(message("workspace/didChangeConfiguration", {
                                                                        {"settings", config}
        }));
    for (auto &[uri, td] : docs)
        first += framed(message("textDocument/didOpen", {
                                                            {"textDocument", td}
        }));
    std::string then;
    for (auto &q : questions)
        if (q["method"] != "initialize") then += framed(q);
    then += framed(message("shutdown", json::object(), "kelmls-web-end"));
    then += framed(message("exit", json::object()));
    steps = {first, then};
    held.clear();
    output.clear();
    kelmls::serve(InFd, OutFd);
    kelmls::Framer fr(output.size() + 1);
    fr.feed(output.data(), output.size());
    std::string body, why;
    while (fr.next(body, why) == kelmls::Framer::Message) {
        json m = json::parse(body, nullptr, false);
        if (!m.is_object() || !m.contains("id") || m.contains("method")) continue;
        const json &id = m["id"];
        if (id == "kelmls-web-end") continue;
        bool asked = false;
        for (auto &q : questions)
            if (q["id"] == id) asked = true;
        if (id == "kelmls-web") {  // the answer to the page's own initialize, if it asked
            for (auto &q : questions)
                if (q["method"] == "initialize") m["id"] = q["id"], asked = true;
            if (!asked) continue;
        }
        if (asked) out.push_back(std::move(m));
    }
    answer = out.dump(-1, ' ', false, json::error_handler_t::replace);
    return answer.c_str();
}
}
