// The Debug Adapter Protocol server of kelmvm --dap: the messages' framing, the requests,
// the events, over the same core as the terminal debugger.
#include "kelmvm/dap.h"

#include "base/text.h"
#include "kelmvm/dbgcore.h"
#include "kelmvm/machine.h"
#include "kelmvm/record.h"
#include "platform/platform.h"
#include "reader/reader.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace kelm {

using json = nlohmann::json;

namespace {

// Requests are looked at between slices, so this bounds how many steps a pause request waits for.
// A much larger value makes a run slow to answer, a much smaller one spends more of the time on
// the inbox lock.
inline constexpr uint64_t Slice = 20000;         // steps between two looks at the requests
inline constexpr size_t MaxMessage = 64u << 20;  // bytes of one message's body at most
inline constexpr int ThreadId = 1;               // the machine's one thread
// The numbers start at 1 because in the protocol a variablesReference of 0 means a value without
// children, which is what var() gives for each entry.
inline constexpr int RegsRef = 1, FlagsRef = 2, SymsRef = 3;  // the scopes' variables

// ---- the framing: a thread reads the messages, the session takes them one by one

struct Inbox {
    // Guards q and ended, the data that the reading thread and the session share. The session's
    // own state is touched by the session's thread alone, so Dap needs no lock.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> q;  // the bodies; a body that begins with NUL is a framing fault
    // Set after the last body is queued. The session looks at q first, so messages that came
    // before the end of input are still answered.
    int ended = 0;              // the input is over
};

// Takes the lock itself, so the caller must not hold box->mu. One waiter is enough to wake, since
// the session's loop in vmdap is the one place that waits.
void post(Inbox *box, std::string s) {
    std::lock_guard<std::mutex> l(box->mu);
    box->q.push_back(std::move(s));
    box->cv.notify_one();
}

// A header line, without its CR LF; 0 at the end of input.
int headerline(std::FILE *in, std::string *line) {
    // Bytes past the 4096th are read and dropped rather than kept, so an endless line costs no
    // memory and the next call still begins on a fresh line.
    line->clear();
    int ch;
    while ((ch = std::fgetc(in)) != EOF && ch != '\n')
        if (line->size() < 4096) *line += char(ch);
    // A last line without a newline still counts as a line; the call after it finds nothing and
    // reports the end.
    if (ch == EOF && line->empty()) return 0;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return 1;
}

// Runs on its own thread until the input ends. It reads header lines up to a blank one, then as
// many bytes as Content-Length says, and posts the body unparsed. Faults of the framing go through
// the same queue, so they are answered in their place among the messages.
void readmessages(std::FILE *in, Inbox *box) {
    std::string line;
    for (;;) {
        // Two negative values keep two faults apart: -1 stays when no Content-Length header came,
        // -2 marks one whose value is no plain decimal number. If the header is repeated, the last
        // one counts.
        long long len = -1;
        int any = 0, open = 1;
        while ((open = headerline(in, &line)) && !line.empty()) {
            any = 1;
            size_t colon = line.find(':');
            if (colon != std::string::npos &&
                upcase(trim(line.substr(0, colon))) == "CONTENT-LENGTH") {
                std::string v = trim(line.substr(colon + 1));
                // Twelve digits fit a long long with room to spare, so with this check and the one
                // for digits std::stoll cannot throw.
                len = v.empty() || v.size() > 12 ||
                              v.find_first_not_of("0123456789") != std::string::npos
                          ? -2
                          : std::stoll(v);
            }
        }
        // The input ended inside or before a header block, so there is no complete message left to
        // post.
        if (!open) break;
        if (!any) continue;  // blank lines between messages
        if (len < 0 || size_t(len) > MaxMessage) {
            // The leading NUL tells handle() that the rest is an error text and not a message. No
            // JSON text can begin with that byte, so the two cannot be mixed up.
            post(box, std::string(1, '\0') +
                          (len == -1 ? "a message without a Content-Length header"
                                     : "a message whose Content-Length is no size up to " +
                                           std::to_string(MaxMessage)));
            if (len < 0) continue;
        }
        std::string body(size_t(len), '\0');
        size_t got = std::fread(&body[0], 1, body.size(), in);
        // The input ended in the middle of a body. The part that came is dropped, since half a
        // JSON text could not be answered anyway.
        if (got < body.size()) break;
        if (size_t(len) <= MaxMessage) post(box, std::move(body));
    }
    std::lock_guard<std::mutex> l(box->mu);
    // The lock is held here as in post(), so the session cannot test ended and then fall asleep
    // just before it is set.
    box->ended = 1;
    box->cv.notify_one();
}

// ---- the program's console: the launch's input file, the output as events

struct Dapio : Vmio {
    std::FILE *in = nullptr;  // null: IN reads end of input
    std::string inname;
    std::string pending;  // output not yet sent
    int told = 0;         // the end of input for want of a file has been said
    int get() override {
        // Without an input file the program is told of the end of input at once. The remark about
        // it goes out the first time only, so a loop that keeps reading does not fill the console.
        if (!in) {
            if (!told++)
                notes += "(IN reads end of input: give the program's input with \"input\" in the "
                         "launch configuration)\n";
            return -1;
        }
        return vmgetbyte(in, inname, &err);
    }
    // The byte is only collected. Dap::flush() sends what has gathered, at the end of a slice or
    // before a stop is told, which saves one event per character.
    int put(uint8_t c) override {
        pending += char(c);
        return 1;
    }
    int trace(const std::string &) override { return 1; }
    std::string notes;  // the debugger's remarks for the console
};

// The cast holds because launch sets d.io to the session's Dapio. Besides the file, told is
// cleared, so a program that runs from its beginning again gets the remark about missing input
// once more.
void rewindin(Vmio *io) {
    Dapio *d = static_cast<Dapio *>(io);
    if (d->in) std::rewind(d->in);
    d->told = 0;
}

// ---- the session

// What the machine is doing between requests.
enum class Move { None, Continue, StepIn, Over, Out, Until };

struct Dap : Dbgcore {
    std::FILE *out;
    int seq = 1;
    // Set by send() and looked at by the loop in vmdap, which then ends the session and returns
    // VmFile.
    int failed = 0;    // out could not be written
    int launched = 0;  // an image is loaded
    int ended = 0;     // disconnect
    // From here on startmove and gotoreq refuse. Requests that only look at the machine go on
    // working, so memory and registers can still be read after the end.
    int gone = 0;      // the program has ended: exited and terminated were sent
    int nodebug = 0;   // a launch without debugging: no stops
    int stoponentry = 0;
    Input img;
    Srcmap srcmap;
    Dapio con;
    // the motion under way
    Move move = Move::None;
    int bylines = 0;                       // step by source lines rather than instructions
    uint32_t a = 0, sp = 0;                // where a step out returns, with SP
    std::string reason;                    // what a finished step reports
    // A path's position gives the number of its set of breakpoints, so entries must stay where
    // they are. Removing one would shift the sets of the files behind it.
    std::vector<std::string> sourcefiles;  // the files with breakpoints, each with its set
    // what a request that moved the machine itself left to tell, after its response
    Halted after{Why::Slice};
    // Marks left by pause and gotoreq for handle(), which sends the stopped event once the
    // response is out and clears both before the next request.
    int paused = 0, gotohere = 0;
    explicit Dap(std::FILE *o) : out(o) {}
    // Remarks are gathered in con.notes and leave with the next flush(), so a handler that makes
    // one and causes no stop has to flush by itself.
    void notice(const std::string &s) override { con.notes += s + "\n"; }

    void send(json msg) {
        // Responses and events share one sequence, numbered in the order they are written.
        msg["seq"] = seq++;
        // The program may print bytes that are no UTF-8. With the replace handler these become
        // replacement characters; the default one would throw and lose the whole message.
        std::string body = msg.dump(-1, ' ', false, json::error_handler_t::replace);
        // The length is that of the serialized text in bytes, not in characters, so it must be
        // taken after the dump.
        std::string head = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        // The flush belongs to each message: without it a short one could stay in the stream's
        // buffer while the client waits for it.
        if (std::fwrite(head.data(), 1, head.size(), out) != head.size() ||
            std::fwrite(body.data(), 1, body.size(), out) != body.size() || std::fflush(out) != 0)
            failed = 1;
    }
    void event(const std::string &name, json body = json::object()) {
        send({
            {"type",  "event"        },
            {"event", name           },
            {"body",  std::move(body)}
        });
    }
    void output(const std::string &category, const std::string &text) {
        if (!text.empty())
            event("output", {
                                {"category", category},
                                {"output",   text    }
            });
    }
    // The console's bytes and the debugger's remarks so far, before anything that follows.
    void flush() {
        // Each text is cleared once it is sent, so calling flush() again with nothing new sends
        // nothing: output() skips an empty text.
        output("stdout", con.pending), con.pending.clear();
        output("console", con.notes), con.notes.clear();
    }
};

// ---- arguments, read without throwing on a wrong type

const json &field(const json &a, const char *key) {
    // Gives a reference to a shared null when the key is absent or a is no object. Callers thus
    // treat a missing argument and one given as null alike, and may chain field() on its own
    // result.
    static const json none;
    return a.is_object() && a.contains(key) ? a[key] : none;
}

// With dflt the argument is optional; without it a missing one is refused. A value of a wrong type
// is refused in both cases rather than replaced by the default.
std::string strarg(const json &a, const char *key, const char *dflt = nullptr) {
    const json &v = field(a, key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null() && dflt) return dflt;
    refuse(std::string(v.is_null() ? "the argument '" : "the argument '") + key +
           (v.is_null() ? "' is missing" : "' is no string"));
}

// A default covers a missing argument, never one of a wrong type. A number written with a
// fraction, such as 5.0, is no integer here and is refused.
int64_t intarg(const json &a, const char *key, int64_t dflt, int required = 0) {
    const json &v = field(a, key);
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_null() && !required) return dflt;
    refuse(std::string("the argument '") + key +
           (v.is_null() ? "' is missing" : "' is no integer"));
}

int boolarg(const json &a, const char *key) {
    const json &v = field(a, key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_null()) return 0;
    refuse(std::string("the argument '") + key + "' is no boolean");
}

const json &arrarg(const json &a, const char *key) {
    // Returned by reference, so it must outlive the call; hence the static.
    static const json empty = json::array();
    const json &v = field(a, key);
    if (v.is_array()) return v;
    if (v.is_null()) return empty;
    refuse(std::string("the argument '") + key + "' is no array");
}

// Pads to at least four digits: 255 gives 0x00FF. memref() reads this form back, so what the
// server hands out as a reference can be sent to it again.
std::string hexref(uint32_t a) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%04X", unsigned(a));
    return s;
}

// A memory reference as this server gives them (0x hexadecimal) or a decimal address.
uint32_t memref(const std::string &ref, int64_t offset) {
    std::string r = trim(ref);
    // The length must be over 2, so a bare "0x" is taken for decimal and refused for its x.
    // Without the prefix the digits are decimal: "100" is address 100, "0x100" is 256.
    int hex = r.size() > 2 && r[0] == '0' && (r[1] == 'x' || r[1] == 'X');
    std::string digits = hex ? r.substr(2) : r;
    // Eight digits at most keep std::stoull within its range, so no exception of its own can come
    // from it.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos)
        refuse("no memory reference '" + ref + "'");
    // Bounding the offset first keeps the sum below from overflowing. The sum is then checked by
    // itself: "0x0100" with offset -1 gives 255, "0x0000" with -1 is refused.
    if (offset < -int64_t(MemSize) || offset > int64_t(MemSize))
        refuse("no offset " + std::to_string(offset) + " within memory");
    int64_t v = int64_t(std::stoull(digits, nullptr, hex ? 16 : 10)) + offset;
    if (v < 0 || v >= int64_t(MemSize)) refuse("no address " + std::to_string(v) + " in memory");
    return uint32_t(v);
}

const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four digits, with '=' for digits that no byte
// reaches. The bytes 4D 61 make 4D6100H, which gives "TWE=".
std::string tobase64(const uint8_t *p, size_t n) {
    std::string s;
    for (size_t k = 0; k < n; k += 3) {
        uint32_t v = uint32_t(p[k]) << 16 | (k + 1 < n ? uint32_t(p[k + 1]) << 8 : 0) |
                     (k + 2 < n ? p[k + 2] : 0);
        s += b64[v >> 18 & 63], s += b64[v >> 12 & 63];
        s += k + 1 < n ? b64[v >> 6 & 63] : '=';
        s += k + 2 < n ? b64[v & 63] : '=';
    }
    return s;
}

// Collects six bits per digit and puts out a byte whenever eight are there. For "TWE=" the bits go
// 6, 12 (4DH out, 4 left), 10 (61H out, 2 left); the two left at the end are dropped. Padding and
// line ends are skipped wherever they stand.
std::vector<uint8_t> frombase64(const std::string &s) {
    std::vector<uint8_t> out;
    uint32_t v = 0;
    int bits = 0;
    for (char ch : s) {
        if (ch == '=' || ch == '\r' || ch == '\n' || ch == ' ') continue;
        const char *at = std::strchr(b64, ch);
        // strchr also finds the terminating NUL of the table, so a NUL in the data needs the
        // second test to be refused.
        if (!at || !ch) refuse("the data is no base64 text");
        // Old bits run out of the top of v as it shifts. That does no harm, because the conversion
        // to uint8_t keeps only the eight bits wanted.
        v = v << 6 | uint32_t(at - b64), bits += 6;
        if (bits >= 8) bits -= 8, out.push_back(uint8_t(v >> bits));
    }
    return out;
}

// A hit condition: N or >= N stops from the Nth crossing on, > N after it, == N at it
// alone, % N at every Nth.
void hitcondition(Breakpoint *b, const std::string &text) {
    // The forms for "from N on" are brought to one: "3", ">=3" and ">2" all store '>' with 3. An
    // empty text leaves the breakpoint as it was built.
    std::string t = trim(text);
    if (t.empty()) return;
    char op = '>';
    int after = 0;
    // The two-character operators must be tried before the one-character ones, or ">=3" would be
    // read as '>' followed by "=3".
    if (t.rfind(">=", 0) == 0)
        t = t.substr(2);
    else if (t.rfind("==", 0) == 0)
        op = '=', t = t.substr(2);
    else if (t[0] == '=')
        op = '=', t = t.substr(1);
    else if (t[0] == '>')
        after = 1, t = t.substr(1);
    else if (t[0] == '%')
        op = '%', t = t.substr(1);
    int32_t n = dbgnumber(t);
    // The smallest number depends on the operator: ">0" is allowed, since it means from the first
    // crossing on, while "0", "==0" and "%0" are refused. This also keeps the stored count at 1 or
    // more.
    if (n < 1 - after) refuse("a hit count is a number from 1");
    b->hitop = op, b->hitn = uint64_t(n) + uint64_t(after);
}

// A new breakpoint of a set, its condition and hit count checked now; refused with why.
Breakpoint newbreak(Dap &d, int set, int watch, uint32_t a, const json &bp) {
    // The number is taken before the condition is checked, so a breakpoint that is refused leaves
    // a gap and its number is not given out again.
    Breakpoint b{d.nextnum++, watch, a, "", 0, 0};
    b.set = set;
    b.cond = trim(strarg(bp, "condition", ""));
    // The value is thrown away; the evaluation is there so that a condition that cannot be
    // evaluated is refused when it is set and not in the middle of a run.
    if (!b.cond.empty()) dbgeval(d, b.cond);
    hitcondition(&b, strarg(bp, "hitCondition", ""));
    return b;
}

// Replaces the breakpoints of a set by those made from the request's list; each answer says
// whether it took.
json replaceset(Dap &d, int set, const json &list,
                const std::function<Breakpoint(const json &, json *)> &make) {
    // The new list is built aside, starting with the breakpoints of the other sets, and put in
    // place at the end. Sending an empty list thus removes the whole set and leaves the others as
    // they are.
    std::vector<Breakpoint> keep;
    for (const Breakpoint &b : d.bps)
        if (b.set != set) keep.push_back(b);
    json answers = json::array();
    for (const json &bp : list) {
        json ans = json::object();
        try {
            // make refuses by throwing, which is caught per entry: one bad breakpoint does not
            // hinder the next. Fields it wrote into ans before refusing, such as the line, stay in
            // the answer.
            Breakpoint b = make(bp, &ans);
            keep.push_back(b);
            ans["id"] = b.num, ans["verified"] = true;
            ans["instructionReference"] = hexref(b.addr);
        } catch (const Refused &r) {
            ans["verified"] = false, ans["message"] = r.msg;
        }
        // One answer for each entry, in the order of the request, because the client matches them
        // by position.
        answers.push_back(ans);
    }
    d.bps = keep;
    dbgremark(d);
    return answers;
}

// The values index reasons[], so both must keep the same order. Source files use SourceSet plus a
// multiple of 16, so a kind of set must stay below 16.
enum Set { SourceSet = 1, FunctionSet, InstructionSet, DataSet };

const char *const reasons[] = {"", "breakpoint", "function breakpoint", "instruction breakpoint",
                               "data breakpoint"};

// Why a stop at a breakpoint of set came.
const char *reasonof(int set) { return reasons[set % 16]; }

const Breakpoint *bynum(const Dap &d, int num) {
    for (const Breakpoint &b : d.bps)
        if (b.num == num) return &b;
    return nullptr;
}

// Ends any motion first, so the main loop waits for a request again and the next step is not
// refused. The output is flushed ahead of the event, so the client has what the program printed by
// the time it shows the stop.
void sendstopped(Dap &d, const std::string &reason, const std::string &text = "", int bp = 0) {
    d.move = Move::None;
    d.flush();
    json body = {
        {"reason",            reason  },
        {"threadId",          ThreadId},
        {"allThreadsStopped", true    }
    };
    if (!text.empty()) body["text"] = text, body["description"] = text;
    if (bp) body["hitBreakpointIds"] = json::array({bp});
    d.event("stopped", body);
}

// The program has ended: its status, then the end of the session.
void sendend(Dap &d) {
    // Exited carries the status and terminated closes the debuggee's side, so they go out in this
    // order, after the last output. The server itself goes on until a disconnect or the end of the
    // input.
    d.move = Move::None;
    d.flush();
    d.event("exited", {
                          {"exitCode", d.m.status}
    });
    d.event("terminated");
    d.gone = 1;
}

// Tells how a run that stopped for another reason than its goal ended.
void halted(Dap &d, const Halted &h) {
    // Reached both from runslice and, for backward motions, from handle() after the response. Each
    // way out of the switch ends in sendstopped or sendend, so the client learns of the end of the
    // motion exactly once.
    switch (h.why) {
    case Why::Breakpoint:
    case Why::Watchpoint: {
        const Breakpoint *b = bynum(d, h.num);
        // The breakpoint may no longer be found by its number; the stop is then told as one at an
        // instruction breakpoint.
        int set = b ? b->set : InstructionSet;
        std::string text;
        if (h.why == Why::Watchpoint)
            text = "the word at " + hexw(h.addr) + " was " + hexw(h.old) + ", is " +
                   hexw(dbgword(d.m, h.addr));
        sendstopped(d, reasonof(set), text, h.num);
        return;
    }
    case Why::Ended:
        // A fault is told as a stop and not as the end, so the stack, registers and memory at the
        // fault can still be looked at.
        if (d.m.stop == Stop::Fault) {
            // Ends a line the program left open, so that the fault's message begins on a line of
            // its own.
            d.con.pending += d.con.pending.empty() || d.con.pending.back() == '\n' ? "" : "\n";
            d.flush();
            d.output("stderr", "The machine stopped on a fault: " + d.m.msg + ".\n");
            sendstopped(d, "exception", "the machine stopped on a fault: " + d.m.msg);
            return;
        }
        sendend(d);
        return;
    case Why::Io:
        d.flush();
        d.output("stderr", "The console failed: " + d.m.msg + ".\n");
        // Set before sendend, which reports the machine's status as the exit code.
        d.m.status = VmFile;
        sendend(d);
        return;
    case Why::Limit:
        d.notice("Stopped after " + std::to_string(h.done) + " steps without reaching a stop.");
        sendstopped(d, "pause", "the step limit");
        return;
    case Why::Notrunning: sendend(d); return;
    case Why::History:
        d.notice("No more reverse-execution history.");
        sendstopped(d, "step", "the start of the step-back record");
        return;
    case Why::Off:
        d.notice("The step-back record is off.");
        sendstopped(d, "step");
        return;
    // The motion reached its goal, so the stop gets the reason that startmove stored, "step" for
    // the stepping requests.
    default: sendstopped(d, d.reason); return;
    }
}

// Runs the motion under way for a slice of steps, and tells when it stops.
void runslice(Dap &d) {
    // One call moves the machine by at most Slice steps. The motion stays in d.move and its goal
    // in d.a and d.sp, so the next call goes on from there.
    if (d.move == Move::None) return;
    Halted h{Why::Done};
    switch (d.move) {
    case Move::Continue: h = dbgforward(d, Goal::Forever, 0, 0, 0, Slice); break;
    case Move::Out:
    case Move::Until:
        h = dbgforward(d, d.move == Move::Out ? Goal::Return : Goal::Address, 0, d.a, d.sp, Slice);
        break;
    case Move::StepIn:
    case Move::Over: h = dbglinestep(d, Slice); break;
    default: break;
    }
    // The slice was used up before the goal. Output so far is sent, so a long run shows its text
    // while it goes on, and d.move stays set for the next slice.
    if (h.why == Why::Slice) {
        d.flush();
        return;
    }
    halted(d, h);
}

// Starts a motion: the program's end and a run already under way refuse it.
void startmove(Dap &d, Move move, const json &args, const std::string &reason) {
    // Checks and sets up a motion but runs nothing: for a forward one the main loop calls runslice
    // once the response is out. Backward requests pass Move::None to get the same checks and then
    // move the machine themselves.
    if (!d.launched) refuse("no program: launch one first");
    if (d.gone) refuse("the program has ended");
    if (d.move != Move::None) refuse("the program is running");
    d.move = move, d.reason = reason, d.ran = 0;
    // Whatever is not "instruction" means lines, so the protocol's "statement" steps by lines too.
    d.bylines = strarg(args, "granularity", "line") != "instruction";
    if (move == Move::StepIn || move == Move::Over) {
        dbglinestart(d, move == Move::Over);
        if (!d.bylines) d.step.placed = 0;  // one instruction, a CALL over as one
    }
}

// Refuses unless a program is launched and at rest; it returns nothing to test. It does not look
// at d.gone, so the state after the program's end stays open to inspection.
void stopped(Dap &d) {
    if (!d.launched) refuse("no program: launch one first");
    if (d.move != Move::None) refuse("the program is running: pause it first");
}

// ---- the requests

using Handler = void (*)(Dap &, const json &, json &);

void initialize(Dap &, const json &, json &body) {
    // What is promised here must be kept elsewhere: by a row in requests[], or for conditions and
    // hit counts by newbreak. Restart and terminate have no row and are therefore false.
    body = {
        {"supportsConfigurationDoneRequest",  true },
        {"supportsFunctionBreakpoints",       true },
        {"supportsConditionalBreakpoints",    true },
        {"supportsHitConditionalBreakpoints", true },
        {"supportsEvaluateForHovers",         true },
        {"supportsStepBack",                  true },
        {"supportsSetVariable",               true },
        {"supportsGotoTargetsRequest",        true },
        {"supportsDataBreakpoints",           true },
        {"supportsInstructionBreakpoints",    true },
        {"supportsDisassembleRequest",        true },
        {"supportsReadMemoryRequest",         true },
        {"supportsWriteMemoryRequest",        true },
        {"supportsSteppingGranularity",       true },
        {"supportsRestartRequest",            false},
        {"supportsTerminateRequest",          false},
    };
}

void launch(Dap &d, const json &args, json &) {
    if (d.launched) refuse("a program is launched already");
    std::string program = strarg(args, "program");
    if (program.empty()) refuse("the argument 'program' is empty");
    std::string why;
    // The reason comes back in why, and refusing with it makes it the text of the failed response.
    // The same goes for the map below.
    if (!vmload(program.c_str(), &d.img, &d.start, &why)) refuse(why);
    std::string map = strarg(args, "map", "");
    if (!map.empty() && !readmap(map.c_str(), &d.srcmap, &why)) refuse(why);
    std::string input = strarg(args, "input", "");
    if (!input.empty()) {
        // Cleared so that a value left by an earlier call is not reported. If the failed open sets
        // none, the message falls back to ENOENT.
        errno = 0;
        d.con.in = dosopen(input.c_str(), "rb");
        if (!d.con.in)
            refuse(input + ": cannot open the file: " + std::strerror(errno ? errno : ENOENT));
        d.con.inname = input;
    }
    int64_t limit = intarg(args, "stepLimit", 0);
    if (limit < 0) refuse("the step limit cannot be negative");
    d.limit = uint64_t(limit);
    int64_t bound = intarg(args, "record", int64_t(DefaultRecord));
    if (bound < 0) refuse("the record's bound cannot be negative");
    d.stoponentry = boolarg(args, "stopOnEntry");
    d.nodebug = boolarg(args, "noDebug");
    d.image = codeof(d.img), d.n = d.img.codelen, d.io = &d.con, d.rewind = rewindin;
    vmtables(&d.pro, &d.map);
    dbgsetmap(d, map.empty() ? nullptr : &d.srcmap);
    dbgrestart(d);
    d.rec.bound = uint64_t(bound);
    // Set last, so a launch that was refused on the way leaves the session without a program and
    // the client may send another.
    d.launched = 1;
}

// Only checks. The program is started by begin(), which handle() calls after the response, so no
// stop can be told before the request is answered.
void configurationDone(Dap &d, const json &, json &) {
    if (!d.launched) refuse("no program: launch one first");
}

// After the response to configurationDone: the program starts.
void begin(Dap &d) {
    if (d.nodebug) d.bps.clear(), dbgremark(d);
    if (d.stoponentry) return sendstopped(d, "entry");
    // Looked at before the first step, so a breakpoint on the very first instruction stops there
    // with nothing run.
    if (Breakpoint *b = dbgstopsat(d)) return sendstopped(d, reasonof(b->set), "", b->num);
    d.move = Move::Continue, d.ran = 0;
}

void threads(Dap &, const json &, json &body) {
    body["threads"] = json::array({
        {{"id", ThreadId}, {"name", "kelmvm"}}
    });
}

// The label at a, if the map has one.
const Mapsymbol *labelat(const Dap &d, uint32_t a) {
    if (!d.src) return nullptr;
    // Gives the first match, so of several labels at one address the one that comes first in the
    // map names it. Symbols of other kinds are passed over, as their value need not be an address.
    for (const Mapsymbol &m : d.src->symbols)
        if ((m.kind == Mapsymbol::Label || m.kind == Mapsymbol::Entry) && uint32_t(m.value) == a)
            return &m;
    return nullptr;
}

// The name of the routine that begins at a.
std::string routine(const Dap &d, uint32_t a) {
    const Mapsymbol *l = labelat(d, a);
    return l ? l->name : hexw(a);
}

// A file of the map as the client finds it: relative names are the run's directory's.
json sourcejson(const Dap &d, const std::string &file) {
    std::string path = file;
    // A leading slash or backslash or a drive letter makes a name absolute. With the directory
    // "/w", "src/a.asm" gets the path "/w/src/a.asm" and the name "a.asm". A relative name reads
    // d.src, so a map must be there; callers come with a place taken from it.
    int absolute =
        !file.empty() && (file[0] == '/' || file[0] == '\\' || (file.size() > 1 && file[1] == ':'));
    if (!absolute && !d.src->directory.empty()) path = d.src->directory + "/" + file;
    size_t cut = file.find_last_of("/\\");
    return {
        {"name", cut == std::string::npos ? file : file.substr(cut + 1)},
        {"path", path                                                  }
    };
}

// pc says where the frame stands and entry which routine it is in; the name comes from the label
// at entry, or its hexadecimal address. The pc is held below MemSize so that the reference given
// is one memref accepts.
json framejson(const Dap &d, int id, uint32_t pc, uint32_t entry) {
    json f = {
        {"id",   id                     },
        {"name", routine(d,               entry)},
        {"line",      0                       },
        {"column",      0},
        {"instructionPointerReference",      hexref(pc < MemSize ? pc : MemSize - 1)  },
    };
    Srcpos p;
    if (dbgplace(d, pc, &p)) {
        f["source"] = sourcejson(d, p.file);
        f["line"] = p.line;
        // The map's column 0 becomes 1, the first column for a client that counts from 1.
        f["column"] = p.column ? p.column : 1;
    }
    return f;
}

void stackTrace(Dap &d, const json &args, json &body) {
    stopped(d);
    json frames = json::array();
    size_t nf = d.frames.size();
    // the innermost frame is at PC, each caller at its CALL; a line of a macro's expansion
    // is shown at its call, with the macro's own line as a frame within
    const Maprange *r = d.src && d.m.pc < MemSize ? d.src->at(d.m.pc) : nullptr;
    if (r && r->expanded) {
        json f = framejson(d, 1, d.m.pc, d.m.pc);
        f["name"] = r->macro + ", line " + std::to_string(r->bodyline) + " of its body";
        // When the instruction's own line differs from the call's, this frame shows the line in
        // the macro; the frame after it, built by framejson alone, shows the place outside.
        if (r->at.file != r->call.file || r->at.line != r->call.line) {
            f["source"] = sourcejson(d, r->at.file);
            f["line"] = r->at.line, f["column"] = r->at.column ? r->at.column : 1;
        }
        frames.push_back(f);
    }
    // The last entry of d.frames is the innermost CALL, so its target is the routine that PC is
    // in. Without any CALL under way that is the program's start.
    frames.push_back(
        framejson(d, int(frames.size()) + 1, d.m.pc, nf ? d.frames.back().to : d.start));
    // Say the start calls A and A calls B: after the frame at PC in B come frames[1].call, named
    // after frames[0].to, which is A, and then frames[0].call, named after the start.
    for (size_t k = nf; k-- > 0;)
        frames.push_back(
            framejson(d, int(nf - k + 1), d.frames[k].call, k ? d.frames[k - 1].to : d.start));
    int64_t from = intarg(args, "startFrame", 0), levels = intarg(args, "levels", 0);
    if (from < 0) from = 0;
    json shown = json::array();
    // Levels of 0 or less mean all frames. With five frames, startFrame 1 and levels 2 give the
    // second and third, while totalFrames still says 5 so that the client can ask for the rest.
    for (int64_t k = from; k < int64_t(frames.size()); k++)
        if (levels <= 0 || k - from < levels) shown.push_back(frames[size_t(k)]);
    body["stackFrames"] = shown;
    body["totalFrames"] = frames.size();
}

void scopes(Dap &d, const json &, json &body) {
    stopped(d);
    json regs = {
        {"name",               "Registers"},
        {"presentationHint",   "registers"},
        {"variablesReference", RegsRef    },
        {"expensive",          false      }
    };
    json flags = {
        {"name",               "Flags" },
        {"variablesReference", FlagsRef},
        {"expensive",          false   }
    };
    body["scopes"] = json::array({regs, flags});
    // Without a map there is no Symbols scope, and variables refuses its reference as unknown.
    if (d.src) {
        json syms = {
            {"name",               "Symbols"},
            {"variablesReference", SymsRef  },
            {"expensive",          false    }
        };
        body["scopes"].push_back(syms);
    }
}

const char *kindname(Mapsymbol::Kind k) {
    switch (k) {
    case Mapsymbol::Equ: return "EQU";
    case Mapsymbol::Set: return "SET";
    case Mapsymbol::External: return "external";
    default: return "label";
    }
}

// The symbol of the map that a variable of the Symbols scope names.
const Mapsymbol &mapsymbol(const Dap &d, const std::string &name) {
    // Covers both a session without a map and a name the map does not have, so callers get a
    // reference that can be used without a test.
    const Mapsymbol *m = d.src ? d.src->symbol(name, 1) : nullptr;
    if (!m) refuse("no symbol " + name);
    return *m;
}

json var(const std::string &name, int32_t v, const std::string &type) {
    return {
        {"name",               name      },
        {"value",              dbgshow(v)},
        {"type",               type      },
        {"variablesReference", 0         }
    };
}

void variables(Dap &d, const json &args, json &body) {
    stopped(d);
    int64_t ref = intarg(args, "variablesReference", 0, 1);
    json vars = json::array();
    if (ref == RegsRef) {
        // Register 0 is shown as %A, the others by number from %R1 on. The names keep their %,
        // which setVariable insists on when one is sent back.
        for (int i = 0; i < NumRegs; i++)
            vars.push_back(var(i ? "%R" + std::to_string(i) : "%A", d.m.r[i], "register"));
        vars.push_back(var("%SP", int32_t(d.m.sp), "register"));
        vars.push_back(var("%PC", int32_t(d.m.pc), "register"));
    } else if (ref == FlagsRef) {
        vars.push_back(var("%Z", d.m.z, "flag"));
        vars.push_back(var("%C", d.m.c, "flag"));
    } else if (ref == SymsRef && d.src) {
        // a label shows the word at its address, any other symbol its value
        for (const Mapsymbol &m : d.src->symbols) {
            int islabel = m.kind == Mapsymbol::Label || m.kind == Mapsymbol::Entry;
            uint32_t a = uint32_t(m.value) & 0xFFFF;
            json v = islabel ? var(m.name, int32_t(dbgword(d.m, a)), "the word at " + hexw(a))
                             : var(m.name, m.value, kindname(m.kind));
            v["evaluateName"] = m.name;
            if (islabel) v["memoryReference"] = hexref(a);
            vars.push_back(v);
        }
    } else {
        refuse("no variables " + std::to_string(ref));
    }
    body["variables"] = vars;
}

void setVariable(Dap &d, const json &args, json &body) {
    stopped(d);
    int64_t ref = intarg(args, "variablesReference", 0, 1);
    std::string name = strarg(args, "name");
    // Evaluated before anything is written, so an expression that is refused leaves the machine
    // unchanged.
    int32_t v = dbgeval(d, strarg(args, "value"));
    int32_t now;
    if (ref == SymsRef) {
        const Mapsymbol &m = mapsymbol(d, name);
        if (m.kind != Mapsymbol::Label && m.kind != Mapsymbol::Entry)
            refuse(name + " is no label: only the words at labels can be set");
        uint32_t a = uint32_t(m.value) & 0xFFFF;
        // A word takes two bytes, so the last address of memory cannot hold one.
        if (a + 1 >= MemSize) refuse("a word at " + hexw(a) + " passes the end of memory");
        // The range takes in both readings of 16 bits: -1 and 0FFFFH are both allowed and store
        // the same two bytes.
        if (v < -0x8000 || v > 0xFFFF) refuse("a word holds -8000H to 0FFFFH");
        // The low byte goes first: 1234H puts 34H at a and 12H at a + 1.
        d.m.mem[a] = uint8_t(v), d.m.mem[a + 1] = uint8_t(uint32_t(v) >> 8);
        now = int32_t(dbgword(d.m, a));
    } else {
        if (ref != RegsRef && ref != FlagsRef) refuse("no variables " + std::to_string(ref));
        if (name.empty() || name[0] != '%') refuse("no register " + name);
        dbgsetreg(d, name.substr(1), v);
        // Read back from the machine, so the client shows what the register or flag now holds and
        // not what was typed.
        now = dbgeval(d, name);
    }
    if (dbghand(d)) d.notice("The step-back record starts again here.");
    body["value"] = dbgshow(now);
    // No stop follows this request, so the remark would otherwise wait in con.notes until the next
    // one.
    d.flush();
}

void evaluate(Dap &d, const json &args, json &body) {
    stopped(d);
    std::string e = strarg(args, "expression");
    if (trim(e).empty()) refuse("evaluate needs an expression");
    int32_t v = dbgeval(d, e);
    body["result"] = dbgshow(v);
    body["variablesReference"] = 0;
    // Any value that could be an address gets a reference, so the client can open memory there.
    // Negative values and those past the end get none.
    if (v >= 0 && uint32_t(v) < MemSize) body["memoryReference"] = hexref(uint32_t(v));
}

// A watch of the word at an address: a data breakpoint's identity is its address.
void dataBreakpointInfo(Dap &d, const json &args, json &body) {
    if (!d.launched) refuse("no program: launch one first");
    int64_t ref = intarg(args, "variablesReference", 0);
    std::string name = strarg(args, "name");
    // A null dataId tells the client that the thing cannot be watched, with the description as the
    // reason. That is a successful answer, unlike a refusal.
    body["dataId"] = nullptr;
    if (ref == RegsRef || ref == FlagsRef) {
        body["description"] = "a register cannot be watched: only words of memory";
        return;
    }
    if (ref == SymsRef) {
        const Mapsymbol &m = mapsymbol(d, name);
        if (m.kind != Mapsymbol::Label && m.kind != Mapsymbol::Entry) {
            body["description"] = name + " is no label: only the words at labels can be watched";
            return;
        }
    }
    // Three ways to the address: a symbol's value, a plain reference when asAddress is set, or
    // otherwise whatever dbgaddress makes of the name.
    uint32_t a = ref == SymsRef               ? uint32_t(mapsymbol(d, name).value) & 0xFFFF
                 : boolarg(args, "asAddress") ? memref(name, 0)
                                              : dbgaddress(d, name);
    body["dataId"] = hexref(a);
    body["description"] = "the word at " + hexw(a);
    body["accessTypes"] = json::array({"write"});
    // The identity is the address itself and no number of this session, so the client may keep it
    // and send it in a later one.
    body["canPersist"] = true;
}

void setDataBreakpoints(Dap &d, const json &args, json &body) {
    if (!d.launched) refuse("no program: launch one first");
    body["breakpoints"] =
        replaceset(d, DataSet, arrarg(args, "breakpoints"), [&d](const json &bp, json *) {
            std::string type = strarg(bp, "accessType", "write");
            if (type != "write") refuse("only writes can be watched");
            uint32_t a = memref(strarg(bp, "dataId"), 0);
            return newbreak(d, DataSet, 1, a, bp);
        });
}

void setInstructionBreakpoints(Dap &d, const json &args, json &body) {
    if (!d.launched) refuse("no program: launch one first");
    body["breakpoints"] =
        replaceset(d, InstructionSet, arrarg(args, "breakpoints"), [&d](const json &bp, json *) {
            uint32_t a = memref(strarg(bp, "instructionReference"), intarg(bp, "offset", 0));
            return newbreak(d, InstructionSet, 0, a, bp);
        });
}

void setFunctionBreakpoints(Dap &d, const json &args, json &body) {
    if (!d.launched) refuse("no program: launch one first");
    body["breakpoints"] =
        replaceset(d, FunctionSet, arrarg(args, "breakpoints"), [&d](const json &bp, json *) {
            uint32_t a = dbgaddress(d, strarg(bp, "name"));
            return newbreak(d, FunctionSet, 0, a, bp);
        });
}

// The breakpoints of one source file. A line without code has its breakpoint at the next
// line that has, which the answer gives; a line of several ranges (a macro's call) stops at
// its first.
void setBreakpoints(Dap &d, const json &args, json &body) {
    if (!d.launched) refuse("no program: launch one first");
    std::string path = strarg(field(args, "source"), "path");
    std::string file;
    std::string nofile;
    try {
        file = dbgfile(d, path);
    } catch (const Refused &r) {
        // Kept for later instead of failing the request: each breakpoint of the file is then
        // answered as unverified with this reason.
        nofile = r.msg;
    }
    // each source file has a set of its own
    int set = SourceSet;
    auto known = std::find(d.sourcefiles.begin(), d.sourcefiles.end(), path);
    if (known == d.sourcefiles.end()) known = d.sourcefiles.insert(d.sourcefiles.end(), path);
    // The position counts from 1, so the first file gets 16 + 1 = 17 and the second 33. Replacing
    // one file's breakpoints thus leaves those of the others in place.
    set = SourceSet + 16 * int(known - d.sourcefiles.begin() + 1);
    body["breakpoints"] =
        replaceset(d, set, arrarg(args, "breakpoints"), [&](const json &bp, json *ans) {
            if (!nofile.empty()) refuse(nofile);
            int line = int(intarg(bp, "line", 0, 1));
            // line goes in by address and may be moved on to a line that has code; the answer
            // reports it as it is afterwards.
            std::vector<uint32_t> at = dbglineaddrs(d, file, &line);
            (*ans)["line"] = line;
            (*ans)["source"] = sourcejson(d, file);
            return newbreak(d, set, 0, at.front(), bp);
        });
}

void gotoTargets(Dap &d, const json &args, json &body) {
    stopped(d);
    std::string file = dbgfile(d, strarg(field(args, "source"), "path"));
    int line = int(intarg(args, "line", 0, 1));
    std::vector<uint32_t> at = dbglineaddrs(d, file, &line);
    json targets = json::array();
    targets.push_back({
        {"id",                          at.front()                    },
        {"label",                       "line " + std::to_string(line)},
        {"line",                        line                          },
        {"instructionPointerReference", hexref(at.front())            }
    });
    body["targets"] = targets;
}

void cont(Dap &d, const json &args, json &body) {
    startmove(d, Move::Continue, args, "breakpoint");
    body["allThreadsContinued"] = true;
}

void next(Dap &d, const json &args, json &) { startmove(d, Move::Over, args, "step"); }
void stepIn(Dap &d, const json &args, json &) { startmove(d, Move::StepIn, args, "step"); }

void stepOut(Dap &d, const json &args, json &) {
    // Testing launched here leaves the message about a missing program to startmove; an empty list
    // of frames before a launch would otherwise give the wrong reason.
    if (d.launched && d.frames.empty()) refuse("no CALL is under way to step out of");
    startmove(d, Move::Out, args, "step");
    // The run is to end behind the CALL, three bytes on, with SP two higher than in the frame, the
    // return address being taken off. Matching SP as well keeps a return of a deeper recursion to
    // the same address from ending the step.
    d.a = d.frames.back().call + 3, d.sp = d.frames.back().sp + 2;
}

// Steps back: an instruction, or to the beginning of the line before.
void stepBack(Dap &d, const json &args, json &) {
    startmove(d, Move::None, args, "step");
    // Goes back within the request and not in slices, so no other request is looked at until it is
    // done. The outcome is left in d.after, which handle() tells after the response.
    Halted h = d.bylines ? dbglineback(d, 1) : dbgbackward(d, Goal::Steps, 1);
    d.after = h;
}

void reverseContinue(Dap &d, const json &args, json &) {
    startmove(d, Move::None, args, "breakpoint");
    d.after = dbgbackward(d, Goal::Forever, 0);
}

void pause(Dap &d, const json &, json &) {
    if (!d.launched) refuse("no program: launch one first");
    // A pause while the machine is at rest is answered, but no stop follows, since none was under
    // way. Otherwise the stop is sent after the response and ends the motion.
    if (d.move != Move::None) d.paused = 1;
}

void gotoreq(Dap &d, const json &args, json &) {
    stopped(d);
    if (d.gone) refuse("the program has ended");
    int64_t id = intarg(args, "targetId", 0, 1);
    // The id comes back from the client as any number, so it is checked to be an address before it
    // becomes the PC.
    if (id < 0 || id >= int64_t(MemSize)) refuse("no goto target " + std::to_string(id));
    d.m.pc = uint32_t(id);
    if (dbghand(d)) d.notice("The step-back record starts again here.");
    d.gotohere = 1;
}

void disassemble(Dap &d, const json &args, json &body) {
    if (!d.launched) refuse("no program: launch one first");
    uint32_t base = memref(strarg(args, "memoryReference"), intarg(args, "offset", 0));
    int64_t first = intarg(args, "instructionOffset", 0);
    int64_t count = intarg(args, "instructionCount", 0, 1);
    if (count < 0 || count > 100000) refuse("an instruction count from 0 to 100000");
    if (first < -int64_t(MemSize) || first > int64_t(MemSize))
        refuse("no instruction offset " + std::to_string(first) + " within memory");
    // instructions have no fixed length: decode from 0 to base, which is held a start
    std::vector<uint32_t> starts;
    for (uint32_t p = 0; p < base;) {
        starts.push_back(p);
        size_t len;
        insnline(d.map, dbgat(d.m, p), &len);
        p += uint32_t(len);
    }
    while (!starts.empty() && starts.back() >= base)
        starts.pop_back();
    // The index of base, from which instructionOffset counts; the starts before it serve negative
    // offsets.
    size_t at = starts.size();
    // Goes only as far as the request reaches. With instructionOffset -2 and a count of 5, first +
    // count is 3: three instructions from base on, and the two before it are there already.
    for (uint32_t p = base; p < MemSize && int64_t(starts.size() - at) < first + count;) {
        starts.push_back(p);
        size_t len;
        insnline(d.map, dbgat(d.m, p), &len);
        p += uint32_t(len);
    }
    json list = json::array();
    for (int64_t k = first; k < first + count; k++) {
        int64_t i = int64_t(at) + k;
        // The protocol wants exactly count entries, so places before 0 or past the end of memory
        // are filled with invalid ones instead of being left out.
        if (i < 0 || i >= int64_t(starts.size())) {
            list.push_back({
                {"address",          hexref(i < 0 ? 0 : MemSize)},
                {"instruction",      ""                         },
                {"presentationHint", "invalid"                  }
            });
            continue;
        }
        uint32_t p = starts[size_t(i)];
        Before b = dbgat(d.m, p);
        std::string text;
        size_t len = decode(d.map, b.code, b.n, 0, p, &text);
        // Bytes that make no instruction are shown as data, one byte at a time. The length must be
        // set to 1 too, for the loop over the bytes.
        if (!len) text = "DB " + hexh(b.code[0], 2), len = 1;
        std::string bytes;
        for (size_t j = 0; j < len; j++) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", unsigned(b.code[j]));
            bytes += (j ? " " : "") + std::string(hex);
        }
        size_t lead = text.find_first_not_of(' ');
        json ins = {
            {"address",          hexref(p)                                        },
            {"instructionBytes", bytes                                            },
            {"instruction",      text.substr(lead == std::string::npos ? 0 : lead)}
        };
        Srcpos pos;
        if (dbgplace(d, p, &pos)) ins["location"] = sourcejson(d, pos.file), ins["line"] = pos.line;
        if (const Mapsymbol *l = labelat(d, p)) ins["symbol"] = l->name;
        list.push_back(ins);
    }
    body["instructions"] = list;
}

void readMemory(Dap &d, const json &args, json &body) {
    if (!d.launched) refuse("no program: launch one first");
    uint32_t a = memref(strarg(args, "memoryReference"), intarg(args, "offset", 0));
    int64_t n = intarg(args, "count", 0, 1);
    if (n < 0) refuse("the count cannot be negative");
    // memref keeps a below MemSize, so the difference cannot wrap. Four bytes before the end, a
    // count of 10 gives 4 bytes of data and 6 unreadable.
    uint64_t have = std::min<uint64_t>(uint64_t(n), MemSize - a);
    body["address"] = hexref(a);
    body["data"] = tobase64(d.m.mem.data() + a, size_t(have));
    if (have < uint64_t(n)) body["unreadableBytes"] = uint64_t(n) - have;
}

void writeMemory(Dap &d, const json &args, json &body) {
    stopped(d);
    uint32_t a = memref(strarg(args, "memoryReference"), intarg(args, "offset", 0));
    std::vector<uint8_t> data = frombase64(strarg(args, "data"));
    size_t room = MemSize - a;
    // Data that passes the end is refused as a whole, with nothing written, unless the client
    // allows a part; then what fits is written and bytesWritten says how much.
    if (data.size() > room && !boolarg(args, "allowPartial"))
        refuse(std::to_string(data.size()) + " bytes at " + hexw(a) + " pass the end of memory");
    size_t n = std::min(room, data.size());
    std::copy(data.begin(), data.begin() + long(n), d.m.mem.begin() + a);
    if (dbghand(d)) d.notice("The step-back record starts again here.");
    body["bytesWritten"] = n;
    d.flush();
}

void disconnect(Dap &d, const json &, json &) { d.ended = 1; }

// The machine has no exceptions to choose from (a fault always stops it), but a client may
// send the request all the same.
void setExceptionBreakpoints(Dap &, const json &, json &body) {
    body["breakpoints"] = json::array();
}

struct Request {
    const char *name;
    Handler run;
};

// A new request needs a row here, and a true entry in initialize if the protocol has a capability
// for it. handle() also compares the function pointers to tell what follows a response.
const Request requests[] = {
    {"configurationDone",         configurationDone        },
    {"continue",                  cont                     },
    {"dataBreakpointInfo",        dataBreakpointInfo       },
    {"disassemble",               disassemble              },
    {"disconnect",                disconnect               },
    {"evaluate",                  evaluate                 },
    {"goto",                      gotoreq                  },
    {"gotoTargets",               gotoTargets              },
    {"initialize",                initialize               },
    {"launch",                    launch                   },
    {"next",                      next                     },
    {"pause",                     pause                    },
    {"readMemory",                readMemory               },
    {"reverseContinue",           reverseContinue          },
    {"scopes",                    scopes                   },
    {"setBreakpoints",            setBreakpoints           },
    {"setDataBreakpoints",        setDataBreakpoints       },
    {"setExceptionBreakpoints",   setExceptionBreakpoints  },
    {"setFunctionBreakpoints",    setFunctionBreakpoints   },
    {"setInstructionBreakpoints", setInstructionBreakpoints},
    {"setVariable",               setVariable              },
    {"stackTrace",                stackTrace               },
    {"stepBack",                  stepBack                 },
    {"stepIn",                    stepIn                   },
    {"stepOut",                   stepOut                  },
    {"threads",                   threads                  },
    {"variables",                 variables                },
    {"writeMemory",               writeMemory              },
};

void respond(Dap &d, int64_t reqseq, const std::string &command, const json *body,
             const std::string &error) {
    json r = {
        {"type",        "response"   },
        {"request_seq", reqseq       },
        {"command",     command      },
        {"success",     error.empty()}
    };
    if (!error.empty()) r["message"] = error;
    if (body && !body->empty()) r["body"] = *body;
    // The reason is given twice: as the short message and as the structured error that clients
    // show to the user.
    if (!error.empty())
        r["body"] = {
            {"error", {{"id", 1}, {"format", error}}}
        };
    d.send(r);
}

// One message: a request answered, what follows it sent after the answer.
void handle(Dap &d, const std::string &text) {
    // A fault of the framing has no request to refer to, so it is answered with request number 0
    // and no command.
    if (!text.empty() && text[0] == '\0') return respond(d, 0, "", nullptr, text.substr(1));
    // The last argument turns exceptions off; bad text gives a discarded value, tested on the next
    // line.
    json msg = json::parse(text, nullptr, false);
    if (msg.is_discarded()) return respond(d, 0, "", nullptr, "a message that is no JSON");
    const json &seq = field(msg, "seq"), &cmd = field(msg, "command");
    int64_t reqseq = seq.is_number_integer() ? seq.get<int64_t>() : 0;
    std::string command = cmd.is_string() ? cmd.get<std::string>() : "";
    if (field(msg, "type") != "request" || !cmd.is_string())
        return respond(d, reqseq, command, nullptr, "a message that is no request");
    const Request *req = nullptr;
    for (const Request &r : requests)
        if (command == r.name) req = &r;
    if (!req) return respond(d, reqseq, command, nullptr, "no request '" + command + "'");
    json body = json::object();
    // Why::Slice stands for nothing to tell. These marks are cleared before each request, so one
    // left by a request that failed halfway cannot cause an event after a later one.
    d.after = Halted{Why::Slice};
    d.paused = 0, d.gotohere = 0;
    try {
        req->run(d, field(msg, "arguments"), body);
    } catch (const Refused &r) {
        // A refusal ends here, so a failed request sends its response and none of the events
        // below.
        return respond(d, reqseq, command, nullptr, r.msg);
    } catch (const json::exception &e) {
        return respond(d, reqseq, command, nullptr, std::string("bad arguments: ") + e.what());
    }
    respond(d, reqseq, command, &body, "");
    if (req->run == initialize) return;
    // Sent after launch and not after initialize, because initialized invites the client to set
    // breakpoints, and those requests are refused without a program.
    if (req->run == launch) return d.event("initialized");
    if (req->run == configurationDone) return begin(d);
    if (d.paused) return sendstopped(d, "pause");
    if (d.gotohere) return sendstopped(d, "goto");
    if (d.after.why != Why::Slice) return halted(d, d.after);
}

}  // namespace

int vmdap(std::FILE *in, std::FILE *out) {
    Inbox box;
    std::thread reader(readmessages, in, &box);
    reader.detach();  // it may wait on the input for good once the session is over
    Dap d(out);
    while (!d.ended && !d.failed) {
        // Each pass either answers one message or runs one slice. Waiting messages go first, so a
        // pause is seen before the machine takes more steps.
        std::string msg;
        int got = 0;
        {
            std::unique_lock<std::mutex> l(box.mu);
            // Waits only when the machine is at rest. During a motion an empty queue means to run
            // on, not to sleep.
            if (d.move == Move::None)
                box.cv.wait(l, [&box] { return !box.q.empty() || box.ended; });
            // With the input over and nothing left to answer the session ends, even in the middle
            // of a run, since no one could pause it any more.
            if (box.q.empty() && box.ended) break;
            if (!box.q.empty()) msg = std::move(box.q.front()), box.q.pop_front(), got = 1;
        }
        if (got)
            handle(d, msg);
        else
            runslice(d);
    }
    if (d.con.in) std::fclose(d.con.in);
    return d.failed ? VmFile : VmOk;
}

}  // namespace kelm
