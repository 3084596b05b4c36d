// The language server's session driven as a playground's worker drives it: bodies in and
// out, no descriptor, no thread, the runs made when the caller says.
#include "kelmls/session.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

using json = nlohmann::json;

namespace {

// Binary mode keeps the file's bytes as they are. A file that can't be opened gives an empty
// string; the search for HALT below then gives npos and replace throws std::out_of_range.
std::string slurp(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Gives a bare JSON-RPC body with no header before it. An id in j makes it a request, which gets
// an answer; a message without one is a notification.
std::string msg(json j) {
    j["jsonrpc"] = "2.0";
    return j.dump();
}

// The first request, over the folder dir, with runs made at once.
std::string initialize(const std::string &dir) {
    return msg({
        {"id",     1                                   },
        {"method", "initialize"                        },
        {"params",
         {{"rootUri", "file://" + dir},
          {"capabilities", json::object()},
          {"initializationOptions", {{"debounce", 0}}}}}
    });
}

TEST(Session, AnswersAndPublishesWithoutDescriptors) {
    const std::string dir = KELM_EXAMPLES;
    kelmls::Session s(kelmls::Options{false});
    auto out = s.handle(initialize(dir));
    ASSERT_EQ(out.size(), 2u);  // the answer, then the profile's findings
    EXPECT_TRUE(json::parse(out[0])["result"]["capabilities"]["hoverProvider"].get<bool>());
    // -1 says that no run waits. After didOpen it is 0, a run due at once, as the debounce of 0
    // asks; idle makes that run and pending is -1 again.
    EXPECT_EQ(s.pending(), -1);
    const std::string uri = "file://" + dir + "/HELLO.ASM";
    std::string text = slurp(dir + "/HELLO.ASM");
    // The 12 characters replaced are the eight spaces and HALT. No line is added or taken away, so
    // the line the hover below asks for stays where it is.
    text.replace(text.find("        HALT"), 12, "        HALTX");
    EXPECT_TRUE(
        s.handle(msg({
                     {"method", "textDocument/didOpen"                                          },
                     {"params",
                      {{"textDocument",
                        {{"uri", uri}, {"languageId", "kelm"}, {"version", 1}, {"text", text}}}}}
    }))
            .empty());
    EXPECT_EQ(s.pending(), 0);
    // idle may give bodies for other documents too; found keeps the test from passing when none is
    // for this one.
    bool found = false;
    for (const std::string &b : s.idle()) {
        const json j = json::parse(b);
        if (j["params"]["uri"] == uri) {
            ASSERT_EQ(j["params"]["diagnostics"].size(), 1u);
            EXPECT_EQ(j["params"]["diagnostics"][0]["code"], "Bad Operation");
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(s.pending(), -1);
    out = s.handle(msg({
        {"id",     2                                                                       },
        {"method", "textDocument/hover"                                                    },
        {"params",
         {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 5}, {"character", 10}}}}}
    }));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(json::parse(out[0])["result"]["contents"]["value"].get<std::string>().find("PRINT"),
              std::string::npos);
    EXPECT_FALSE(s.done());
    // The order counts: exit after shutdown is the orderly end, which gives status 0.
    s.handle(msg({
        {"id",     3         },
        {"method", "shutdown"}
    }));
    s.handle(msg({
        {"method", "exit"}
    }));
    EXPECT_TRUE(s.done());
    EXPECT_EQ(s.status(), 0);
}

// A change that comes in while a run goes on drops that run's result: what is published is
// the newer text's.
TEST(Session, RunOvertakenByAChangeIsDropped) {
    const std::string dir = KELM_EXAMPLES;
    kelmls::Session s(kelmls::Options{false});
    s.handle(initialize(dir));
    const std::string uri = "file://" + dir + "/HELLO.ASM";
    const std::string good = slurp(dir + "/HELLO.ASM");
    std::string bad = good;
    bad.replace(bad.find("        HALT"), 12, "        HALTX");
    s.handle(msg({
        {"method", "textDocument/didOpen"                                         },
        {"params",
         {{"textDocument",
           {{"uri", uri}, {"languageId", "kelm"}, {"version", 1}, {"text", bad}}}}}
    }));
    std::vector<std::string> during;
    bool once = true;
    // The callback comes while idle is still working, so handle is entered from inside the run.
    // once holds it to a single change; otherwise a callback during the next run would send the
    // change again.
    s.onpump([&] {
        if (!once) return;
        once = false;
        during = s.handle(msg({
            {"method", "textDocument/didChange"                   },
            {"params",
             {{"textDocument", {{"uri", uri}, {"version", 2}}},
              {"contentChanges", json::array({{{"text", good}}})}}}
        }));
    });
    std::vector<json> published;
    // The run over the newer text may be left to a later round. The bound of 3 ends the loop even
    // if pending never goes back to -1.
    for (int round = 0; round < 3 && s.pending() >= 0; round++)
        for (const std::string &b : s.idle()) {
            const json j = json::parse(b);
            if (j.value("method", "") == "textDocument/publishDiagnostics" &&
                j["params"]["uri"] == uri)
                published.push_back(j["params"]["diagnostics"]);
        }
    // during also stays empty if the callback never comes, but then the bad text's finding is
    // published and the last check fails.
    EXPECT_TRUE(during.empty());
    ASSERT_EQ(published.size(), 1u);  // the first run's Bad Operation never went out
    EXPECT_TRUE(published[0].empty());
}

}  // namespace
