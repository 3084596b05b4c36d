// The profile check: each line read as kelm's loader reads it, and every place where the
// loader stops, misreads, or loads an entry that cannot assemble as its author meant.
#include "base/formats.h"
#include "base/hints.h"
#include "base/text.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "reader/reader.h"

#include <cstring>
#include <string>

namespace kelm {

static const char *const fieldname[] = {"mnemonic", "opcode field", "length field", "kinds field"};

// One piece split as the loader splits it: the texts of the fields it found, and the
// first field that no space ends (4 when all four are ended).
struct Split {
    std::string f[4];  // the field texts
    int nf;            // fields with text
    int open;          // index of the first field without its space
};

// The scan's progress: where the loader stands, and what the analysis has seen.
struct Scan {
    Proscan *ps;
    int line;        // line number of the piece being read
    int count;       // entries the loader has kept
    int stopped;     // the loader has stopped at a bad line
    int ended;       // the loader has kept 255 entries and reads no further
    int stopdiag;    // index of the diagnostic of the loader's stop, -1 when none
    size_t stopent;  // entries seen up to the stop
    int limitdiag;   // index of the diagnostic of the 256th entry, -1 when none
    int longline;    // the last line reported as too long
    int nulline;     // the last line reported for a NUL byte
};

static void diag(Scan *s, const std::string &text) {
    s->ps->diagline.push_back(s->line);
    s->ps->diags.push_back(text);
}

static std::string hex16(int32_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%X", unsigned(uint16_t(uint32_t(v))));
    return buf;
}

static std::string quoted(const std::string &t) { return "\"" + printable(t) + "\""; }

static void split(const char *s, Split *sp) {
    const char *end = std::strchr(s, ' ');
    sp->open = 0;
    sp->nf = 1;
    sp->f[0] = end ? std::string(s, end) : std::string(s);
    if (!end) return;
    for (int j = 1; j < 4; j++) {
        const char *p = end;
        while (*p == ' ')
            p++;
        end = std::strchr(p, ' ');
        sp->f[j] = end ? std::string(p, end) : std::string(p);
        if (!end) {
            sp->open = j;
            sp->nf = j + (*p != 0);
            return;
        }
    }
    sp->open = 4;
    sp->nf = 4;
}

// The bytes of a field that no space separates: a tab or any other control byte. The
// note tail tells what the field then reads as.
static int badbyte(Scan *s, int j, const std::string &t, const std::string &tail) {
    for (unsigned char c : t) {
        if (c >= 0x21 && c <= 0x7E) continue;
        std::string what = std::string("the ") + fieldname[j] + " " + quoted(t);
        char hx[8];
        std::snprintf(hx, sizeof hx, "0x%02X", unsigned(c));
        if (c == '\t')
            diag(s,
                 what + " holds a tab, which separates no fields: it is part of the field" + tail);
        else
            diag(s, what + " holds the byte " + hx + ", which is part of the field" + tail);
        return 1;
    }
    return 0;
}

// A number field read as the loader reads it, and what is wrong with its text.
static int16_t number(Scan *s, int j, const std::string &t) {
    int32_t v = 0;
    int n = xtoi(t.c_str(), &v);
    int16_t got = int16_t(uint16_t(uint32_t(v)));
    if (badbyte(s, j, t, ", read as " + hex16(v))) return got;
    std::string what = std::string("the ") + fieldname[j] + " " + quoted(t);
    if (n == -2)
        diag(s, what + " has more than 8 significant digits: it is read as " + hex16(v));
    else if (size_t(n) != t.size())
        diag(s, what + " is not a hexadecimal number: it is read as " + hex16(v));
    else if (uint32_t(v) > 0xFFFF)
        diag(s, what + " does not fit 16 bits: it is read as " + hex16(v));
    return got;
}

// The mnemonic's own faults: too long for a slot, or a word no source line can write.
static void mnemo(Scan *s, const std::string &m, int bad) {
    std::string what = "the mnemonic " + quoted(m);
    if (m.size() > ProNameLen)
        diag(s, what + " is longer than 10 characters: its entry takes a slot that no "
                       "source line can reach");
    else if (bad)
        return;
    else if (m.find(':') != std::string::npos)
        diag(s, what + " holds \":\": a source line takes it for a label");
    else if (m.find(',') != std::string::npos)
        diag(s, what + " holds \",\": a source line reads its operands from inside it");
}

// Where the loader stops: a field is missing, or the fourth lacks its trailing blank.
// Returns 1 for the line at which the loader itself stops.
static int stop(Scan *s, const Split &sp) {
    std::string t = sp.open == 3 && sp.nf == 4
                        ? "the fourth field is not followed by a blank: loading stops here"
                        : "the line has " + std::to_string(sp.nf) +
                              (sp.nf == 1 ? " field" : " fields") +
                              ", not four each followed by a blank: loading stops here";
    int first = !s->stopped && !s->ended;
    if (first) {
        s->stopped = 1;
        s->stopdiag = int(s->ps->diags.size());
    }
    diag(s, t);
    return first;
}

// The entry's size in the two passes against what its operand kinds call for.
static void sizes(Scan *s, const Proent &e) {
    int p1 = size1(e.data, e.form), p2 = size2(e.data, e.form), want = sizekinds(e.form);
    if (p1 == want && p2 == want) return;
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%s: the length %02X disagrees with the operand kinds %02X, which need %d "
                  "%s: pass 1 reserves %d and pass 2 writes %d%s",
                  printable(e.mnemo).c_str(), unsigned(uint16_t(e.data)),
                  unsigned(uint16_t(e.form)), want, want == 1 ? "byte" : "bytes", p1, p2,
                  p1 != p2 ? ", so every later label moves" : "");
    diag(s, buf);
}

// What the entry's mnemonic does to the others: shadowed by an earlier one, or hiding a
// directive or a macro keyword.
static void names(Scan *s, const Proent &e) {
    const std::string &m = e.mnemo;
    if (m.empty() || m.size() > ProNameLen) return;
    for (const Proent &o : s->ps->ents) {
        if (&o == &e) break;
        if (o.mnemo != m) continue;
        diag(s, printable(m) + " is shadowed by the entry on line " + std::to_string(o.line) +
                    ": a source line always gets that one");
        break;
    }
    for (const Keyword &k : keywords)
        if (m == k.word)
            diag(s, "the mnemonic " + m + " hides the directive " + m +
                        ": every such statement assembles as this instruction");
    if (m == MacroWord || m == EndmWord)
        diag(s, "the mnemonic " + m + " can never be used: the macro processor takes the line");
}

// An entry of four fields: kept when the loader still reads, then checked as a whole.
static void entry(Scan *s, const Split &sp, int16_t v[4]) {
    Proent e;
    e.line = s->line;
    e.mnemo = sp.f[0];
    e.code = v[1], e.data = v[2], e.form = v[3];
    e.loaded = sp.open == 4 && !s->stopped && !s->ended;
    if (e.loaded) s->count++;
    if (uint16_t(e.code) > 0xFF)
        diag(s, "the opcode " + hex16(e.code) + " is above FF: kelm writes only its low 8 bits, " +
                    hex16(e.code & 0xFF));
    s->ps->ents.push_back(e);
    sizes(s, s->ps->ents.back());
    names(s, s->ps->ents.back());
    if (s->ps->ents.size() == ProMaxEntries + 1) {
        s->limitdiag = int(s->ps->diags.size());
        diag(s, "this is entry 256: the loader reads at most 255 entries");
    }
}

// One tidied piece that holds something: its fields, its entry, where loading stops.
static void scanline(Scan *s, const char *text) {
    Split sp;
    split(text, &sp);
    int16_t v[4] = {0, 0, 0, 0};
    mnemo(s, sp.f[0], badbyte(s, 0, sp.f[0], ""));
    for (int j = 1; j < sp.nf; j++)
        v[j] = number(s, j, sp.f[j]);
    int first = sp.open < 4 && stop(s, sp);
    if (sp.nf == 4) entry(s, sp, v);
    if (first) s->stopent = s->ps->ents.size();
}

// The faults of the line as text: a NUL byte, a length the buffer cuts, no line end.
// Returns 1 when the piece is the file's last line and has no line end.
static int rawline(Scan *s, const char *buf, int n, FILE *f) {
    if (std::memchr(buf, 0, size_t(n)) && s->nulline != s->line) {
        s->nulline = s->line;
        diag(s, "the line holds a NUL byte: the loader reads it only up to there");
    }
    if (n > 0 && buf[n - 1] == '\n') return 0;
    int c = std::getc(f);
    if (c == EOF) return 1;
    std::ungetc(c, f);
    if (s->longline != s->line) {
        s->longline = s->line;
        diag(s, "the line is longer than 253 characters: the loader reads it in pieces, "
                "cuts the last character of each, and takes each piece for a line");
    }
    return 0;
}

// The counts that the stop and the limit leave out are known only at the end.
static void counts(Scan *s) {
    Proscan *ps = s->ps;
    if (s->stopdiag >= 0) {
        size_t lost = ps->ents.size() - s->stopent;
        ps->diags[size_t(s->stopdiag)] +=
            ", and the " + std::to_string(lost) +
            (lost == 1 ? " entry after it is not loaded" : " entries after it are not loaded");
    }
    if (s->limitdiag >= 0) {
        size_t lost = ps->ents.size() - ProMaxEntries;
        ps->diags[size_t(s->limitdiag)] +=
            ": this one and the " + std::to_string(lost - 1) + " after it are ignored";
    }
    ps->nloaded = s->count;
}

void scanpro(FILE *f, Proscan *ps) {
    Scan s = {ps, 1, 0, 0, 0, -1, 0, -1, 0, 0};
    ps->ents.clear();
    ps->diagline.clear();
    ps->diags.clear();
    char buf[ProPiece + 1];
    int n;
    // pieces as the loader reads them, with their lengths, which the loader cannot see
    while ((n = textpiece(buf, ProPiece, f)) >= 0) {
        if (!s.stopped && s.count >= ProMaxEntries) s.ended = 1;
        int endsline = n > 0 && buf[n - 1] == '\n';
        int last = rawline(&s, buf, n, f);
        protidy(buf);
        if (buf[0]) scanline(&s, buf);
        if (last) diag(&s, "the last line has no line end: the loader cuts its last character");
        if (endsline) s.line++;
    }
    counts(&s);
}

void fillpro(const Proscan &ps, Profile *p) {
    proclear(*p);
    for (const Proent &e : ps.ents)
        if (e.loaded) proadd(*p, e.mnemo.c_str(), e.code, e.data, e.form);
}

int reportpro(const char *name, const Proscan &ps, FILE *f) {
    for (size_t k = 0; k < ps.diags.size(); k++)
        std::fprintf(f, "%s:%d: %s\n", name, ps.diagline[k], ps.diags[k].c_str());
    size_t p = ps.diags.size();
    std::fprintf(f, "%s: %d %s loaded, ", name, ps.nloaded, ps.nloaded == 1 ? "entry" : "entries");
    if (!p)
        std::fprintf(f, "sound\n");
    else
        std::fprintf(f, "%zu %s\n", p, p == 1 ? "problem" : "problems");
    return p ? 1 : 0;
}

}  // namespace kelm
