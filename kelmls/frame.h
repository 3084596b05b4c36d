// The message reader of the language server: Content-Length framed bodies taken out of the
// bytes of the input as they arrive, each bounded, so that no input makes it hold more than
// one message's worth or wait for ever on a header that never ends.
#pragma once

#include <cstddef>
#include <string>

namespace kelmls {

// The longest message body the server takes: a document of tens of megabytes still fits.
inline constexpr size_t MaxBody = size_t(64) << 20;

class Framer {
  public:
    // maxbody: the longest body kept; a longer one is skipped and reported.
    explicit Framer(size_t maxbody) : maxbody_(maxbody) {}
    // Takes the next bytes of the input.
    void feed(const char *p, size_t n);
    enum Got { More, Message, Fault };
    // The next whole message into body (Message), a framing fault with its reason (Fault;
    // the faulty header or body is dropped and reading goes on after it), or More when the
    // bytes so far hold no whole message.
    Got next(std::string &body, std::string &why);
    // Bytes held for a message not yet whole.
    size_t held() const { return buf_.size() - at_; }

  private:
    static constexpr size_t MaxHeader = 8192;
    size_t maxbody_;
    std::string buf_;
    size_t at_ = 0;         // where the unread bytes start in buf_
    size_t skip_ = 0;       // bytes of a refused body still to drop
    bool eatline_ = false;  // the rest of an overlong header line is still to drop
};

}  // namespace kelmls
