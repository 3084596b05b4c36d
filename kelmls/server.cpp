// The language server's protocol side: the documents, the settings, the runs of the
// assembler through its library, and every request answered from them. All JSON of the
// server is here.
#include "base/formats.h"
#include "base/text.h"
#include "kelm/kelm.h"
#include "kelmls/frame.h"
#include "kelmls/scan.h"
#include "kelmls/session.h"
#include "platform/platform.h"
#include "profile/profile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace kelm;

using json = nlohmann::json;

namespace kelmls {
namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- paths and URIs

std::string uridecode(const std::string &s) {
    // A % that is not followed by two hex digits is copied as it stands, so a malformed escape
    // does not lose characters. The bound i + 2 < size lets an escape end exactly at the string's
    // end: in "%20" (size 3) i is 0, and the result is 2 * 16 + 0 = 32, a blank.
    std::string o;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%' && i + 2 < s.size() && hexval((unsigned char)s[i + 1]) >= 0 &&
            hexval((unsigned char)s[i + 2]) >= 0) {
            o += char(hexval((unsigned char)s[i + 1]) * 16 + hexval((unsigned char)s[i + 2]));
            i += 2;
        } else {
            o += s[i];
        }
    }
    return o;
}

// Declared ahead because uripath calls it on Windows and its body stands further down.
std::string normal(const std::string &p);

// The path of a file: URI, empty for any other scheme.
std::string uripath(const std::string &uri) {
    // The empty result matters to the callers: didOpen drops a document whose path is empty, and
    // the watched-files handler skips such a change.
    if (uri.compare(0, 7, "file://") != 0) return {};
    std::string rest = uri.substr(7);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return {};
#if defined(_WIN32)
    // "/c:/dir" names the drive C:; the server's own form of it is "/C:/dir"
    return normal(uridecode(rest.substr(slash)));
#else
    return uridecode(rest.substr(slash));
#endif
}

std::string pathuri(const std::string &path) {
    // The path is encoded byte by byte, so a UTF-8 character becomes one escape for each of its
    // bytes. The loop variable is unsigned, which keeps c >> 4 within 0 to 15; a signed char above
    // 0x7F would index in front of the table. A blank (0x20) gives "%20".
    static const char hex[] = "0123456789ABCDEF";
    std::string o = "file://";
    for (unsigned char c : path) {
        if (isnamech(c) || c == '/' || c == '-' || c == '~') {
            o += char(c);
        } else {
            o += '%';
            o += hex[c >> 4];
            o += hex[c & 15];
        }
    }
    return o;
}

// A path with its "." and ".." components and doubled slashes worked out, without asking
// the file system.
std::string normal(const std::string &p) {
    // The path is cut at its slashes and built again from the components kept. The loop runs while
    // i <= size, so the last component is read as well, and ends when i becomes size + 1. The
    // result starts with "/" and has no slash at its end except for the root: "/a/./b//../c" gives
    // "/a/c".
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string c = p.substr(i, j - i);
        if (c == "..") {
            // A ".." at the root has nothing to remove and is dropped, so the result does not
            // climb above "/".
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
#if defined(_WIN32)
            // a drive matches without regard to case, as every name there does
            if (parts.empty() && c.size() == 2 && c[1] == ':' && c[0] >= 'a' && c[0] <= 'z')
                c[0] = char(c[0] - 'a' + 'A');
#endif
            parts.push_back(c);
        }
        i = j + 1;
    }
    std::string o;
    for (auto &c : parts)
        o += "/" + c;
    return o.empty() ? "/" : o;
}

// Brings a name from a source, a setting or the assembler into the one form in which paths are
// compared as plain strings. Backslashes count as slashes, a rooted name ignores base, and the
// result goes through normal(): base "/w" with "inc\a.inc" gives "/w/inc/a.inc".
std::string absolute(const std::string &base, const std::string &name) {
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    if (!n.empty() && n[0] == '/') return normal(n);
#if defined(_WIN32)
    if (n.size() >= 2 && n[1] == ':') return normal(n);  // a drive's path
#endif
    return normal(base + "/" + n);
}

// The path as the system takes it: on Windows the server's "/C:/dir" is "C:/dir".
std::string native(const std::string &p) {
#if defined(_WIN32)
    if (p.size() >= 3 && p[0] == '/' && p[2] == ':') return p.substr(1);
#endif
    return p;
}

// The process's current directory in the server's form.
std::string here() {
    char buf[PATH_MAX];
    // getcwd also fails when the directory's name does not fit in buf; the root then stands in, so
    // callers get a rooted path in either case.
    if (!::getcwd(buf, sizeof buf)) return "/";
#if defined(_WIN32)
    return absolute("/", buf);
#else
    return buf;
#endif
}

// stat follows symbolic links, so a link to a regular file counts as a file. A directory, a device
// or a path that cannot be read gives false.
bool isfile(const std::string &p) {
    struct stat st;
    return ::stat(native(p).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string extof(const std::string &p) {
    const size_t s = p.find_last_of('/'), d = p.find_last_of('.');
    // A dot in front of the last slash belongs to a directory's name: in "/a.b/c" the dot is at 2
    // and the slash at 4, so there is no extension. The extension found is upper-cased below,
    // which lets callers compare it with "ASM" whatever its case in the path.
    if (d == std::string::npos || (s != std::string::npos && d < s)) return {};
    std::string e = p.substr(d + 1);
    for (char &c : e)
        c = char(upper((unsigned char)c));
    return e;
}

std::string basename_(const std::string &p) {
    const size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// ---------------------------------------------------------------- documents and positions

struct Doc {
    // An open document as the client sent it. text must be changed through set(), which rebuilds
    // starts with it; line() finds its line by these offsets and returns a view into text, so the
    // view dies with the next set().
    std::string uri, path, text;
    std::vector<size_t> starts;
    long version = 0;
    void set(std::string t) {
        text = std::move(t);
        starts = linestarts(text);
    }
    std::string_view line(size_t n) const { return lineof(text, starts, n); }
};

// A file of a program as the index reads it: an open document's text, else the disk's.
struct Text {
    // A copy of the file, independent of docs_. Its views stay good as long as the cache map that
    // holds it, which textof() fills.
    std::string path, text;
    std::vector<size_t> starts;
    std::string_view line(size_t n) const { return lineof(text, starts, n); }
};

// Set by initialize from the client's positionEncodings. tochar() and tobyte() read it, and every
// column sent or received has to pass through one of them, since the rest of the code counts
// bytes.
bool utf8 = false;  // positions count bytes (the client took UTF-8), else UTF-16 units

// The length in UTF-16 units of a byte sequence's character starting at s[i] (a byte that
// starts no sound UTF-8 sequence, as in a Latin-1 file, counts as one unit of its own).
int seqlen(std::string_view s, size_t i, int *units) {
    // The lead byte tells the length: 110xxxxx is 2 bytes (c >> 5 is 6), 1110xxxx is 3 (c >> 4 is
    // 14), 11110xxx is 4 (c >> 3 is 30). A continuation byte in lead position matches none and
    // gives 0. At least 1 is returned in every case, so the loops of tochar() and tobyte() make
    // progress.
    const unsigned char c = s[i];
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the line's end is counted byte by byte, which also keeps the check
    // below from reading past s.
    if (n == 0 || i + n > s.size()) {
        *units = 1;
        return 1;
    }
    // The bytes after the lead must have the form 10xxxxxx; otherwise only the lead byte is
    // consumed, and the next call starts at the byte after it. A sound 4-byte sequence counts as 2
    // units, a surrogate pair in UTF-16; shorter ones count as 1.
    for (int k = 1; k < n; k++)
        if ((s[i + k] & 0xC0) != 0x80) {
            *units = 1;
            return 1;
        }
    *units = n == 4 ? 2 : 1;
    return n;
}

// A byte column of a line as the client counts it.
int tochar(std::string_view l, int col) {
    // Adds up the units of the characters that start before col; a column inside a character
    // counts that whole character. For a line starting with a 2-byte letter, byte column 2 is
    // character 1. Columns past the line's end add one unit for each byte.
    if (utf8) return col;
    int u = 0;
    size_t i = 0;
    while (i < l.size() && int(i) < col) {
        int units;
        i += seqlen(l, i, &units);
        u += units;
    }
    return u + (col > int(l.size()) ? col - int(l.size()) : 0);
}

// The client's character position as a byte column of the line.
int tobyte(std::string_view l, int ch) {
    // The inverse of tochar(), held to the line's length, so the result can be used as an offset
    // into l. A position between the two units of a surrogate pair moves behind the character:
    // with a 4-byte character at the start, ch 1 gives byte 4.
    if (utf8) return std::min(ch, int(l.size()));
    int u = 0;
    size_t i = 0;
    while (i < l.size() && u < ch) {
        int units;
        i += seqlen(l, i, &units);
        u += units;
    }
    return int(i);
}

json pos(int line, int ch) {
    return {
        {"line",      line},
        {"character", ch  }
    };
}

// Takes byte columns b and e of line l and converts both into the client's units. l must be the
// text of that same line, since the conversion depends on the characters in front of the columns.
// line counts from 0.
json rangeof(std::string_view l, int line, int b, int e) {
    return {
        {"start", pos(line, tochar(l, b))},
        {"end",   pos(line, tochar(l, e))}
    };
}

// ---------------------------------------------------------------- settings

struct Settings {
    // Taken from initialize, and the base for a relative workingDirectory.
    std::string folder;  // the workspace folder
    // Kept absolute. Relative sources, include paths and the profile's name are resolved against
    // it, and the names given to the assembler are relative to it.
    std::string wd;      // the working directory of each run
    std::string profile;
    std::vector<std::string> includes, defines, mains, warnings;
    bool casesens = false;
    bool inlay = true;
    // The widest hint label in characters before it is cut; settings() holds a value from the
    // client within 8 to 200.
    int inlaywidth = 40;
    int debounce = 20;  // milliseconds between a change and the run it asks for
};

// Lets a setting be given as a list or as one single string. Elements that are not strings are
// left out, and any other JSON type gives an empty list, so a null clears the setting.
std::vector<std::string> strings(const json &j) {
    std::vector<std::string> v;
    if (j.is_array())
        for (auto &e : j)
            if (e.is_string()) v.push_back(e.get<std::string>());
    if (j.is_string()) v.push_back(j.get<std::string>());
    return v;
}

// ---------------------------------------------------------------- the server

struct Def {
    // A definition found by reading the text, without the assembler. line counts from 0, at and
    // end are byte columns of the name, and the name keeps the case of the source; comparisons go
    // through keyof().
    enum Kind { Label, Entry, Equ, Set, Macro } kind;
    std::string name, path;
    int line, at, end;
};

// One place where a name stands, in the same units as Def. def marks the defining place, which
// references() can leave out and which highlighting shows as a write.
struct Use {
    std::string path;
    int line, at, end;
    bool def;
};

// One assembly and what is known of it. It lives in progs_ under progkey(mains). dirty says that
// the result does not match the texts, and due is when runsdue() may run it; a document request
// does not wait for due.
struct Program {
    std::vector<std::string> mains;  // absolute paths of the sources, in order
    kelm::Result result;
    // A new program starts dirty, so the first request or the first idle time runs it. ran turns
    // true once a result has been kept; condition() does not judge a name before that.
    bool ran = false, dirty = true;
    Clock::time_point due;
    // Kept so that publish() can send an empty list to a URI that no longer belongs to the
    // program; without it the client would go on showing the old diagnostics there.
    std::set<std::string> published;  // URIs this program's last publication went to
    // Set by runprog() and empty before the first run. touch() uses it to find the programs that a
    // changed file belongs to.
    std::vector<std::string> files;   // the sources and every file they include
};

// What one reading of a program's text yields; index() builds it and indexof() caches it. Hover,
// definition, references, completion and the other symbol requests work on it, so they have
// answers even when the assembler produced no symbols.
struct Index {
    std::vector<Def> defs;
    std::map<std::string, std::vector<Use>> uses;  // by the key of the name
    std::map<std::string, int> macroargs;          // macro key: highest argument its body uses
    std::map<std::string, std::vector<std::pair<int, int>>> skipped;  // path: lines [a, b)
};

// Takes messages through dispatch(), which parses and checks them and calls handle(); whatever is
// to be sent gathers in outbox_ until take(). Edits mark programs dirty, and they run later from
// runsdue() or at once when a request needs them. During a run the pump can call back into
// dispatch(), so code around runprog() must not trust pointers into docs_ afterwards.
class Server {
  public:
    explicit Server(const Options &o) : opt_(o) {}
    // one message's body; what to send goes to the outbox
    void dispatch(const std::string &body);
    // For input that cannot be read as a message at all. No id is known then, so the error goes
    // out with a null id.
    void fault(const std::string &why) { error(nullptr, -32700, why); }
    // the programs whose pause is over are run
    void runsdue();
    // Milliseconds until the next run is due, 0 when one is overdue, -1 when no program is dirty.
    int pending() const;
    // Hands the messages over and leaves the outbox empty, so a message is not sent twice.
    std::vector<std::string> take() { return std::exchange(outbox_, {}); }
    bool done() const { return exit_; }
    // After exit the status is the one fixed there. If the session ends without exit, it is 0 when
    // shutdown had come and 1 when it had not.
    int status() const { return exit_ ? exitstatus_ : shutdown_ ? 0 : 1; }
    void onpump(std::function<void()> f) { pump_ = std::move(f); }

  private:
    Options opt_;
    std::vector<std::string> outbox_;  // the bodies to send, in order
    std::function<void()> pump_;       // reads the input that came in during a run
    Settings set_;
    std::map<std::string, Doc> docs_;  // by URI
    // By progkey() of the sources. A std::map keeps its elements in place when others are added,
    // so a Program reference survives progof() calls until its own entry is erased.
    std::map<std::string, Program> progs_;
    std::unique_ptr<Profile> pro_ = std::make_unique<Profile>();
    Proscan proscan_;
    std::string propath_;                // the profile read, absolute; empty when none
    std::vector<std::string> prolines_;  // its lines, for the comments of its entries
    // settings() raises it too. It dates the cached indexes and lets runprog() see that something
    // changed while it ran.
    long edits_ = 0;                     // counts every change of a document's text
    bool initialized_ = false, shutdown_ = false, exit_ = false;
    // The client can register file watchers on request; the registration itself waits for the
    // initialized notification.
    bool watchreg_ = false;
    int exitstatus_ = 1;
    long nextid_ = 1;
    // True while runprog() has the pump read input. Messages handled in that time must not start
    // another run and must not remove programs from progs_.
    bool inpump_ = false;
    // Holds publishprofile() back while initialize applies the settings.
    bool quiet_ = false;

    void send(const json &j);
    void reply(const json &id, json result) {
        send({
            {"jsonrpc", "2.0"            },
            {"id",      id               },
            {"result",  std::move(result)}
        });
    }
    void error(const json &id, int code, const std::string &msg) {
        send({
            {"jsonrpc", "2.0"                             },
            {"id",      id                                },
            {"error",   {{"code", code}, {"message", msg}}}
        });
    }
    void notify(const std::string &method, json params) {
        send({
            {"jsonrpc", "2.0"            },
            {"method",  method           },
            {"params",  std::move(params)}
        });
    }
    // The ids count up from 1. The answers are not matched with them: dispatch() drops a message
    // that has no method.
    void request(const std::string &method, json params) {
        send({
            {"jsonrpc", "2.0"            },
            {"id",      nextid_++        },
            {"method",  method           },
            {"params",  std::move(params)}
        });
    }
    void handle(const std::string &method, const json &id, const json &params, bool isreq);
    void settings(const json &o);
    void loadprofile();
    void publishprofile();
    std::string keyof(std::string_view name, bool macro) const;
    bool isop(std::string_view w, const std::set<std::string> *macros) const;
    const Text *textof(const std::string &path, std::map<std::string, Text> &cache) const;
    std::string resolve(const std::string &name) const;
    std::vector<std::string> includes(const Text &t) const;
    std::vector<std::string> closure(const std::vector<std::string> &mains) const;
    std::vector<std::string> programfor(const std::string &path) const;
    Program &progof(const std::string &path);
    void touch(const std::string &path);
    void schedule();
    void runprog(const std::string &key);
    void publish(Program &p);
    Index index(const Program &p) const;
    bool condition(const Program &p, const Statement &st, std::string_view l, const std::string &u,
                   bool *v) const;
    // the index of the program as its files are now, made again only after a change
    const Index &indexof(const Program &p);
    // By progkey(), with the value of edits_ + 1 at the time of building. A new entry holds 0,
    // which that sum does not reach, so it counts as out of date.
    std::map<std::string, std::pair<long, Index>> ixcache_;
    std::string relname(const std::string &path) const;
    std::string diagpath(const std::string &file, const Program &p) const;
    const Doc *docof(const json &params) const;

    json hover(const Doc &d, int line, int ch);
    json definition(const Doc &d, int line, int ch);
    json references(const Doc &d, int line, int ch, bool decl, bool highlight);
    json docsymbols(const Doc &d);
    json wssymbols(const std::string &q);
    json folding(const Doc &d);
    json completion(const Doc &d, int line, int ch);
    json signature(const Doc &d, int line, int ch);
    json semtokens(const Doc &d);
    json inlay(const Doc &d, int from, int to);
    json rename(const json &id, const Doc &d, int line, int ch, const std::string &to,
                bool prepare);
    std::string wordat(const Doc &d, int line, int col, int *b, int *e) const;
    std::string mnemohover(int i) const;
};

void Server::send(const json &j) {
    // The replace handler turns bytes that are not valid UTF-8 into the replacement character.
    // With the default handler dump() would throw for a Latin-1 source line quoted in a message.
    outbox_.push_back(j.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Server::dispatch(const std::string &body) {
    // With exceptions turned off, parse() returns a discarded value for bad JSON, which is
    // answered as a parse error.
    json m = json::parse(body, nullptr, false);
    if (m.is_discarded()) {
        error(nullptr, -32700, "Parse error");
        return;
    }
    if (!m.is_object()) {
        error(nullptr, -32600, "Invalid Request");
        return;
    }
    const bool hasid = m.contains("id");
    json id = hasid ? m["id"] : json();
    // Such an id cannot be echoed, so the error carries a null id instead.
    if (hasid && !id.is_number_integer() && !id.is_string() && !id.is_null()) {
        error(nullptr, -32600, "Invalid Request: bad id");
        return;
    }
    if (!m.contains("method")) return;  // a response to one of our requests
    if (!m["method"].is_string()) {
        // A message without an id is a notification and must not be answered, not even with an
        // error; the same test guards the error replies below.
        if (hasid) error(id, -32600, "Invalid Request: bad method");
        return;
    }
    const std::string method = m["method"].get<std::string>();
    // a null is taken as no params, as clients send for shutdown and exit
    const json params =
        m.contains("params") && !m["params"].is_null() ? m["params"] : json::object();
    if (!params.is_object() && !params.is_array()) {
        if (hasid) error(id, -32602, "Invalid params");
        return;
    }
    try {
        // The handlers read params with at(), value() and intof(), which throw on a missing field
        // or a wrong type. A request then gets Invalid params, a notification is dropped, and the
        // server goes on with the next message.
        handle(method, id, params, hasid);
    } catch (const std::exception &e) {  // a field of the wrong type in the params
        if (hasid) error(id, -32602, std::string("Invalid params: ") + e.what());
    }
}

// The one form in which names are compared and stored as map keys. Just the first 32 characters
// count, so two longer names that agree in them are the same name. Macro names ignore case in
// every setting; other names keep it when casesens is set. "Start" gives "START", or stays "Start"
// when case counts.
std::string Server::keyof(std::string_view name, bool macro) const {
    std::string k(name.substr(0, 32));
    if (macro || !set_.casesens)
        for (char &c : k)
            c = char(upper((unsigned char)c));
    return k;
}

bool Server::isop(std::string_view w, const std::set<std::string> *macros) const {
    std::string u;
    for (char c : w)
        u += char(upper((unsigned char)c));
    // The length is tested first, so that a word longer than a mnemonic can be is not looked up.
    if (u.size() <= size_t(ProNameLen) && get_mnemo(*pro_, u.c_str()) >= 0) return true;
    for (const Keyword &k : keywords)
        if (u == k.word) return true;
    for (const CondWord &k : condwords)
        if (u == k.word) return true;
    if (u == MacroWord || u == EndmWord) return true;
    // The macro set holds keys made by keyof(), so the word is upper-cased and cut to 32
    // characters in the same way. A null set limits the answer to the mnemonics and the fixed
    // words.
    return macros && macros->count(u.substr(0, 32));
}

// ---------------------------------------------------------------- settings and profile

void Server::settings(const json &o) {
    if (!o.is_object()) return;
    // Both shapes are accepted: the settings under a "kelm" member, or the object itself holding
    // them. A key that is absent leaves the former value in place, except for workingDirectory.
    const json &s = o.contains("kelm") && o["kelm"].is_object() ? o["kelm"] : o;
    auto str = [&](const char *k, std::string &v) {
        if (s.contains(k) && s[k].is_string()) v = s[k].get<std::string>();
    };
    std::string wd;
    str("workingDirectory", wd);
    // Worked out afresh at each call: without a workingDirectory the runs go back to the workspace
    // folder.
    set_.wd = wd.empty() ? set_.folder : absolute(set_.folder, wd);
    str("profile", set_.profile);
    if (s.contains("includePaths")) set_.includes = strings(s["includePaths"]);
    if (s.contains("defines")) {
        set_.defines.clear();
        if (s["defines"].is_object()) {
            // An object's members become NAME or NAME=VALUE: {"A": null, "B": 2, "C": "x"} gives
            // "A", "B=2" and "C=x". dump() writes numbers and booleans as their JSON text; strings
            // are taken directly, since dump() would put quotes around them.
            for (auto &[k, v] : s["defines"].items())
                set_.defines.push_back(
                    v.is_null() ? k : k + "=" + (v.is_string() ? v.get<std::string>() : v.dump()));
        } else {
            set_.defines = strings(s["defines"]);
        }
    }
    if (s.contains("mainSources")) set_.mains = strings(s["mainSources"]);
    if (s.contains("warnings")) set_.warnings = strings(s["warnings"]);
    if (s.contains("caseSensitive") && s["caseSensitive"].is_boolean())
        set_.casesens = s["caseSensitive"].get<bool>();
    if (s.contains("inlayHints")) {
        const json &h = s["inlayHints"];
        // Takes a plain true or false as well as an object with enabled and width.
        if (h.is_boolean()) set_.inlay = h.get<bool>();
        if (h.is_object()) {
            if (h.contains("enabled") && h["enabled"].is_boolean())
                set_.inlay = h["enabled"].get<bool>();
            if (h.contains("width") && h["width"].is_number_integer())
                set_.inlaywidth = std::max(8, std::min(200, h["width"].get<int>()));
        }
    }
    if (s.contains("debounce") && s["debounce"].is_number_integer())
        set_.debounce = std::max(0, std::min(5000, s["debounce"].get<int>()));
    if (set_.wd.empty()) set_.wd = here();
    // the server stands where each run stands, so that names are found as kelm finds them
    if (opt_.enterdir && ::chdir(native(set_.wd).c_str()) != 0) {
        notify("window/logMessage",
               {
                   {"type",    1                                                                },
                   {"message", "kelmls: the working directory " + set_.wd + " cannot be entered"}
        });
    }
    // Must come after the working directory is settled, because the profile's name is resolved
    // against it.
    loadprofile();
    // The texts are the same, but names, include paths and mnemonics may now read differently.
    // Raising the count makes the cached indexes out of date and has a run in progress discard its
    // result.
    edits_++;
    // Other main sources may group the files into other programs, so the programs are dropped and
    // schedule() makes new ones. During a pump they stay and are marked dirty, since runprog()
    // still needs its entry after the pump returns.
    if (!inpump_) progs_.clear();
    for (auto &[k, p] : progs_)
        p.dirty = true;
    schedule();
}

void Server::loadprofile() {
    // Finds the profile, takes its text, scans it into proscan_, keeps its lines and fills pro_,
    // from which isop() knows the mnemonics. It has to run again after each change of the profile
    // or the working directory, or lines would be read with the old operation words.
    std::string opened;
    FILE *f = nullptr;
    // names from the working directory, whatever the process's own is
    if (!set_.profile.empty()) {
        // A profile named in the settings is the only one tried. Without one, INTER.PRO in the
        // working directory comes first and openprofile() is asked second.
        f = dosopen(native(absolute(set_.wd, set_.profile)).c_str(), "r", &opened);
    } else {
        f = dosopen(native(absolute(set_.wd, "INTER.PRO")).c_str(), "r", &opened);
        if (!f) f = openprofile("INTER.PRO", &opened);
    }
    // Cleared before the result is looked at, so that a profile that cannot be opened leaves no
    // entries, lines or path of the former one.
    proscan_ = Proscan();
    prolines_.clear();
    propath_.clear();
    if (f) {
        propath_ = absolute(set_.wd, opened);
        // an open profile's text stands for the disk's, as for every other file
        std::string text;
        for (auto &[u, d] : docs_)
            if (d.path == propath_) text = d.text;
        if (text.empty()) {
            char buf[65536];
            size_t n;
            // Reads whole blocks until the limit is reached, so text can end up to one block
            // longer; the resize below cuts it, and cuts the text of an open document to the same
            // limit.
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < ProMaxBytes)
                text.append(buf, n);
        }
        std::fclose(f);
        if (text.size() > ProMaxBytes) text.resize(ProMaxBytes);
#if defined(_WIN32)
        // that C library has no stream in memory: the text goes through a scratch file
        FILE *m = scratchtext();
        if (m && (std::fwrite(text.data(), 1, text.size(), m) != text.size() ||
                  std::fseek(m, 0, SEEK_SET) != 0)) {
            std::fclose(m);
            m = nullptr;
        }
#else
        // The stream reads straight from text's buffer, so text must not change or go away before
        // the fclose below.
        FILE *m = fmemopen(text.data(), text.size(), "r");
#endif
        if (m) {
            scanpro(m, &proscan_);
            std::fclose(m);
        }
        // Lines are cut at "\n" and keep a "\r"; a text that ends with a line end adds one empty
        // line. The position in the vector is the line number minus 1, which mnemohover() and
        // publishprofile() rely on.
        size_t b = 0;
        while (b <= text.size()) {
            size_t e = text.find('\n', b);
            if (e == std::string::npos) e = text.size();
            prolines_.push_back(text.substr(b, e - b));
            b = e + 1;
        }
    }
    // Cleared even when no profile was found; the mnemonics of the former one would otherwise
    // still be taken for operation words.
    proclear(*pro_);
    if (!propath_.empty()) fillpro(proscan_, pro_.get());
    publishprofile();
}

void Server::publishprofile() {
    if (propath_.empty() || quiet_) return;
    const std::string uri = pathuri(propath_);
    json diags = json::array();
    for (size_t i = 0; i < proscan_.diags.size(); i++) {
        // The scan counts lines from 1, the protocol from 0. A number below 1 is shown on the
        // first line, and a line past the end gets an empty range.
        const int l = std::max(1, proscan_.diagline[i]) - 1;
        const std::string_view t =
            size_t(l) < prolines_.size() ? std::string_view(prolines_[l]) : "";
        diags.push_back({
            {"range",    rangeof(t, l, 0, int(t.size()))},
            {"severity",         2   },
            {"source", "kelm"},
            {"code",   "profile"     },
            {"message",     proscan_.diags[i]  }
        });
    }
    notify("textDocument/publishDiagnostics", {
                                                  {"uri",         uri  },
                                                  {"diagnostics", diags}
    });
}

// ---------------------------------------------------------------- programs

// The path of a file named by a source as kelm finds it from the working directory, or
// along the include paths; empty when not found.
std::string Server::resolve(const std::string &name) const {
    // The name is tried as written from the working directory and then under each include path in
    // order; the first hit wins. A rooted name skips the include paths.
    std::vector<std::string> tries{name};
    const bool rooted = !name.empty() && (name[0] == '/' || name[0] == '\\');
    if (!rooted)
        for (auto &d : set_.includes)
            tries.push_back(d + "/" + name);
    for (auto &t : tries) {
        const std::string a = absolute(set_.wd, t);
        // An open document counts as found even if it has not been saved to the disk yet.
        for (auto &[u, d] : docs_)
            if (d.path == a) return a;
        std::string opened;
        // The file is opened just to see whether it exists. The result is built from the name
        // dosopen reports, not from the one asked for.
        FILE *f = dosopen(native(a).c_str(), "r", &opened);
        if (f) {
            std::fclose(f);
            return absolute(set_.wd, opened);
        }
    }
    return {};
}

const Text *Server::textof(const std::string &path, std::map<std::string, Text> &cache) const {
    // The pointer leads into cache and stays good while the map lives, since adding entries does
    // not move others. Null means that the file cannot be read; this is not cached, so callers
    // must test each result.
    auto it = cache.find(path);
    if (it != cache.end()) return &it->second;
    Text t;
    t.path = path;
    bool found = false;
    for (auto &[u, d] : docs_)
        if (d.path == path) {
            // The text of an open document replaces the file's, so the index sees edits that are
            // not saved.
            t.text = d.text;
            found = true;
        }
    if (!found) {
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) return nullptr;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && t.text.size() < MaxBody)
            t.text.append(buf, n);
        std::fclose(f);
    }
    t.starts = linestarts(t.text);
    return &cache.emplace(path, std::move(t)).first->second;
}

// The files that a text's INCLUDE statements name, found.
std::vector<std::string> Server::includes(const Text &t) const {
    std::vector<std::string> v;
    auto op = [this](std::string_view w) { return isop(w, nullptr); };
    for (size_t i = 0; i < t.starts.size(); i++) {
        const std::string_view l = t.line(i);
        // A cheap test that spares scanline for lines that cannot hold the word INCLUDE.
        if (l.find_first_of("iI") == std::string_view::npos) continue;
        const Statement st = scanline(l, op);
        if (st.op < 0 || st.args < 0) continue;
        // BINCLUDE is not followed, because its file is emitted as bytes and holds no statements.
        // Conditions are not looked at either: an INCLUDE in a branch that is not assembled still
        // counts.
        if (!foldeq(std::string(l.substr(st.op, st.opend - st.op)).c_str(), "INCLUDE")) continue;
        const int e = wordend(l, st.args);
        const std::string r = resolve(std::string(l.substr(st.args, e - st.args)));
        if (!r.empty()) v.push_back(r);
    }
    return v;
}

std::vector<std::string> Server::closure(const std::vector<std::string> &mains) const {
    std::map<std::string, Text> cache;
    std::vector<std::string> out;
    std::set<std::string> seen;
    // A depth-first walk in the order of assembly. The stack is filled backwards so that the first
    // source, and later a file's first INCLUDE, is taken next: if a includes x and y, and x
    // includes z, the result is a, x, z, y. The result is limited to 1000 files.
    std::vector<std::string> todo(mains.rbegin(), mains.rend());
    while (!todo.empty() && out.size() < 1000) {
        const std::string p = todo.back();
        todo.pop_back();
        // A file reached a second time is skipped, which also ends the walk when files include
        // each other.
        if (!seen.insert(p).second) continue;
        // Listed before its text is read, so a file that cannot be read still belongs to the
        // program.
        out.push_back(p);
        const Text *t = textof(p, cache);
        if (!t) continue;
        auto inc = includes(*t);
        for (auto it = inc.rbegin(); it != inc.rend(); ++it)
            todo.push_back(*it);
    }
    return out;
}

// The sources of the program a file belongs to.
std::vector<std::string> Server::programfor(const std::string &path) const {
    // The configured main sources come first, if the file is one of them or is included by them.
    // Failing that, an .ASM file is its own program, another file belongs to the first open .ASM
    // document that includes it, and a file that none includes stands alone.
    if (!set_.mains.empty()) {
        std::vector<std::string> mains;
        for (auto &m : set_.mains)
            mains.push_back(absolute(set_.wd, m));
        const auto all = closure(mains);
        if (std::find(all.begin(), all.end(), path) != all.end()) return mains;
    }
    if (extof(path) == "ASM") return {path};
    for (auto &[u, d] : docs_) {
        if (extof(d.path) != "ASM" || d.path == path) continue;
        const auto all = closure({d.path});
        if (std::find(all.begin(), all.end(), path) != all.end()) return {d.path};
    }
    return {path};
}

std::string progkey(const std::vector<std::string> &m) {
    std::string k;
    // The line end after each path keeps the lists apart: {"a", "b"} and {"ab"} give different
    // keys.
    for (auto &s : m)
        k += s + '\n';
    return k;
}

Program &Server::progof(const std::string &path) {
    const auto mains = programfor(path);
    Program &p = progs_[progkey(mains)];
    // Empty sources mean that the entry was made by the line above. It is due at once, so the next
    // idle time runs it without a pause.
    if (p.mains.empty()) {
        p.mains = mains;
        p.due = Clock::now();
    }
    return p;
}

// A file changed: every program that holds it runs again after the pause.
void Server::touch(const std::string &path) {
    // Raised before a program is looked at, so indexes built earlier are not used for the new
    // text.
    edits_++;
    const auto due = Clock::now() + std::chrono::milliseconds(set_.debounce);
    bool any = false;
    for (auto &[k, p] : progs_) {
        if (std::find(p.files.begin(), p.files.end(), path) != p.files.end() ||
            std::find(p.mains.begin(), p.mains.end(), path) != p.mains.end()) {
            p.dirty = true;
            // Setting due again with each change pushes the run back while the user types: with a
            // pause of 20 ms and changes at 0 and 15 ms, the run is due at 35 ms.
            p.due = due;
            any = true;
        }
    }
    // A file that no program holds yet needs one, and an .ASM file can be the root of its own
    // program even when another program includes it. This is done for open documents alone.
    if (!any || extof(path) == "ASM") {
        for (auto &[u, d] : docs_)
            if (d.path == path) {
                Program &p = progof(path);
                p.dirty = true;
                p.due = due;
            }
    }
}

void Server::schedule() {
    for (auto &[u, d] : docs_) {
        // progof() makes the program if needed; several documents may lead to the same one.
        Program &p = progof(d.path);
        p.dirty = true;
    }
}

std::string Server::relname(const std::string &path) const {
    // The slash at the end keeps "/work/x" from matching the directory "/w". With "/w", the path
    // "/w/a/b.asm" becomes "a/b.asm"; a path outside the directory stays absolute.
    const std::string base = set_.wd == "/" ? "/" : set_.wd + "/";
    if (path.compare(0, base.size(), base) == 0) return path.substr(base.size());
    return path;
}

std::string Server::diagpath(const std::string &file, const Program &p) const {
    // A diagnostic without a file is shown at the program's first source. Other names are relative
    // to the working directory, as runprog() passed them, and become absolute again here.
    if (file.empty()) return p.mains.empty() ? std::string() : p.mains[0];
    return absolute(set_.wd, file);
}

// Assembles one program with the texts as they are now and publishes the result, unless something
// changed in the meantime. The command line is built from the settings again for each run, so a
// change of settings needs no other handling.
void Server::runprog(const std::string &key) {
    Program &p = progs_[key];
    kelm::Request rq;
    rq.args.push_back("-E");
    if (set_.casesens) rq.args.push_back("-C");
    if (!set_.profile.empty()) {
        rq.args.push_back("-P");
        rq.args.push_back(set_.profile);
    }
    for (auto &i : set_.includes) {
        rq.args.push_back("-I");
        rq.args.push_back(i);
    }
    for (auto &d : set_.defines) {
        rq.args.push_back("-D");
        rq.args.push_back(d);
    }
    if (!set_.warnings.empty()) {
        std::string w;
        // The warnings go into one argument, joined by commas, while include paths and defines get
        // an option of their own each.
        for (auto &c : set_.warnings)
            w += (w.empty() ? "" : ",") + c;
        rq.args.push_back("-W");
        rq.args.push_back(w);
    }
    for (auto &m : p.mains)
        rq.args.push_back(native(relname(m)));
    rq.files.folder = native(set_.wd);
    rq.files.keep = true;
    rq.detail = true;
    // The open documents go along as text, named in the same form as the sources above, so a run
    // works on the edits and not on what was last saved.
    for (auto &[u, d] : docs_)
        rq.files.memory.push_back({native(relname(d.path)), d.text});
    // Compared with edits_ after the pump. The sources are copied as well, so that the closure
    // below belongs to what was run.
    const long before = edits_;
    const auto mains = p.mains;
    kelm::Result r = kelm::assemble(rq);
    if (r.status == 7 && r.err.find("not built yet") != std::string::npos) {
        rq.detail = false;  // a library without the run's detail still reports
        r = kelm::assemble(rq);
    }
    // a change that came in while the run went on makes its result stale
    if (pump_ && !inpump_) {
        // The pump may hand over messages that reach handle() again. The flag keeps a request
        // among them from starting a nested run; it is answered from the last kept result.
        inpump_ = true;
        pump_();
        inpump_ = false;
    }
    // Looked up by key after the pump instead of using p, and the run is dropped if the program is
    // gone.
    auto it = progs_.find(key);
    if (it == progs_.end()) return;
    Program &q = it->second;
    // Renewed even when the result is about to be thrown away, because touch() needs the current
    // includes to find this program at the next change.
    q.files = closure(mains);
    // The result belongs to a text that is no longer there: its line numbers could point to the
    // wrong places. The program stays dirty and runs again when it is due.
    if (edits_ != before) {
        q.dirty = true;
        return;
    }
    q.result = std::move(r);
    // indexof() would not notice this by itself, since a run does not raise edits_.
    ixcache_.erase(key);  // the skipped branches follow the run's symbols
    q.ran = true;
    q.dirty = false;
    publish(q);
}

void Server::publish(Program &p) {
    std::map<std::string, json> by;  // path: diagnostics
    std::map<std::string, Text> cache;
    // Each file of the program starts with an empty list, so a file whose last error was corrected
    // gets a publication that clears it.
    for (auto &f : p.files)
        by[f] = json::array();
    const Index &ix = indexof(p);
    for (const kelm::Diagnostic &d : p.result.diagnostics) {
        if (d.severity == kelm::Diagnostic::Note) continue;  // its facts stand in the record before
        const std::string path = diagpath(d.file, p);
        const Text *t = textof(path, cache);
        // The assembler counts lines and columns from 1, the protocol from 0. A value below 1
        // becomes the first line or column.
        const int line = std::max(1, d.line) - 1;
        const std::string_view l = t ? t->line(line) : std::string_view();
        const int col = std::max(1, d.column) - 1;
        int e = int(l.size());
        // The mark runs from the column to the comment or the line's end, less the blanks before
        // it. For "  MOV X,1  ; c" and column 3, col is 2, the semicolon is at 11 and the end
        // moves back to 9. If nothing is left, one character is marked where the line has one.
        const size_t semi = l.find(';', size_t(col));
        if (semi != std::string_view::npos) e = int(semi);
        while (e > col && isblank_((unsigned char)l[e - 1]))
            e--;
        if (e <= col) e = std::min(int(l.size()), col + 1);
        json j = json::object();
        j["range"] = rangeof(l, line, std::min(col, int(l.size())), e);
        // The protocol's numbers: 1 is an error, 2 a warning.
        j["severity"] = d.severity == kelm::Diagnostic::Warning ? 2 : 1;
        j["source"] = "kelm";
        j["code"] = d.name.empty() ? d.text : d.name;
        j["message"] = d.text;
        if (!d.macro.empty()) {
            const std::string mk = keyof(d.macro, true);
            for (const Def &df : ix.defs)
                if (df.kind == Def::Macro && keyof(df.name, true) == mk) {
                    const Text *mt = textof(df.path, cache);
                    const int bl = df.line + d.bodyline;
                    const std::string_view ml = mt ? mt->line(bl) : std::string_view();
                    j["relatedInformation"] = json::array({
                        {{"location",
                          {{"uri", pathuri(df.path)},
                           {"range", rangeof(ml, bl, 0, int(ml.size()))}}},
                         {"message", "in expansion of macro " + d.macro + ", body line " +
                                         std::to_string(d.bodyline) + ": " + d.body}}
                    });
                    // The first definition is enough; a macro defined again later would add a
                    // second place.
                    break;
                }
        }
        by[path].push_back(std::move(j));
    }
    std::set<std::string> now;
    for (auto &[path, diags] : by) {
        const std::string uri = pathuri(path);
        now.insert(uri);
        notify("textDocument/publishDiagnostics", {
                                                      {"uri",         uri  },
                                                      {"diagnostics", diags}
        });
    }
    // Must come after the new set is complete: a URI that had diagnostics from the last run and is
    // not in it any more gets an empty list.
    for (auto &u : p.published)
        if (!now.count(u))
            notify("textDocument/publishDiagnostics",
                   {
                       {"uri",         u            },
                       {"diagnostics", json::array()}
            });
    p.published = now;
    // A publication replaces all diagnostics of its URI, so if this one covered the profile, the
    // profile's own have to be sent again.
    if (!propath_.empty() && now.count(pathuri(propath_))) publishprofile();
}

// ---------------------------------------------------------------- the index of a program

Index Server::index(const Program &p) const {
    // Reads the program's files twice: once for the macro names, then for definitions, uses and
    // skipped branches. The second reading needs the full set of names, because scanline finds the
    // operation word by asking isop, and a macro can be called in a file read before the one that
    // defines it.
    Index ix;
    std::map<std::string, Text> cache;
    // Before the first run p.files is empty and the files are worked out here.
    std::vector<std::string> files = p.files.empty() ? closure(p.mains) : p.files;
    // the macros first, for the statements that call them
    std::set<std::string> macros;
    for (auto &f : files) {
        const Text *t = textof(f, cache);
        if (!t) continue;
        for (size_t i = 0; i < t->starts.size(); i++) {
            const std::string_view l = t->line(i);
            // A macro's name has to start in the first column. The line is taken apart by hand,
            // since a reading through scanline would depend on the macro names being gathered
            // here.
            if (l.empty() || !isnamech((unsigned char)l[0])) continue;
            const int ne = wordend(l, 0);
            int j = ne;
            while (j < int(l.size()) && isblank_((unsigned char)l[j]))
                j++;
            const int we = wordend(l, j);
            if (we > j && foldeq(std::string(l.substr(j, we - j)).c_str(), MacroWord))
                macros.insert(keyof(l.substr(0, ne), true));
        }
    }
    auto op = [&](std::string_view w) { return isop(w, &macros); };
    for (auto &f : files) {
        const Text *t = textof(f, cache);
        if (!t) continue;
        std::string inmacro;  // the key of the macro whose body is being read
        // the open conditional blocks, for the branches the run skips: what the line's
        // reading can tell of a condition (a number, a symbol's value, a name defined or
        // not, a blank operand), else unknown, and nothing is shown as skipped
        struct Frame {
            // known: the reading can tell the state of this block; outer: the surrounding block is
            // assembled; taken: a branch of this block was taken already; on: the present branch
            // is assembled.
            bool known, outer, taken, on;
        };
        std::vector<Frame> conds;
        for (size_t i = 0; i < t->starts.size(); i++) {
            const std::string_view l = t->line(i);
            const Statement st = scanline(l, op);
            const std::string opw =
                st.op >= 0 ? std::string(l.substr(st.op, st.opend - st.op)) : "";
            if (!inmacro.empty()) {
                if (foldeq(opw.c_str(), EndmWord)) {
                    inmacro.clear();
                    continue;
                }
                // the highest argument marker the body uses
                for (size_t k = 0; k + 1 < l.size(); k++)
                    if (l[k] == '?' && isdec((unsigned char)l[k + 1])) {
                        // The markers run from ?1 to ?9, and ?0 stands for the tenth argument. The
                        // highest number used is kept as the macro's argument count for hover and
                        // signature help.
                        const int n = l[k + 1] == '0' ? 10 : l[k + 1] - '0';
                        ix.macroargs[inmacro] = std::max(ix.macroargs[inmacro], n);
                    }
            }
            // Conditional lines inside a macro body are left alone, as their outcome depends on
            // the arguments of a call.
            if (inmacro.empty()) {
                const std::string u = keyof(opw, true);
                bool isif = false, v = false, k = false;
                for (const CondWord &c : condwords)
                    if (u == c.word) isif = true;
                // ELSE and ENDIF have no operand to judge and are handled by themselves below.
                if (isif && u != "ELSE" && u != "ENDIF") k = condition(p, st, l, u, &v);
                const bool po = conds.empty() || conds.back().on;
                const bool pk = conds.empty() || conds.back().known;
                if (u == "IF" || u == "IFDEF" || u == "IFNDEF" || u == "IFB" || u == "IFNB") {
                    // A block inside a branch that is off is off whatever its own condition says,
                    // so it counts as known even when the condition cannot be told.
                    conds.push_back({pk && (k || !po), po, v, po && v});
                } else if (!conds.empty() && (u == "ELSEIF" || u == "ELSE")) {
                    Frame &c = conds.back();
                    if (u == "ELSE") v = true, k = true;
                    // An ELSEIF that cannot be told does no harm when an earlier branch was taken
                    // or the outer block is off, since it is skipped either way. Once a block is
                    // unknown it stays so up to its ENDIF.
                    c.known = c.known && (k || c.taken || !c.outer);
                    // taken is still the state before this branch here, so the order of the two
                    // lines matters. For IF 0, ELSEIF 1, ELSE the values of on are false, true,
                    // false: at ELSE taken is already true.
                    c.on = c.outer && !c.taken && v;
                    c.taken = c.taken || v;
                } else if (!conds.empty() && u == "ENDIF") {
                    conds.pop_back();
                } else if (!conds.empty() && conds.back().known && !conds.back().on) {
                    auto &sk = ix.skipped[f];
                    // A line that follows directly on the last range lengthens it; otherwise a new
                    // range begins.
                    if (!sk.empty() && sk.back().second == int(i))
                        sk.back().second++;
                    else
                        sk.push_back({int(i), int(i) + 1});
                    // Names in a branch known to be skipped are not indexed, neither as
                    // definitions nor as uses.
                    continue;
                }
            }
            if (st.label >= 0) {
                const std::string name(l.substr(st.label, st.labelend - st.label));
                Def::Kind k = st.colons == 2 ? Def::Entry : Def::Label;
                bool def = st.colons > 0;
                // Without a colon the name is a definition only in front of EQU, SET or MACRO.
                if (!def) {
                    if (foldeq(opw.c_str(), "EQU")) k = Def::Equ, def = true;
                    if (foldeq(opw.c_str(), "SET")) k = Def::Set, def = true;
                    if (foldeq(opw.c_str(), MacroWord) && st.label == 0) {
                        k = Def::Macro, def = true;
                        inmacro = keyof(name, true);
                        // Makes an entry of 0, so a macro whose body uses no arguments is recorded
                        // too. From the next line on, the body is being read, until ENDM.
                        ix.macroargs[inmacro];
                    }
                }
                if (def && validname(name)) {
                    ix.defs.push_back({k, name, f, int(i), st.label, st.labelend});
                    // The defining place is listed among the uses as well, which is what lets a
                    // rename change it along with the others.
                    ix.uses[keyof(name, k == Def::Macro)].push_back(
                        {f, int(i), st.label, st.labelend, true});
                }
            }
            // A call is filed under the macro key, which ignores case. Names in the operands are
            // filed below under the plain key, which keeps case when casesens is set.
            if (st.op >= 0 && macros.count(keyof(opw, true)) && !foldeq(opw.c_str(), MacroWord))
                ix.uses[keyof(opw, true)].push_back({f, int(i), st.op, st.opend, false});
            for (const Token &tk : st.toks)
                if (tk.kind == Tk::Name)
                    ix.uses[keyof(l.substr(tk.at, tk.end - tk.at), false)].push_back(
                        {f, int(i), tk.at, tk.end, false});
        }
    }
    return ix;
}

// What a conditional line's operand says, when its reading can tell: *v the branch is
// taken; false when the reading cannot tell.
bool Server::condition(const Program &p, const Statement &st, std::string_view l,
                       const std::string &u, bool *v) const {
    // A blank operand makes IFB true and IFNB false. This needs no symbols, so it can be told
    // before the first run.
    if (u == "IFB" || u == "IFNB") {
        *v = (st.args < 0) == (u == "IFB");
        return true;
    }
    // A condition of several tokens, such as N+1, is not worked out and leaves the branch unknown.
    if (st.toks.size() != 1) return false;
    const Token &t = st.toks[0];
    const std::string_view w = l.substr(t.at, t.end - t.at);
    if (u == "IFDEF" || u == "IFNDEF") {
        if (t.kind != Tk::Name || !p.ran) return false;
        bool def = false;
        // For IFDEF the branch is on when the name is found, for IFNDEF when it is not; comparing
        // the two truth values below covers both.
        for (const kelm::Symbol &s : p.result.symbols)
            if (keyof(s.name, false) == keyof(w, false)) def = true;
        *v = def == (u == "IFDEF");
        return true;
    }
    int32_t n = 0;
    if (t.kind == Tk::Number) {
        bool bad;
        // The literal has to fill the whole token and be well formed, or its value says nothing
        // about the condition.
        if (literal(w, &n, &bad) != int(w.size()) || bad) return false;
    } else if (t.kind == Tk::Name && p.ran) {
        bool found = false;
        // A SET name is left out because its value can change from line to line, and the run's
        // symbol need not hold the value it had at this condition.
        for (const kelm::Symbol &s : p.result.symbols)
            if (keyof(s.name, false) == keyof(w, false) && s.kind != kelm::Symbol::Set) {
                n = s.value;
                found = true;
            }
        if (!found) return false;
    } else {
        return false;
    }
    *v = n != 0;
    return true;
}

const Index &Server::indexof(const Program &p) {
    // The reference leads into ixcache_ and stays good until the index is built again or runprog()
    // erases the entry, so callers use it within one request. Building is costly, as it reads and
    // scans the program's files; between edits the stored index serves all requests.
    auto &c = ixcache_[progkey(p.mains)];
    if (c.first != edits_ + 1) {
        c.second = index(p);
        c.first = edits_ + 1;
    }
    return c.second;
}

// ---------------------------------------------------------------- requests

const Doc *Server::docof(const json &params) const {
    // Null for a malformed parameter as well as for a document that is not open. The pointer leads
    // into docs_, and closing the document makes it dangle.
    if (!params.is_object() || !params.contains("textDocument")) return nullptr;
    const json &td = params["textDocument"];
    if (!td.is_object() || !td.contains("uri") || !td["uri"].is_string()) return nullptr;
    auto it = docs_.find(td["uri"].get<std::string>());
    return it == docs_.end() ? nullptr : &it->second;
}

std::string Server::wordat(const Doc &d, int line, int col, int *b, int *e) const {
    const std::string_view l = d.line(size_t(line));
    int i = std::min(col, int(l.size()));
    if (i == int(l.size()) || !isnamech((unsigned char)l[i])) {
        // A cursor directly behind a word belongs to that word: in "MOV ABC,1" column 7 is the
        // comma, so i steps back to 6 and the word found is ABC, from 4 to 7. With no name
        // character on either side the result is empty and b and e are not set.
        if (i > 0 && isnamech((unsigned char)l[i - 1]))
            i--;
        else
            return {};
    }
    int s = i, t = i;
    while (s > 0 && isnamech((unsigned char)l[s - 1]))
        s--;
    while (t < int(l.size()) &&
           (isnamech((unsigned char)l[t]) || (isdec((unsigned char)l[s]) && l[t] == '.')))
        t++;
    *b = s;
    *e = t;
    return std::string(l.substr(s, t - s));
}

std::string opwords(const Profile &p, int i, std::vector<std::string> *each) {
    std::string o;
    int n = 0;
    // walkops calls back once for each operand. The text for all of them is returned joined by
    // commas, empty for none, and each (if given) receives them one by one, which signature()
    // needs for its parameters.
    walkops(prodescr(p.data[i], p.form[i]), [&](const Operand &op) {
        std::string w = op.kind == OpKind::Byte   ? "byte"
                        : op.kind == OpKind::Word ? "word"
                        : op.kind == OpKind::Long ? "long"
                                                  : "none";
        // An operand is marked when the instruction's length leaves room for fewer bytes than its
        // type has, as in "word (cut to 1 byte)".
        if (op.bytes < op.full)
            w += " (cut to " + std::to_string(op.bytes) + (op.bytes == 1 ? " byte)" : " bytes)");
        if (each) each->push_back(w);
        o += (n++ ? ", " : "") + w;
    });
    return o;
}

std::string hex(uint32_t v, int w = 0) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", w, v);
    std::string s = b;
    // A number has to start with a digit to be read as one, so a 0 goes in front of a letter: 255
    // gives "0FFH", while 18 with width 2 gives "12H".
    return (isdec((unsigned char)s[0]) ? s : "0" + s) + "H";
}

std::string Server::mnemohover(int i) const {
    const Profile &p = *pro_;
    // The low 7 bits of data are the instruction's length in bytes; the top bit, tested further
    // down, marks word operands as relative.
    const int len = p.data[i] & 0x7F;
    std::string s = "**" + std::string(p.mnemo[i]) + "**: opcode " + hex(uint8_t(p.code[i]), 2) +
                    ", " + std::to_string(len) + (len == 1 ? " byte" : " bytes");
    const std::string ops = opwords(p, i, nullptr);
    s += ops.empty() ? "; no operand" : "; operands: " + ops;
    if (p.data[i] & 0x80) s += "; word operands relative to the location counter";
    // Looks for the loaded profile entry of this mnemonic and adds the comment from its line,
    // stripped of blanks. Entry lines count from 1 and prolines_ from 0. The search ends at the
    // first such entry, with or without a comment.
    for (const Proent &e : proscan_.ents)
        if (e.loaded && e.mnemo == p.mnemo[i] && size_t(e.line - 1) < prolines_.size()) {
            const std::string &pl = prolines_[size_t(e.line - 1)];
            const size_t c = pl.find(';');
            if (c != std::string::npos) {
                std::string cm = pl.substr(c + 1);
                while (!cm.empty() && (cm.back() == '\r' || cm.back() == ' '))
                    cm.pop_back();
                while (!cm.empty() && cm[0] == ' ')
                    cm.erase(0, 1);
                if (!cm.empty()) s += "\n\n" + cm;
            }
            break;
        }
    return s;
}

const char *describe(const std::string &u) {
    // u must be in upper case, as keyof(word, true) gives it. Null means that the word is not in
    // the table, and hover then goes on to its other answers.
    static const std::pair<const char *, const char *> words[] = {
        {"DB",         "DB list: a byte for each element; a string gives its characters"              },
        {"DW",         "DW list: a 16-bit word for each element, low byte first"                      },
        {"DL",         "DL list: a 32-bit long for each element, low byte first"                      },
        {"DF",         "DF list: 4 bytes for each element, as DL (for the R real literals)"           },
        {"DS",         "DS count: reserves count zero bytes"                                          },
        {"SET",        "name SET expression: defines a variable, which may be set again"              },
        {"EQU",        "name EQU expression: defines a constant"                                      },
        {"END",        "END [start]: ends the file; the last relocatable operand is the start address"},
        {"INCLUDE",    "INCLUDE file: assembles the file's statements here"                           },
        {"BINCLUDE",   "BINCLUDE file: emits the file's bytes as they are"                            },
        {"$DATE_TIME", "$DATE_TIME: emits the date and time of the run, 24 characters, then 0"        },
        {"$LINE",      "$LINE: emits this line's number in decimal, then 0"                           },
        {"$MODULE",    "$MODULE: emits the source file's name, then 0"                                },
        {"MACRO",      "name MACRO: starts a macro definition, ended by ENDM"                         },
        {"ENDM",       "ENDM: ends a macro definition or expansion"                                   },
        {"IF",
         "IF expression: assembles the lines up to ELSEIF, ELSE or ENDIF when the value is not 0"     },
        {"ELSEIF",
         "ELSEIF expression: the next branch of an IF block, taken when no branch before it was"      },
        {"ELSE",       "ELSE: the branch of an IF block taken when no branch before it was"           },
        {"ENDIF",      "ENDIF: ends a conditional block"                                              },
        {"IFDEF",
         "IFDEF name: assembles the block when the name is defined on a line before this one"         },
        {"IFNDEF",
         "IFNDEF name: assembles the block when the name is not defined before this line"             },
        {"IFB",
         "IFB text: assembles the block when the operand is blank (a macro argument left out)"        },
        {"IFNB",       "IFNB text: assembles the block when the operand is not blank"                 },
    };
    for (auto &[w, t] : words)
        if (u == w) return t;
    return nullptr;
}

std::string kindname(kelm::Symbol::Kind k) {
    switch (k) {
    case kelm::Symbol::Label: return "label";
    case kelm::Symbol::Entry: return "entry point";
    case kelm::Symbol::Equ: return "EQU";
    case kelm::Symbol::Set: return "SET";
    case kelm::Symbol::External: return "external";
    }
    return "";
}

std::string defkindname(Def::Kind k) {
    switch (k) {
    case Def::Label: return "label";
    case Def::Entry: return "entry point";
    case Def::Equ: return "EQU";
    case Def::Set: return "SET";
    case Def::Macro: return "macro";
    }
    return "";
}

std::string binary(uint32_t v) {
    std::string s;
    // Runs at least once, so 0 gives "0B". The lowest bit comes out first and each further one is
    // put in front: 5 gives "101B".
    do {
        s.insert(s.begin(), char('0' + (v & 1)));
        v >>= 1;
    } while (v);
    return s + "B";
}

json Server::hover(const Doc &d, int line, int ch) {
    // The possible answers are tried in a fixed order, and the first that fits is returned:
    // profile entry, number, mnemonic, directive, macro, symbol of the last run, definition in the
    // text. A null result tells the client that there is nothing to show.
    const std::string_view l = d.line(size_t(line));
    const int col = tobyte(l, ch);
    // the profile's own lines: the entry's fields
    if (d.path == propath_) {
        for (const Proent &e : proscan_.ents)
            if (e.line == line + 1) {
                std::string s =
                    "**" + e.mnemo + "**: opcode " + hex(uint8_t(e.code), 2) +
                    " (the low byte is emitted), length " + std::to_string(e.data & 0x7F) +
                    " bytes" +
                    ((e.data & 0x80) ? ", word operands relative to the location counter" : "");
                // The operand list is read from the loaded table, so it is given just for entries
                // that the loader kept.
                int i = get_mnemo(*pro_, e.mnemo.c_str());
                if (i >= 0 && e.loaded)
                    s += "; operands: " + (opwords(*pro_, i, nullptr).empty()
                                               ? std::string("none")
                                               : opwords(*pro_, i, nullptr));
                s += e.loaded ? "" : "\n\nThe loader does not keep this entry.";
                return {
                    {"contents", {{"kind", "markdown"}, {"value", s}}}
                };
            }
        return nullptr;
    }
    // a string or character constant under the cursor is a literal too
    int b, e;
    std::string w = wordat(d, line, col, &b, &e);
    if (w.empty() && col < int(l.size()) && (l[col] == '\'' || l[col] == '"')) {
        b = col;
        // A character constant is at most a quote, one character and a quote, so 3 bytes are
        // enough for literal(); how much of them counts is decided by the length it returns.
        e = std::min(int(l.size()), col + 3);
        w = std::string(l.substr(b, e - b));
    }
    if (w.empty()) return nullptr;
    // a comment's words are no names
    const int semi = scanline(l, [this](std::string_view x) { return isop(x, nullptr); }).comment;
    // Stops a word in a comment from being explained as a mnemonic or symbol of the same name.
    if (semi >= 0 && b > semi) return nullptr;
    auto answer = [&](const std::string &md) {
        return json{
            {"contents", {{"kind", "markdown"}, {"value", md}}},
            { "range", rangeof(l, line, b, e)}
        };
    };
    const std::string u = keyof(w, true);
    // a number literal
    if (isdec((unsigned char)w[0]) || w[0] == '\'' || w[0] == '"') {
        int32_t v;
        bool bad;
        const int n = literal(w, &v, &bad);
        if (n <= 0) return nullptr;
        const uint32_t x = uint32_t(v);
        // The word can be longer than the literal, so just the n characters read are shown. The
        // decimal value is signed while hex and binary show the 32 bits: -1 appears as -1 and
        // 0FFFFFFFFH.
        std::string s = "`" + w.substr(0, size_t(n)) + "` = " + std::to_string(v) + " = " + hex(x) +
                        " = " + binary(x);
        if (bad) s += "\n\nkelm reports it as a Bad Number";
        return answer(s);
    }
    // the operation word: a mnemonic wins over everything else, then a directive
    {
        // A first reading without macro names answers for mnemonics and directives before the
        // index has to be built.
        const Statement st = scanline(l, [this](std::string_view x) { return isop(x, nullptr); });
        if (b == st.op) {
            const int mi = u.size() <= size_t(ProNameLen) ? get_mnemo(*pro_, u.c_str()) : -1;
            if (mi >= 0) return answer(mnemohover(mi));
            if (const char *t = describe(u)) return answer(t);
        }
    }
    Program &p = progof(d.path);
    const Index &ix = indexof(p);
    // The second reading also takes the program's macros for operation words, so a macro call is
    // recognised where it stands.
    auto op = [&](std::string_view ww) {
        if (isop(ww, nullptr)) return true;
        for (const Def &df : ix.defs)
            if (df.kind == Def::Macro && keyof(df.name, true) == keyof(ww, true)) return true;
        return false;
    };
    const Statement st = scanline(l, op);
    if (b == st.op) {
        const int mi = u.size() <= size_t(ProNameLen) ? get_mnemo(*pro_, u.c_str()) : -1;
        if (mi >= 0) return answer(mnemohover(mi));
    }
    if (b == st.op || (st.op < 0 && b == st.label)) {
        if (const char *t = describe(u)) return answer(t);
    }
    // a macro
    for (const Def &df : ix.defs)
        if (df.kind == Def::Macro && keyof(df.name, true) == u && (b == st.op || b == st.label)) {
            const int n = ix.macroargs.count(u) ? ix.macroargs.at(u) : 0;
            return answer("macro **" + df.name + "**, defined at " + relname(df.path) + ":" +
                          std::to_string(df.line + 1) + "; its body uses " + std::to_string(n) +
                          (n == 1 ? " argument" : " arguments"));
        }
    // a symbol of the last run
    const std::string k = keyof(w, false);
    // A symbol of the run comes before a definition in the text, since it has a value to show. The
    // text serves as a fallback for a name the run did not report.
    for (const kelm::Symbol &s : p.result.symbols)
        if (keyof(s.name, false) == k) {
            std::string t = "**" + s.name + "**: " + hex(uint32_t(s.value)) + " = " +
                            std::to_string(s.value) + "; " + kindname(s.kind) + ", " +
                            (s.relocatable ? "relocatable" : "absolute");
            if (!s.file.empty()) t += "; defined at " + s.file + ":" + std::to_string(s.line);
            return answer(t);
        }
    for (const Def &df : ix.defs)
        if (df.kind != Def::Macro && keyof(df.name, false) == k)
            return answer("**" + df.name + "**: " + defkindname(df.kind) + ", defined at " +
                          relname(df.path) + ":" + std::to_string(df.line + 1));
    const int mi = u.size() <= size_t(ProNameLen) ? get_mnemo(*pro_, u.c_str()) : -1;
    if (mi >= 0 && b == st.op) return answer(mnemohover(mi));
    return nullptr;
}

json Server::definition(const Doc &d, int line, int ch) {
    const std::string_view l = d.line(size_t(line));
    const int col = tobyte(l, ch);
    Program &p = progof(d.path);
    // the file an INCLUDE or BINCLUDE names
    const Statement st = scanline(l, [&](std::string_view w) { return isop(w, nullptr); });
    // Applies with the cursor anywhere from the operand's start on. The answer points to the start
    // of the file, as an INCLUDE names no line in it.
    if (st.op >= 0 && st.args >= 0 && col >= st.args) {
        const std::string opw(l.substr(st.op, st.opend - st.op));
        if (foldeq(opw.c_str(), "INCLUDE") || foldeq(opw.c_str(), "BINCLUDE")) {
            const int e = wordend(l, st.args);
            const std::string r = resolve(std::string(l.substr(st.args, e - st.args)));
            if (r.empty()) return nullptr;
            return json{
                {"uri",   pathuri(r)                                },
                {"range", {{"start", pos(0, 0)}, {"end", pos(0, 0)}}}
            };
        }
    }
    int b, e;
    const std::string w = wordat(d, line, col, &b, &e);
    if (w.empty() || isdec((unsigned char)w[0])) return nullptr;
    const Index &ix = indexof(p);
    std::map<std::string, Text> cache;
    // The first round looks for a macro, the second for a label, EQU or SET name, each with its
    // own form of the key. For a name defined several times the first definition in the order of
    // the files is returned.
    for (int macro = 1; macro >= 0; macro--)
        for (const Def &df : ix.defs)
            if ((df.kind == Def::Macro) == bool(macro) &&
                keyof(df.name, macro) == keyof(w, macro)) {
                const Text *t = textof(df.path, cache);
                const std::string_view dl = t ? t->line(size_t(df.line)) : std::string_view();
                return json{
                    {"uri",  pathuri(df.path)},
                    { "range", rangeof(dl, df.line, df.at, df.end)}
                };
            }
    return nullptr;
}

json Server::references(const Doc &d, int line, int ch, bool decl, bool highlight) {
    const std::string_view l = d.line(size_t(line));
    int b, e;
    const std::string w = wordat(d, line, tobyte(l, ch), &b, &e);
    if (w.empty() || isdec((unsigned char)w[0])) return json::array();
    Program &p = progof(d.path);
    const Index &ix = indexof(p);
    // Macro calls and plain names are filed under different keys, so it must be known first which
    // of the two the word is.
    bool macro = false;
    for (const Def &df : ix.defs)
        if (df.kind == Def::Macro && keyof(df.name, true) == keyof(w, true)) macro = true;
    json out = json::array();
    auto it = ix.uses.find(keyof(w, macro));
    if (it == ix.uses.end()) return out;
    std::map<std::string, Text> cache;
    for (const Use &u : it->second) {
        // Highlighting covers the current document alone and includes the definition; a reference
        // search covers the whole program and includes the definition when the client asked for
        // it.
        if (highlight && u.path != d.path) continue;
        if (!decl && u.def && !highlight) continue;
        const Text *t = textof(u.path, cache);
        const std::string_view ul = t ? t->line(size_t(u.line)) : std::string_view();
        if (highlight)
            out.push_back({
                {"range", rangeof(ul, u.line, u.at, u.end)},
                {"kind",   u.def ? 3 : 2      }
            });
        else
            out.push_back({
                {"uri", pathuri(u.path)},
                { "range", rangeof(ul, u.line, u.at, u.end)}
            });
    }
    return out;
}

// The numbers are the protocol's SymbolKind values.
int symkind(Def::Kind k) {
    switch (k) {
    case Def::Label: return 12;  // Function
    case Def::Entry: return 24;  // Event: a label the object file names
    case Def::Equ: return 14;    // Constant
    case Def::Set: return 13;    // Variable
    case Def::Macro: return 6;   // Method
    }
    return 13;
}

json Server::docsymbols(const Doc &d) {
    Program &p = progof(d.path);
    const Index &ix = indexof(p);
    json out = json::array();
    for (const Def &df : ix.defs) {
        if (df.path != d.path) continue;
        const std::string_view l = d.line(size_t(df.line));
        const json r = rangeof(l, df.line, df.at, df.end);
        // range spans the whole line and selectionRange the name in it; the protocol requires the
        // second to lie inside the first.
        out.push_back({
            {"name",   df.name             },
            {"detail", defkindname(df.kind)},
            {"kind",   symkind(df.kind)    },
            {"range",  rangeof(l,            df.line, 0, int(l.size()))},
            {"selectionRange",       r            }
        });
    }
    return out;
}

json Server::wssymbols(const std::string &q) {
    json out = json::array();
    std::set<std::string> seen;
    // Both sides are upper-cased, so the search ignores case in every setting. It matches anywhere
    // in a name, and an empty query matches every name.
    const std::string uq = keyof(q, true);
    std::map<std::string, Text> cache;
    for (auto &[u, d] : docs_) {
        Program &p = progof(d.path);
        const std::string key = progkey(p.mains);
        // Several open documents can belong to one program, whose definitions are listed once.
        if (!seen.insert(key).second) continue;
        const Index &ix = indexof(p);
        for (const Def &df : ix.defs) {
            if (keyof(df.name, true).find(uq) == std::string::npos) continue;
            const Text *t = textof(df.path, cache);
            const std::string_view l = t ? t->line(size_t(df.line)) : std::string_view();
            out.push_back({
                {"name",     df.name                                                       },
                {"kind",     symkind(df.kind)                                              },
                {"location",
                 {{"uri", pathuri(df.path)}, {"range", rangeof(l, df.line, df.at, df.end)}}}
            });
            // Keeps the answer to a short query in a large workspace within bounds.
            if (out.size() >= 2000) return out;
        }
    }
    return out;
}

json Server::folding(const Doc &d) {
    json out = json::array();
    // Folding needs the document's text alone, so macro names are not looked up and no index is
    // built.
    auto op = [&](std::string_view w) { return isop(w, nullptr); };
    int macro = -1;
    std::vector<int> conds;
    for (size_t i = 0; i < d.starts.size(); i++) {
        const std::string_view l = d.line(i);
        const Statement st = scanline(l, op);
        if (st.op < 0) continue;
        const std::string u = keyof(l.substr(st.op, st.opend - st.op), true);
        if (macro < 0 && u == MacroWord && st.label == 0) {
            // While a macro is open nothing but its ENDM is looked at, so conditional blocks
            // inside a body get no range of their own.
            macro = int(i);
        } else if (macro >= 0) {
            if (u == EndmWord) {
                if (int(i) > macro)
                    out.push_back({
                        {"startLine", macro },
                        {"endLine",   int(i)}
                    });
                macro = -1;
            }
        } else if (u == "IF" || u == "IFDEF" || u == "IFNDEF" || u == "IFB" || u == "IFNB") {
            conds.push_back(int(i));
        } else if (u == "ENDIF" && !conds.empty()) {
            // The stack pairs an ENDIF with the nearest open IF. ELSE and ELSEIF do not split the
            // range, and a block without its ENDIF gives none.
            out.push_back({
                {"startLine", conds.back()},
                {"endLine",   int(i)      }
            });
            conds.pop_back();
        }
    }
    return out;
}

json Server::completion(const Doc &d, int line, int ch) {
    const std::string_view l = d.line(size_t(line));
    const int col = tobyte(l, ch);
    json items = json::array();
    Program &p = progof(d.path);
    const Index &ix = indexof(p);
    std::set<std::string> macros;
    for (const Def &df : ix.defs)
        if (df.kind == Def::Macro) macros.insert(keyof(df.name, true));
    // Just the text in front of the cursor is read, so what already stands behind it does not
    // influence what is offered.
    const Statement st =
        scanline(l.substr(0, size_t(col)), [&](std::string_view w) { return isop(w, &macros); });
    const std::string opw = st.op >= 0 ? keyof(l.substr(st.op, st.opend - st.op), true) : "";
    // Operation words are offered while there is none yet, or while the cursor stands at the end
    // of one with no operand begun. Otherwise symbols are offered.
    const bool inop = st.op < 0 || (col <= st.opend && st.args < 0 &&
                                    (col == st.opend || st.opend == int(l.size())));
    if (st.op >= 0 && col > st.opend && (opw == "INCLUDE" || opw == "BINCLUDE")) {
        std::vector<std::string> dirs{set_.wd};
        for (auto &i : set_.includes)
            dirs.push_back(absolute(set_.wd, i));
        // A set, so a name found in several directories is offered once and the list is sorted.
        std::set<std::string> names;
        for (auto &dir : dirs) {
            DIR *dp = opendir(native(dir).c_str());
            if (!dp) continue;
            while (dirent *de = readdir(dp)) {
                const std::string n = de->d_name;
                // Leaves out hidden files and, through isfile(), directories.
                if (n[0] == '.' || !isfile(dir + "/" + n)) continue;
                const std::string x = extof(n);
                // For INCLUDE the choice is limited to .INC and .ASM files in either case;
                // BINCLUDE takes whatever bytes there are, so its files are not filtered.
                if (opw == "INCLUDE" && x != "INC" && x != "ASM") continue;
                names.insert(n);
                if (names.size() > 500) break;
            }
            closedir(dp);
        }
        for (auto &n : names)
            items.push_back({
                {"label", n },
                {"kind",  17}
            });
        return {
            {"isIncomplete", false},
            {"items",        items}
        };
    }
    if (inop) {
        // nb_mnemo is used as the highest index, so the loop includes it; slots with an empty name
        // are passed over.
        for (int i = 0; i <= pro_->nb_mnemo; i++)
            if (pro_->mnemo[i][0])
                items.push_back({
                    {"label",  pro_->mnemo[i]                        },
                    {"kind",   14                                    },
                    {"detail", "opcode " + hex(uint8_t(pro_->code[i]), 2) + ", " +
                                   std::to_string(pro_->data[i] & 0x7F) + " bytes"},
                    {"documentation",        {{"kind", "markdown"}, {"value", mnemohover(i)}}                               }
                });
        for (const Keyword &k : keywords)
            items.push_back({
                {"label",  k.word          },
                {"kind",   14              },
                {"detail", describe(k.word)}
            });
        for (const CondWord &k : condwords)
            items.push_back({
                {"label",  k.word          },
                {"kind",   14              },
                {"detail", describe(k.word)}
            });
        for (const char *w : {MacroWord, EndmWord})
            items.push_back({
                {"label",  w          },
                {"kind",   14         },
                {"detail", describe(w)}
            });
        for (const Def &df : ix.defs)
            if (df.kind == Def::Macro)
                items.push_back({
                    {"label",  df.name},
                    {"kind",   15     },
                    {"detail", "macro"}
                });
        return {
            {"isIncomplete", false},
            {"items",        items}
        };
    }
    std::set<std::string> seen;
    // The symbols of the run come first, with their values. The definitions from the text follow
    // for names not seen yet, which keeps completion useful when the last run gave no symbols.
    for (const kelm::Symbol &s : p.result.symbols)
        if (seen.insert(keyof(s.name, false)).second)
            items.push_back({
                {"label",  s.name                                         },
                {"kind",   s.kind == kelm::Symbol::Equ ? 21 : 6           },
                {"detail", kindname(s.kind) + " " + hex(uint32_t(s.value))}
            });
    for (const Def &df : ix.defs)
        if (df.kind != Def::Macro && seen.insert(keyof(df.name, false)).second)
            items.push_back({
                {"label",  df.name                     },
                {"kind",   df.kind == Def::Equ ? 21 : 6},
                {"detail", defkindname(df.kind)        }
            });
    return {
        {"isIncomplete", false},
        {"items",        items}
    };
}

json Server::signature(const Doc &d, int line, int ch) {
    const std::string_view l = d.line(size_t(line));
    const int col = tobyte(l, ch);
    Program &p = progof(d.path);
    const Index &ix = indexof(p);
    std::set<std::string> macros;
    for (const Def &df : ix.defs)
        if (df.kind == Def::Macro) macros.insert(keyof(df.name, true));
    const Statement st = scanline(l, [&](std::string_view w) { return isop(w, &macros); });
    // No help while the cursor is still within or directly behind the operation word.
    if (st.op < 0 || col <= st.opend) return nullptr;
    int active = 0;
    char q = 0;
    for (int i = st.opend; i < col && i < int(l.size()); i++) {
        // Commas inside a quoted string do not separate operands: in M 'a,b',x the cursor at x
        // gives 1, not 2. A doubled quote closes the string and opens it again, so it needs no
        // special case. A semicolon outside quotes means that the cursor is in the comment.
        if (q) {
            if (l[i] == q) q = 0;
        } else if (l[i] == '\'' || l[i] == '"') {
            q = l[i];
        } else if (l[i] == ',') {
            active++;
        } else if (l[i] == ';') {
            return nullptr;
        }
    }
    const std::string u = keyof(l.substr(st.op, st.opend - st.op), true);
    std::vector<std::string> params;
    std::string label, doc;
    const int mi = u.size() <= size_t(ProNameLen) ? get_mnemo(*pro_, u.c_str()) : -1;
    if (mi >= 0) {
        opwords(*pro_, mi, &params);
        doc = mnemohover(mi);
    } else if (macros.count(u)) {
        const int n = ix.macroargs.count(u) ? ix.macroargs.at(u) : 0;
        for (int i = 1; i <= n; i++)
            params.push_back("?" + std::to_string(i % 10));
        doc = "macro";
    } else {
        return nullptr;
    }
    label = u;
    json ps = json::array();
    for (size_t i = 0; i < params.size(); i++) {
        // The protocol lets a parameter be given by its start and end in the label. With the label
        // "CALL" of length 4, the first parameter starts at 5 behind the blank, and "word" gives 5
        // to 9; the next one starts 2 further on, behind the comma and the blank.
        const int at = int(label.size()) + (i ? 2 : 1);
        label += (i ? ", " : " ") + params[i];
        ps.push_back({
            {"label", json::array({at, at + int(params[i].size())})}
        });
    }
    json sig = json::object();
    sig["label"] = label;
    sig["documentation"] = {
        {"kind",  "markdown"},
        {"value", doc       }
    };
    sig["parameters"] = ps;
    json out = json::object();
    out["signatures"] = json::array({sig});
    out["activeSignature"] = 0;
    // Held to the last parameter when more commas are typed than there are operands, and 0 when
    // there are none.
    out["activeParameter"] = std::min(active, std::max(0, int(params.size()) - 1));
    return out;
}

// The legend of the semantic tokens.
const char *const toktypes[] = {"function", "keyword", "macro",   "variable",
                                "number",   "string",  "comment", "operator"};
// The values are positions in toktypes, so the two lists must be changed together.
enum { TLabel, TMnemonic, TMacro, TVariable, TNumber, TString, TComment, TOperator };
const char *const tokmods[] = {"declaration", "readonly", "defaultLibrary", "static"};
// Each value is the bit at the name's position in tokmods: readonly is at 1, so its bit is 2. The
// bits can be combined, as for an EQU name, which is a declaration and readonly.
enum { MDecl = 1, MReadonly = 2, MDirective = 4, MEntry = 8 };

json Server::semtokens(const Doc &d) {
    Program &p = progof(d.path);
    const Index &ix = indexof(p);
    std::set<std::string> macros;
    std::map<std::string, Def::Kind> kinds;
    for (const Def &df : ix.defs) {
        if (df.kind == Def::Macro)
            macros.insert(keyof(df.name, true));
        else
            kinds.emplace(keyof(df.name, false), df.kind);
    }
    std::map<std::string, kelm::Symbol::Kind> symk;
    for (const kelm::Symbol &s : p.result.symbols)
        symk.emplace(keyof(s.name, false), s.kind);
    std::vector<int> data;
    int pl = 0, pc = 0;
    auto put = [&](int line, std::string_view l, int b, int e, int type, int mods) {
        if (e <= b) return;
        const int c = tochar(l, b), len = tochar(l, e) - c;
        data.insert(data.end(), {line - pl, line == pl ? c - pc : c, len, type, mods});
        pl = line;
        pc = c;
    };
    auto op = [&](std::string_view w) { return isop(w, &macros); };
    const auto sk = ix.skipped.find(d.path);
    for (size_t i = 0; i < d.starts.size(); i++) {
        const std::string_view l = d.line(i);
        bool skip = false;
        if (sk != ix.skipped.end())
            for (auto &[a, z] : sk->second)
                if (int(i) >= a && int(i) < z) skip = true;
        if (skip) {
            // A line in a skipped branch is shown as one single comment, and its words get no
            // tokens of their own.
            put(int(i), l, 0, int(l.size()), TComment, 0);
            continue;
        }
        const Statement st = scanline(l, op);
        if (st.label >= 0) {
            const std::string name(l.substr(st.label, st.labelend - st.label));
            const std::string opw =
                st.op >= 0 ? keyof(l.substr(st.op, st.opend - st.op), true) : "";
            if (st.colons)
                put(int(i), l, st.label, st.labelend, TLabel,
                    MDecl | (st.colons == 2 ? MEntry : 0));
            else if (opw == "EQU")
                put(int(i), l, st.label, st.labelend, TVariable, MDecl | MReadonly);
            else if (opw == "SET")
                put(int(i), l, st.label, st.labelend, TVariable, MDecl);
            else if (opw == MacroWord)
                put(int(i), l, st.label, st.labelend, TMacro, MDecl);
        }
        if (st.op >= 0) {
            const std::string u = keyof(l.substr(st.op, st.opend - st.op), true);
            // The same precedence as in isop(): a macro with a mnemonic's name is shown as the
            // mnemonic.
            if (u.size() <= size_t(ProNameLen) && get_mnemo(*pro_, u.c_str()) >= 0)
                put(int(i), l, st.op, st.opend, TMnemonic, 0);
            else if (macros.count(u))
                put(int(i), l, st.op, st.opend, TMacro, 0);
            else if (isop(u, nullptr))
                put(int(i), l, st.op, st.opend, TMnemonic, MDirective);
        }
        for (const Token &t : st.toks) {
            switch (t.kind) {
            case Tk::Number: put(int(i), l, t.at, t.end, TNumber, 0); break;
            case Tk::String: put(int(i), l, t.at, t.end, TString, 0); break;
            case Tk::Name: {
                const std::string k = keyof(l.substr(t.at, t.end - t.at), false);
                auto s = symk.find(k);
                auto df = kinds.find(k);
                int type = TVariable, mods = 0;
                // The kind reported by the run wins over the one read from the text. A name known
                // to neither is shown as a plain variable.
                if (s != symk.end()) {
                    if (s->second == kelm::Symbol::Label || s->second == kelm::Symbol::Entry)
                        type = TLabel;
                    if (s->second == kelm::Symbol::Entry) mods = MEntry;
                    if (s->second == kelm::Symbol::Equ) mods = MReadonly;
                } else if (df != kinds.end()) {
                    if (df->second == Def::Label || df->second == Def::Entry) type = TLabel;
                    if (df->second == Def::Equ) mods = MReadonly;
                }
                put(int(i), l, t.at, t.end, type, mods);
                break;
            }
            case Tk::Other: break;
            }
        }
        if (st.comment >= 0) put(int(i), l, st.comment, int(l.size()), TComment, 0);
    }
    return {
        {"data", data}
    };
}

json Server::inlay(const Doc &d, int from, int to) {
    json out = json::array();
    if (!set_.inlay) return out;
    Program &p = progof(d.path);
    // the bytes of each line; a line of a macro's expansion stands at its call, as -E puts
    // it, so the call's line shows the expansion's bytes and the body's lines none
    std::map<int, std::pair<uint32_t, std::string>> lines;
    for (const kelm::Range &r : p.result.ranges) {
        if (diagpath(r.file, p) != d.path) continue;
        // Ranges count lines from 1, the client from 0; both from and to are included.
        const int line = r.line - 1;
        if (line < from || line > to) continue;
        auto it = lines.find(line);
        // The address shown is that of the first range on the line; the bytes of further ranges on
        // it are appended.
        if (it == lines.end())
            it = lines.emplace(line, std::make_pair(r.address, std::string())).first;
        it->second.second += r.bytes;
        // Reserved space can report fewer bytes than its length. The rest is filled with zeros, at
        // most 64 for a range, so a large DS does not build a long string just to be cut.
        if (r.bytes.size() < r.length && r.kind == kelm::Range::Space)
            it->second.second.append(std::min<size_t>(r.length - r.bytes.size(), 64), '\0');
    }
    for (auto &[line, ab] : lines) {
        char a[16];
        std::snprintf(a, sizeof a, "%04X:", unsigned(ab.first & 0xFFFF));
        std::string s = a;
        for (unsigned char c : ab.second) {
            char h[4];
            std::snprintf(h, sizeof h, " %02X", c);
            // Counted before the byte is added. At the width of 40 the address takes 5 characters
            // and each byte 3, so 11 bytes fit (38) and a twelfth would make 41; the mark for the
            // cut then comes on top of the width.
            if (int(s.size() + 3) > set_.inlaywidth) {
                s += " …";
                break;
            }
            s += h;
        }
        if (ab.second.empty()) continue;
        const std::string_view l = d.line(size_t(line));
        out.push_back({
            {"position",       pos(line, tochar(l, int(l.size())))},
            {"label", s        },
            {"paddingLeft",               true              }
        });
    }
    return out;
}

json Server::rename(const json &id, const Doc &d, int line, int ch, const std::string &to,
                    bool prepare) {
    // Returns the edit, or a null. In the prepare case null is the answer itself; otherwise it
    // means that error() has already replied, and handle() must not send a second reply.
    const std::string_view l = d.line(size_t(line));
    int b, e;
    const std::string w = wordat(d, line, tobyte(l, ch), &b, &e);
    Program &p = progof(d.path);
    const Index &ix = indexof(p);
    const Def *target = nullptr;
    // Macros are tried before other names, as in definition(). The word must have a definition in
    // the program: a name that is merely used has no target and is refused.
    for (int macro = 1; macro >= 0 && !target; macro--)
        for (const Def &df : ix.defs)
            if (!w.empty() && (df.kind == Def::Macro) == bool(macro) &&
                keyof(df.name, macro) == keyof(w, macro)) {
                target = &df;
                break;
            }
    if (!target) {
        if (prepare) return nullptr;
        error(id, -32803,
              "no symbol or macro of the program here: only a label, an EQU or SET name or a macro "
              "can be renamed");
        return json();
    }
    if (prepare)
        return {
            {"range", rangeof(l, line, b, e)},
            {"placeholder",      w            }
        };
    const bool macro = target->kind == Def::Macro;
    if (!validname(to) || (to[0] == '$' && !macro)) {
        error(id, -32803,
              "\"" + to +
                  "\" is not a valid name: letters, digits and $ . ? @ _, not starting with a "
                  "digit, at most 32");
        return json();
    }
    // Such a name would be read as an operation word from then on and no longer as the symbol.
    if (isop(to, nullptr)) {
        error(id, -32803, "\"" + to + "\" is a mnemonic or a directive word");
        return json();
    }
    // Refuses a name that is taken by a definition of the same sort. The last test lets through a
    // new name that has the same key as the old, such as a change of case alone.
    for (const Def &df : ix.defs)
        if ((df.kind == Def::Macro) == macro && keyof(df.name, macro) == keyof(to, macro) &&
            keyof(df.name, macro) != keyof(w, macro)) {
            error(id, -32803,
                  "\"" + to + "\" is already defined at " + relname(df.path) + ":" +
                      std::to_string(df.line + 1));
            return json();
        }
    json changes = json::object();
    std::map<std::string, Text> cache;
    auto it = ix.uses.find(keyof(w, macro));
    if (it != ix.uses.end())
        for (const Use &u : it->second) {
            const Text *t = textof(u.path, cache);
            const std::string_view ul = t ? t->line(size_t(u.line)) : std::string_view();
            // changes is grouped by file URI; operator[] makes the list at the first edit of a
            // file. The definition is among the uses, so it needs no edit of its own.
            changes[pathuri(u.path)].push_back({
                {"range", rangeof(ul, u.line, u.at, u.end)},
                {"newText",   to      }
            });
        }
    return {
        {"changes", changes}
    };
}

// ---------------------------------------------------------------- the messages

int intof(const json &j, const char *k) {
    // The exception is caught in dispatch() and answered as Invalid params. A value outside the
    // range of int is held to 0 or INT_MAX, so negative positions do not reach the line and column
    // code.
    if (!j.contains(k) || !j[k].is_number_integer())
        throw std::invalid_argument(std::string("no integer ") + k);
    const long long v = j[k].get<long long>();
    return int(std::max(0LL, std::min(v, (long long)INT_MAX)));
}

void Server::handle(const std::string &method, const json &id, const json &params, bool isreq) {
    // The order of the tests is part of the protocol: initialize and exit are taken in any state,
    // everything else is refused before initialize and after shutdown.
    if (method == "initialize") {
        if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array() &&
            !params["workspaceFolders"].empty() && params["workspaceFolders"][0].is_object() &&
            params["workspaceFolders"][0].contains("uri") &&
            params["workspaceFolders"][0]["uri"].is_string())
            set_.folder = uripath(params["workspaceFolders"][0]["uri"].get<std::string>());
        else if (params.contains("rootUri") && params["rootUri"].is_string())
            set_.folder = uripath(params["rootUri"].get<std::string>());
        else if (params.contains("rootPath") && params["rootPath"].is_string())
            set_.folder = params["rootPath"].get<std::string>();
        // With no folder from the client the process's own directory serves, so set_.folder is not
        // empty when settings() builds the working directory from it.
        if (set_.folder.empty()) set_.folder = here();
        set_.folder = normal(set_.folder);
        // UTF-16 is the protocol's default; UTF-8 is taken only if the client lists it, and the
        // choice is reported back as positionEncoding.
        utf8 = false;
        const json *caps = params.contains("capabilities") ? &params["capabilities"] : nullptr;
        if (caps && caps->is_object() && caps->contains("general") &&
            (*caps)["general"].is_object() && (*caps)["general"].contains("positionEncodings") &&
            (*caps)["general"]["positionEncodings"].is_array())
            for (auto &e : (*caps)["general"]["positionEncodings"])
                if (e == "utf-8") utf8 = true;
        if (caps && caps->is_object() && caps->contains("workspace") &&
            (*caps)["workspace"].is_object() &&
            (*caps)["workspace"].contains("didChangeWatchedFiles") &&
            (*caps)["workspace"]["didChangeWatchedFiles"].is_object() &&
            (*caps)["workspace"]["didChangeWatchedFiles"].value("dynamicRegistration", false))
            watchreg_ = true;
        quiet_ = true;  // nothing is published before the answer
        // Called even without options, because it also sets the working directory and loads the
        // profile.
        settings(params.contains("initializationOptions") ? params["initializationOptions"]
                                                          : json::object());
        quiet_ = false;
        json legend = {
            {"tokenTypes",     toktypes},
            {"tokenModifiers", tokmods }
        };
        reply(id, {
                      {"capabilities",
                       {{"positionEncoding", utf8 ? "utf-8" : "utf-16"},
                        {"textDocumentSync",
                         {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
                        {"hoverProvider", true},
                        {"definitionProvider", true},
                        {"referencesProvider", true},
                        {"documentHighlightProvider", true},
                        {"documentSymbolProvider", true},
                        {"workspaceSymbolProvider", true},
                        {"foldingRangeProvider", true},
                        {"completionProvider", {{"triggerCharacters", json::array({" ", "\t"})}}},
                        {"signatureHelpProvider", {{"triggerCharacters", json::array({" ", ","})}}},
                        {"semanticTokensProvider", {{"legend", legend}, {"full", true}}},
                        {"inlayHintProvider", true},
                        {"renameProvider", {{"prepareProvider", true}}}}              },
                      {"serverInfo",   {{"name", "kelmls"}, {"version", KELM_VERSION}}}
        });
        initialized_ = true;
        // Sends the profile's diagnostics that quiet_ held back, now that the answer to initialize
        // stands in front of them in the outbox.
        publishprofile();
        return;
    }
    if (method == "exit") {
        exit_ = true;
        // The protocol asks for status 0 only when shutdown came before exit.
        exitstatus_ = shutdown_ ? 0 : 1;
        return;
    }
    if (!initialized_) {
        if (isreq) error(id, -32002, "the server is not initialized");
        return;
    }
    if (shutdown_) {
        if (isreq) error(id, -32600, "the server is shut down");
        return;
    }
    if (method == "initialized") {
        if (watchreg_) {
            json watchers = json::array({{{"globPattern", "**/*"}}});
            request("client/registerCapability",
                    {
                        {"registrations",
                         json::array({{{"id", "kelmls-watch"},
                                       {"method", "workspace/didChangeWatchedFiles"},
                                       {"registerOptions", {{"watchers", watchers}}}}})}
            });
        }
        return;
    }
    if (method == "shutdown") {
        shutdown_ = true;
        reply(id, nullptr);
        return;
    }
    if (method == "workspace/didChangeConfiguration") {
        if (params.contains("settings")) settings(params["settings"]);
        return;
    }
    if (method == "textDocument/didOpen") {
        const json &td = params.at("textDocument");
        Doc d;
        d.uri = td.at("uri").get<std::string>();
        d.path = uripath(d.uri);
        d.version = td.value("version", 0L);
        d.set(td.at("text").get<std::string>());
        // A document that is not a file is not kept, so later requests for it are answered as not
        // open.
        if (d.path.empty()) return;
        // Copied first, because d is moved away in the next line.
        const std::string path = d.path;
        docs_[d.uri] = std::move(d);
        // Comes before touch(), so that the programs are read with the new mnemonics.
        if (path == propath_) loadprofile();
        touch(path);
        // touch() has just set a pause meant for typing; an opened document is run without it.
        progof(path).due = Clock::now();
        return;
    }
    if (method == "textDocument/didChange") {
        const json &td = params.at("textDocument");
        auto it = docs_.find(td.at("uri").get<std::string>());
        if (it == docs_.end()) return;
        Doc &d = it->second;
        // The changes apply one after the other, each to the text the one before left. set()
        // rebuilds the line starts each time, so the offsets of the next change are right. A
        // change without a range replaces the whole text.
        for (auto &c : params.at("contentChanges")) {
            if (!c.contains("range")) {
                d.set(c.at("text").get<std::string>());
                continue;
            }
            const json &r = c["range"];
            auto off = [&](const json &p) {
                const int line = intof(p, "line");
                // A line past the end means the end of the text, which keeps the offset within the
                // string.
                if (size_t(line) >= d.starts.size()) return d.text.size();
                return d.starts[size_t(line)] +
                       size_t(tobyte(d.line(size_t(line)), intof(p, "character")));
            };
            // An end in front of the start is raised to it, so z - a cannot wrap around and the
            // change becomes an insertion.
            const size_t a = off(r.at("start")), z = std::max(a, off(r.at("end")));
            std::string t = d.text;
            t.replace(a, z - a, c.at("text").get<std::string>());
            d.set(std::move(t));
        }
        d.version = td.value("version", d.version);
        if (d.path == propath_) loadprofile();
        touch(d.path);
        return;
    }
    if (method == "textDocument/didClose") {
        auto it = docs_.find(params.at("textDocument").at("uri").get<std::string>());
        if (it == docs_.end()) return;
        const std::string path = it->second.path;
        docs_.erase(it);
        // A program none of whose files is open any more is dropped, and its diagnostics are
        // cleared at the client. Not during a pump, when runprog() still has use for its entry.
        for (auto pi = progs_.begin(); !inpump_ && pi != progs_.end();) {
            bool open = false;
            for (auto &[u, d] : docs_)
                if (std::find(pi->second.files.begin(), pi->second.files.end(), d.path) !=
                    pi->second.files.end())
                    open = true;
            if (!open) {
                for (auto &u : pi->second.published)
                    notify("textDocument/publishDiagnostics",
                           {
                               {"uri",         u            },
                               {"diagnostics", json::array()}
                    });
                // erase() returns the next entry; an iterator to the erased one must not be
                // advanced.
                pi = progs_.erase(pi);
            } else {
                ++pi;
            }
        }
        // From here on the file's text comes from the disk again, so programs that still hold it
        // have to run.
        touch(path);
        return;
    }
    if (method == "textDocument/didSave") return;
    if (method == "workspace/didChangeWatchedFiles") {
        for (auto &c : params.at("changes")) {
            const std::string path = uripath(c.at("uri").get<std::string>());
            if (path.empty()) continue;
            bool open = false;
            for (auto &[u, d] : docs_)
                if (d.path == path) open = true;
            // For an open document the client's text counts, so a change on the disk does not
            // matter until it is closed.
            if (open) continue;
            if (path == propath_ || basename_(path) == "INTER.PRO" ||
                absolute(set_.wd, set_.profile) == path) {
                loadprofile();
                for (auto &[k, p] : progs_)
                    p.dirty = true, p.due = Clock::now();
            }
            touch(path);
            // a file that a program reads through BINCLUDE is not among its sources: any
            // change on the disk runs every program again
            for (auto &[k, p] : progs_)
                p.dirty = true, p.due = Clock::now() + std::chrono::milliseconds(set_.debounce);
        }
        return;
    }
    if (method == "$/cancelRequest" || method == "$/setTrace") return;
    if (method == "workspace/symbol") {
        reply(id, wssymbols(params.value("query", std::string())));
        return;
    }
    static const std::set<std::string> docmethods = {"textDocument/hover",
                                                     "textDocument/definition",
                                                     "textDocument/references",
                                                     "textDocument/documentHighlight",
                                                     "textDocument/documentSymbol",
                                                     "textDocument/foldingRange",
                                                     "textDocument/completion",
                                                     "textDocument/signatureHelp",
                                                     "textDocument/semanticTokens/full",
                                                     "textDocument/inlayHint",
                                                     "textDocument/rename",
                                                     "textDocument/prepareRename"};
    if (docmethods.count(method)) {
        const Doc *d = docof(params);
        if (!d) {
            error(id, -32602, "the document is not open");
            return;
        }
        // a request sees the result of the document's last edit
        Program &p = progof(d->path);
        // Runs at once, without waiting for the pause, so the answer fits the text the client
        // sees. For a request that arrives in the pump of another run this is not done, and the
        // last result is used.
        if (p.dirty && !inpump_) runprog(progkey(p.mains));
        if (exit_) return;
        // The pump inside runprog() may have handled a didClose, after which the first pointer
        // would dangle; the document is therefore looked up again, and an exit is checked for
        // before that.
        d = docof(params);
        if (!d) {
            error(id, -32602, "the document is not open");
            return;
        }
        int line = 0, ch = 0;
        if (params.contains("position")) {
            line = intof(params["position"], "line");
            ch = intof(params["position"], "character");
        }
        if (method == "textDocument/hover") return reply(id, hover(*d, line, ch));
        if (method == "textDocument/definition") return reply(id, definition(*d, line, ch));
        if (method == "textDocument/references") {
            bool decl =
                params.contains("context") && params["context"].value("includeDeclaration", false);
            return reply(id, references(*d, line, ch, decl, false));
        }
        if (method == "textDocument/documentHighlight")
            return reply(id, references(*d, line, ch, true, true));
        if (method == "textDocument/documentSymbol") return reply(id, docsymbols(*d));
        if (method == "textDocument/foldingRange") return reply(id, folding(*d));
        if (method == "textDocument/completion") return reply(id, completion(*d, line, ch));
        if (method == "textDocument/signatureHelp") return reply(id, signature(*d, line, ch));
        if (method == "textDocument/semanticTokens/full") return reply(id, semtokens(*d));
        if (method == "textDocument/inlayHint") {
            const json &r = params.at("range");
            return reply(id, inlay(*d, intof(r.at("start"), "line"), intof(r.at("end"), "line")));
        }
        if (method == "textDocument/prepareRename")
            return reply(id, rename(id, *d, line, ch, "", true));
        if (method == "textDocument/rename") {
            json r = rename(id, *d, line, ch, params.at("newName").get<std::string>(), false);
            // A null means that rename() has already answered with an error.
            if (!r.is_null()) reply(id, r);
            return;
        }
    }
    // An unknown notification is dropped without an answer, as the protocol has it.
    if (isreq) error(id, -32601, "Method not found: " + method);
}

int Server::pending() const {
    const auto now = Clock::now();
    long long best = -1;
    for (auto &[k, p] : progs_)
        if (p.dirty) {
            const long long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count();
            // An overdue program gives a negative difference, which is raised to 0 because -1 is
            // kept for no dirty program.
            if (best < 0 || ms < best) best = std::max(0LL, ms);
        }
    return int(std::min(best, (long long)INT_MAX));
}

void Server::runsdue() {
    // The limit bounds one call: a program whose run was overtaken by a change stays dirty and can
    // be due again at once, so the loop might otherwise go on for as long as edits keep coming.
    for (int guard = 0; guard < 1000 && !exit_; guard++) {
        const auto now = Clock::now();
        const Program *next = nullptr;
        // Of the programs that are due the one with the earliest time goes first. The choice is
        // made afresh after each run, since the pump may have changed the times or the programs.
        for (auto &[k, p] : progs_)
            if (p.dirty && p.due <= now && (!next || p.due < next->due)) next = &p;
        if (!next) return;
        runprog(progkey(next->mains));
    }
}

}  // namespace

// Gives the header's incomplete type a body, so that users of Session do not need the server's
// types or the JSON library.
struct Session::Impl : Server {
    using Server::Server;
};

Session::Session(const Options &o) : s_(std::make_unique<Impl>(o)) {}
// Defined here and not in the class, since destroying the unique_ptr needs the complete Impl.
Session::~Session() = default;

// The returned bodies are in the order they have to be sent. There can be none, as for a
// notification, or several, as when a request makes a run publish diagnostics before its own
// answer.
std::vector<std::string> Session::handle(const std::string &body) {
    s_->dispatch(body);
    return s_->take();
}

std::vector<std::string> Session::fault(const std::string &why) {
    s_->fault(why);
    return s_->take();
}

// Meant for the time pending() tells: runs whatever is due and returns the diagnostics published
// by it.
std::vector<std::string> Session::idle() {
    s_->runsdue();
    return s_->take();
}

int Session::pending() const { return s_->pending(); }
bool Session::done() const { return s_->done(); }
int Session::status() const { return s_->status(); }
void Session::onpump(std::function<void()> pump) { s_->onpump(std::move(pump)); }

}  // namespace kelmls
