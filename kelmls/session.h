// The language server as a session that its caller drives: one message's body in, the
// bodies to send out. It needs no descriptor, thread or timer of its own, so that the
// standard streams' loop (serve) and a playground's worker each drive it their own way.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelmls {

struct Options {
    // the session changes the process's directory to each run's working directory, so
    // that names are found as kelm finds them from there; false leaves it alone
    bool enterdir = true;
};

class Session {
  public:
    explicit Session(const Options &o = Options());
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // One message's body (JSON-RPC); returns the bodies to send, in order.
    std::vector<std::string> handle(const std::string &body);
    // A framing fault of the input, with its reason: the error to send.
    std::vector<std::string> fault(const std::string &why);
    // Runs the programs whose pause after a change is over and returns what they publish.
    std::vector<std::string> idle();
    // Milliseconds until idle has a run to make, 0 when one is due, -1 when none waits.
    int pending() const;
    // exit has come; status is the process's exit status, then or when the input ends now
    // (0 after shutdown, else 1).
    bool done() const;
    int status() const;
    // Called after each run, before its result is published, to hand the session the input
    // that came in meanwhile (through handle); a change there drops the run's result.
    void onpump(std::function<void()> pump);

    struct Impl;

  private:
    std::unique_ptr<Impl> s_;
};

}  // namespace kelmls
