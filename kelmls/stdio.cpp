// The language server's loop on the standard streams: bytes read as they come, framed,
// handed to the session, its answers written back; the pause before a run is the wait's
// timeout.
#include "kelmls/frame.h"
#include "kelmls/server.h"
#include "kelmls/session.h"

#include <cerrno>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <chrono>
#include <condition_variable>
#include <deque>
#include <io.h>
#include <mutex>
#include <thread>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace kelmls {

namespace {

#if defined(_WIN32)
// Windows cannot wait for a pipe with a timeout: a thread of its own reads the input and hands
// each piece over. It lives as long as the process, since a read may block until the end.
struct Reader {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> got;
    bool ended = false;

    explicit Reader(int in) {
        std::thread([this, in] {
            static char buf[65536];
            for (;;) {
                const int n = _read(in, buf, sizeof buf);
                std::lock_guard<std::mutex> hold(m);
                if (n <= 0)
                    ended = true;
                else
                    got.emplace_back(buf, size_t(n));
                cv.notify_one();
                if (n <= 0) return;
            }
        }).detach();
    }

    // The next piece within timeout milliseconds (-1: wait) into *s: 1, or 0 when none came,
    // -1 when the input has ended.
    int take(int timeout, std::string *s) {
        std::unique_lock<std::mutex> hold(m);
        const auto ready = [this] { return !got.empty() || ended; };
        if (timeout < 0)
            cv.wait(hold, ready);
        else if (!cv.wait_for(hold, std::chrono::milliseconds(timeout), ready))
            return 0;
        if (got.empty()) return -1;
        *s = std::move(got.front());
        got.pop_front();
        return 1;
    }
};

int putout(int fd, const char *p, size_t n) { return _write(fd, p, unsigned(n)); }
#else
int putout(int fd, const char *p, size_t n) { return int(::write(fd, p, n)); }
#endif

struct Loop {
    int in, out;
    Session s;
    Framer frame{MaxBody};
    bool gone = false;  // the client can no longer be written to

    void write(const std::vector<std::string> &bodies) {
        for (const std::string &b : bodies) {
            const std::string msg = "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
            size_t off = 0;
            while (!gone && off < msg.size()) {
                const int n = putout(out, msg.data() + off, msg.size() - off);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0)
                    gone = true;  // nothing more can be said
                else
                    off += size_t(n);
            }
        }
    }

    // Reads what the input has within timeout milliseconds (-1: wait) and handles every
    // whole message in it: -1 when the input has ended, 0 when nothing came, 1 when bytes did.
    int readsome(int timeout) {
#if defined(_WIN32)
        static Reader *reader = new Reader(in);
        std::string piece;
        const int r = reader->take(timeout, &piece);
        if (r <= 0) return r;
        frame.feed(piece.data(), piece.size());
#else
        pollfd p{in, POLLIN, 0};
        const int r = ::poll(&p, 1, timeout);
        if (r < 0) return errno == EINTR ? 0 : -1;
        if (r == 0) return 0;
        char buf[65536];
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
        if (n == 0) return -1;
        frame.feed(buf, size_t(n));
#endif
        std::string body, why;
        for (;;) {
            const Framer::Got g = frame.next(body, why);
            if (g == Framer::More) break;
            write(g == Framer::Fault ? s.fault(why) : s.handle(body));
            if (s.done()) break;
        }
        return 1;
    }
};

}  // namespace

int serve(int in, int out) {
    Loop l{in, out, Session(), Framer(MaxBody), false};
    l.s.onpump([&l] {
        while (!l.s.done() && !l.gone && l.readsome(0) > 0) {
        }
    });
    for (;;) {
        if (l.s.done()) return l.s.status();
        if (l.gone) return 1;
        const int wait = l.s.pending();
        if (wait == 0) {
            l.write(l.s.idle());
            continue;
        }
        if (l.readsome(wait) < 0) {
            l.write(l.s.idle());
            return l.s.status();
        }
    }
}

}  // namespace kelmls
