// libFuzzer target: the language server's message reader over any bytes of its input.
//
// The input is read twice: whole, and in pieces whose sizes its own bytes choose, as a pipe
// hands them over. Both readings must give the same messages and faults in the same order,
// no body may be longer than the bound, and what the reader holds stays within one header
// and one body. Each body is then parsed and written back as the server does, without
// throwing, whatever bytes it holds.
#include "kelmls/frame.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr size_t MaxBody = 4096;  // small, so that the skipping of a long body is reached

struct Got {
    int kind;
    std::string body;
    bool operator==(const Got &o) const { return kind == o.kind && body == o.body; }
};

void drain(kelmls::Framer &f, std::vector<Got> &out) {
    std::string body, why;
    for (;;) {
        const auto g = f.next(body, why);
        if (g == kelmls::Framer::More) break;
        if (g == kelmls::Framer::Message) {
            if (body.size() > MaxBody) std::abort();
            out.push_back({1, body});
        } else {
            if (why.empty()) std::abort();
            out.push_back({2, {}});
        }
    }
    if (f.held() > MaxBody + 8192 + 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *p = reinterpret_cast<const char *>(data);
    std::vector<Got> whole, pieces;
    {
        kelmls::Framer f(MaxBody);
        f.feed(p, size);
        drain(f, whole);
    }
    {
        kelmls::Framer f(MaxBody);
        size_t at = 0, k = 0;
        while (at < size) {
            const size_t n = 1 + (size_t(data[k++ % size]) % 97);
            const size_t take = n < size - at ? n : size - at;
            f.feed(p + at, take);
            drain(f, pieces);
            at += take;
        }
    }
    if (!(whole == pieces)) std::abort();
    for (const Got &g : whole) {
        if (g.kind != 1) continue;
        const nlohmann::json j = nlohmann::json::parse(g.body, nullptr, false);
        if (!j.is_discarded())
            (void)j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
