// The fields of a statement line as the dispatch reads them, for the language server.
#include "kelmls/scan.h"

#include "base/codes.h"
#include "base/formats.h"
#include "base/text.h"
#include "expr/expr.h"
#include "state/state.h"

#include <cstring>

using namespace kelm;

namespace kelmls {

// Splits a source line into label, operation word, arguments and comment, all kept as offsets into
// that line. linestarts and lineof cut single lines out of a text; scanline finds words with
// skipblanks and wordend, lets stmtend find where the statement stops and has tokens cut up the
// arguments before that point. The caller's isop helps decide whether a first word without a colon
// is a label. literal borrows the core's number lexer and puts back the shared state in as that it
// disturbs.
static bool blank(char c) { return isblank_((unsigned char)c); }

// Offset 0 is always there, so an empty text has one empty line, and a text ending in a line feed
// has an empty last one: "a\nb\n" gives 0, 2 and 4.
std::vector<size_t> linestarts(std::string_view text) {
    std::vector<size_t> s{0};
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n') s.push_back(i + 1);
    return s;
}

// starts must come from linestarts on this same text, as its offsets are used unchecked. A line
// number past the end gives an empty view.
std::string_view lineof(std::string_view text, const std::vector<size_t> &starts, size_t n) {
    if (n >= starts.size()) return {};
    size_t b = starts[n], e = n + 1 < starts.size() ? starts[n + 1] : text.size();
    while (e > b && (text[e - 1] == '\n' || text[e - 1] == '\r'))
        e--;
    return text.substr(b, e - b);
}

bool validname(std::string_view w) {
    if (w.empty() || w.size() > 32 || isdec((unsigned char)w[0])) return false;
    for (char c : w)
        if (!isnamech((unsigned char)c)) return false;
    return true;
}

// Returns i itself when no word starts there, which scanline uses as its test for a missing word.
int wordend(std::string_view l, int i) {
    while (i < int(l.size()) && !blank(l[i]) && !atend((unsigned char)l[i]))
        i++;
    return i;
}

static int skipblanks(std::string_view l, int i) {
    while (i < int(l.size()) && blank(l[i]))
        i++;
    return i;
}

int literal(std::string_view s, int32_t *value, bool *bad) {
    // the core's lexer reads from a NUL-ended text and leaves its verdict in the line's
    // error word, which the next run clears
    char buf[80];
    // Only the first 79 bytes reach the lexer, leaving room for the closing NUL.
    size_t n = s.size() < sizeof buf - 1 ? s.size() : sizeof buf - 1;
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
    const uint32_t saved = as.lerr;
    const int32_t savednum = as.number;
    // Cleared so that an ErrNumber found after getnum can only come from this literal; the saved
    // error word and number go back below, so the call leaves no trace in either.
    as.lerr = 0;
    const int len = getnum(buf);
    *value = as.number;
    *bad = (as.lerr & ErrNumber) != 0;
    as.lerr = saved;
    as.number = savednum;
    return len;
}

static void tokens(std::string_view l, int i, int end, std::vector<Token> &out) {
    while (i < end) {
        const unsigned char c = l[i];
        if (blank(c)) {
            i++;
            continue;
        }
        int j = i + 1;
        Tk k = Tk::Other;
        if (c == '\'' || c == '"') {
            k = Tk::String;
            while (j < end) {
                if (l[j] == char(c)) {
                    // A doubled quote stands for one quote inside the string, so 'it''s' is a
                    // single token of 7 characters. A string with no closing quote runs to end.
                    if (j + 1 < end && l[j + 1] == char(c)) {
                        j += 2;
                        continue;
                    }
                    j++;
                    break;
                }
                j++;
            }
        } else if (isdec(c)) {
            k = Tk::Number;
            while (j < end && (isnamech((unsigned char)l[j]) || l[j] == '.'))
                j++;
        } else if (isnamech(c)) {
            k = Tk::Name;
            while (j < end && isnamech((unsigned char)l[j]))
                j++;
            if (c == '$' && j == i + 1) k = Tk::Other;  // the location counter
        }
        out.push_back({k, i, j});
        i = j;
    }
}

// Where the statement ends: the first ";" outside a string (a NUL ends it as well).
static int stmtend(std::string_view l, int from, int *comment) {
    char q = 0;
    for (int i = from; i < int(l.size()); i++) {
        const char c = l[i];
        if (q) {
            // Doubled quotes need no case of their own: the first closes the string and the second
            // reopens it at once, so the semicolon in 'a'';' stays inside. After an unclosed quote
            // no semicolon counts as a comment.
            if (c == q) q = 0;
        } else if (c == '\'' || c == '"') {
            q = c;
        } else if (c == ';' || c == 0) {
            *comment = c == ';' ? i : -1;
            return i;
        }
    }
    *comment = -1;
    return int(l.size());
}

Statement scanline(std::string_view l, const std::function<bool(std::string_view)> &isop) {
    Statement st;
    int i = skipblanks(l, 0);
    int fe = wordend(l, i);
    if (fe == i) {
        if (i < int(l.size()) && l[i] == ';') st.comment = i;
        return st;
    }
    // a name with one or two colons is a label, wherever it stands
    int ne = i;
    while (ne < fe && l[ne] != ':')
        ne++;
    // A word that starts with a colon has no name before it and is not taken as a label here.
    if (ne < fe && ne > i) {
        st.label = i;
        st.labelend = ne;
        st.colons = ne + 1 < fe && l[ne + 1] == ':' ? 2 : 1;
        // The operation may follow the colon without a blank: in "L1:NOP" ne is 2 and colons 1, so
        // the next word starts at 3.
        i = skipblanks(l, ne + st.colons);
        fe = wordend(l, i);
        if (fe == i) {
            if (i < int(l.size()) && l[i] == ';') st.comment = i;
            return st;
        }
    } else {
        const int j = skipblanks(l, fe);
        const int je = wordend(l, j);
        // the name that SET, EQU and MACRO define, or a name before the operation word
        const std::string_view w2 = l.substr(j, je - j);
        const bool named = foldeq(std::string(w2).c_str(), "SET") ||
                           foldeq(std::string(w2).c_str(), "EQU") ||
                           foldeq(std::string(w2).c_str(), MacroWord);
        // A defining second word wins even when the first is an operation word, so in "MOV EQU 5"
        // MOV becomes the label. Without a second word the first stays the operation, even if isop
        // does not know it.
        if (je > j && (named || !isop(l.substr(i, fe - i)))) {
            st.label = i;
            st.labelend = fe;
            i = j;
            fe = je;
        }
    }
    st.op = i;
    st.opend = fe;
    const int a = skipblanks(l, fe);
    const int end = stmtend(l, a, &st.comment);
    // args is set only when something other than blanks stands before the comment or the line's
    // end.
    if (a < end) {
        st.args = a;
        tokens(l, a, end, st.toks);
    }
    if (st.comment < 0 && end < int(l.size()) && l[end] == ';') st.comment = end;
    return st;
}

}  // namespace kelmls
