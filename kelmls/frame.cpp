// The framing of the base protocol: header lines ended by CR LF, a blank line, the body.
#include "kelmls/frame.h"

#include "base/text.h"

#include <cstring>

using namespace kelm;

namespace kelmls {

void Framer::feed(const char *p, size_t n) {
    if (skip_ > 0) {
        size_t d = n < skip_ ? n : skip_;
        skip_ -= d;
        p += d;
        n -= d;
    }
    // the rest of an overlong header line goes, up to its line end
    while (eatline_ && n > 0) {
        eatline_ = *p != '\n';
        p++;
        n--;
    }
    if (at_ > 0 && at_ == buf_.size()) {
        buf_.clear();
        at_ = 0;
    } else if (at_ > 65536 && at_ * 2 > buf_.size()) {
        buf_.erase(0, at_);
        at_ = 0;
    }
    buf_.append(p, n);
}

// The value of a Content-Length header line, -1 when the line is another header, -2 when it
// is this header with no sound number.
static long long contentlength(const std::string &l) {
    static const char key[] = "content-length:";
    const size_t k = sizeof key - 1;
    if (l.size() < k) return -1;
    for (size_t i = 0; i < k; i++)
        if (upper((unsigned char)l[i]) != upper((unsigned char)key[i])) return -1;
    size_t i = k;
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t'))
        i++;
    long long v = 0;
    size_t digits = 0;
    for (; i < l.size() && isdec((unsigned char)l[i]); i++, digits++) {
        if (v > (1LL << 40)) return -2;
        v = v * 10 + (l[i] - '0');
    }
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t'))
        i++;
    return digits == 0 || i != l.size() ? -2 : v;
}

Framer::Got Framer::next(std::string &body, std::string &why) {
    if (skip_ > 0 || eatline_) return More;
    // stray line ends between messages are passed over
    while (at_ < buf_.size() && (buf_[at_] == '\r' || buf_[at_] == '\n'))
        at_++;
    // the header block ends at the first empty line; a lone LF is taken as a line end too
    size_t p = at_;
    long long len = -1;
    bool bad = false;
    for (;;) {
        const size_t nl = buf_.find('\n', p);
        if (nl == std::string::npos || nl - at_ > MaxHeader) {
            if (nl == std::string::npos && buf_.size() - at_ <= MaxHeader) return More;
            at_ = nl == std::string::npos ? buf_.size() : nl + 1;
            eatline_ = nl == std::string::npos;
            why = "header too long";
            return Fault;
        }
        size_t e = nl;
        if (e > p && buf_[e - 1] == '\r') e--;
        const std::string l = buf_.substr(p, e - p);
        p = nl + 1;
        if (l.empty()) break;
        const long long v = contentlength(l);
        if (v == -2) bad = true;
        if (v >= 0) len = v;
    }
    if (bad || len < 0) {
        at_ = p;
        why = bad ? "bad Content-Length" : "no Content-Length header";
        return Fault;
    }
    const size_t have = buf_.size() - p;
    if (size_t(len) > maxbody_) {
        if (have >= size_t(len)) {
            at_ = p + size_t(len);
            why = "message body longer than the server takes";
            return Fault;
        }
        skip_ = size_t(len) - have;
        at_ = buf_.size();
        why = "message body longer than the server takes";
        return Fault;
    }
    if (have < size_t(len)) return More;  // the header is read again with the whole body
    body.assign(buf_, p, size_t(len));
    at_ = p + size_t(len);
    return Message;
}

}  // namespace kelmls
