#include "driver/driver.h"
#include "state/state.h"
#include "support.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kelm;

class driver : public Scratch {};

static const char profile[] = "LDI 12 03 02 ; word\nHALT 00 01 00 ; none\n";

// The argument vector of words, ended by a null pointer; the words must outlive it.
static std::vector<char *> argvof(std::vector<std::string> &words) {
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs kelm in this process with the words of args after the program name.
static int runkelm(std::vector<std::string> args) {
    args.insert(args.begin(), "kelm");
    std::vector<char *> argv = argvof(args);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = run(int(args.size()), argv.data());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return status;
}

TEST_F(driver, runs_again_in_the_same_process) {
    writefile("INTER.PRO", profile);
    writefile("PROG.ASM", "START: LDI START\n HALT\n END START\n");
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(runkelm({"-L", "prog"}), 0) << round;
        EXPECT_EQ(readfile("PROG.BIN"), std::string("\x12\x00\x00\x00", 4)) << round;
        EXPECT_EQ(readfile("PROG.OBJ"), "") << round;
        EXPECT_NE(readfile("PROG.LST").find("START:"), std::string::npos) << round;
    }
    writefile("BAD.ASM", " FOO\n END\n");
    EXPECT_EQ(runkelm({"bad"}), 1);
    EXPECT_EQ(runkelm({"prog"}), 0);
    EXPECT_EQ(runkelm({"missing"}), 7);
    EXPECT_EQ(runkelm({"prog"}), 0);
}

// The text of the stream f from its start.
static std::string content(FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += char(c);
    return s;
}

// Given streams take all that the console would get, byte for byte, and the standard
// streams get nothing: with a listing, without, with errors, on a fatal end and with -E.
TEST_F(driver, runwith_writes_the_console_to_the_streams_given) {
    writefile("INTER.PRO", profile);
    writefile("PROG.ASM", "START: LDI START\n HALT\n END START\n");
    writefile("BAD.ASM", " FOO\n LDI 70000\n END\n");
    writefile("NOEND.ASM", " HALT\n");
    const std::vector<std::vector<std::string>> lines = {
        {"prog"     },
        {"-L",        "prog"},
        {"bad"          },
        {"-E", "bad"},
        {"noend"     },
        {"--version"    },
        {"-X"}
    };
    for (const auto &words : lines) {
        std::vector<std::string> args = words;
        args.insert(args.begin(), "kelm");
        std::vector<char *> argv = argvof(args);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int want = run(int(args.size()), argv.data());
        std::string wantout = testing::internal::GetCapturedStdout();
        std::string wanterr = testing::internal::GetCapturedStderr();
        FILE *out = std::tmpfile(), *err = std::tmpfile();
        ASSERT_TRUE(out && err);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(runwith(int(args.size()), argv.data(), out, err), want) << words.back();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << words.back();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << words.back();
        EXPECT_EQ(content(out), wantout) << words.back();
        EXPECT_EQ(content(err), wanterr) << words.back();
        std::fclose(out);
        std::fclose(err);
    }
}

// One assembly at a time: a call made while another runs is refused with its reason and
// leaves the run under way alone. The run under way waits on a profile that is a pipe.
TEST_F(driver, runwith_refuses_a_second_assembly_while_one_runs) {
    ASSERT_EQ(mkfifo("INTER.PRO", 0600), 0);
    writefile("PROG.ASM", "START: LDI START\n HALT\n END START\n");
    FILE *out = std::tmpfile(), *err = std::tmpfile();
    ASSERT_TRUE(out && err);
    int first = -1;
    std::thread runner([&] {
        std::vector<std::string> args = {"kelm", "-Q", "prog"};
        std::vector<char *> argv = argvof(args);
        first = runwith(int(args.size()), argv.data(), out, err);
    });
    // the first run holds the state once it waits for the profile: a reader of the pipe
    int fd = -1;
    for (int tries = 0; tries < 5000 && fd < 0; tries++)
        if ((fd = open("INTER.PRO", O_WRONLY | O_NONBLOCK)) < 0) usleep(1000);
    ASSERT_GE(fd, 0);
    std::string version = "--version", name = "kelm";
    char *argv[] = {name.data(), version.data(), nullptr};
    FILE *out2 = std::tmpfile(), *err2 = std::tmpfile();
    ASSERT_TRUE(out2 && err2);
    EXPECT_EQ(runwith(2, argv, out2, err2), RunBusy);
    EXPECT_EQ(content(out2), "");
    EXPECT_NE(content(err2).find("an assembly is already running in this process"),
              std::string::npos);
    // the profile arrives, and the first run ends as it would have alone
    ASSERT_EQ(write(fd, profile, sizeof profile - 1), ssize_t(sizeof profile - 1));
    close(fd);
    runner.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(readfile("PROG.BIN"), std::string("\x12\x00\x00\x00", 4));
    EXPECT_EQ(runwith(2, argv, out2, err2), 0) << "a call after the run is free to run";
    for (FILE *f : {out, err, out2, err2})
        std::fclose(f);
}

TEST_F(driver, fatal_end_unwinds_to_run_and_keeps_state_clean) {
    writefile("INTER.PRO", profile);
    writefile("NOEND.ASM", " HALT\n");
    EXPECT_EQ(runkelm({"noend"}), 7);
    EXPECT_EQ(as.include, 0);
    EXPECT_EQ(as.srcfd, nullptr);
    writefile("PROG.ASM", " HALT\n END\n");
    EXPECT_EQ(runkelm({"prog"}), 0);
    EXPECT_EQ(readfile("PROG.BIN"), std::string("\x00", 1));
}

// The resident size of this process in bytes of address space.
static long vmsize() {
    std::ifstream f("/proc/self/statm");
    long pages = 0;
    f >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

TEST_F(driver, no_memory_for_the_macro_buffer_ends_with_status_6) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs the address space this test takes away";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer needs the address space this test takes away";
#endif
#endif
    writefile("INTER.PRO", profile);
    writefile("PROG.ASM", " HALT\n END\n");
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // leave room for the run itself, not for a 16 MiB buffer; what earlier tests freed
        // would otherwise serve the buffer without new address space
        malloc_trim(0);
        rlim_t room = rlim_t(vmsize()) + (rlim_t(4) << 20);
        struct rlimit lim = {room, room};
        setrlimit(RLIMIT_AS, &lim);
        std::freopen("out", "w", stdout);
        char arg0[] = "kelm", arg1[] = "prog";
        char *argv[] = {arg0, arg1, nullptr};
        int status = run(2, argv);
        std::fflush(stdout);
        _exit(status);
    }
    int wst = 0;
    ASSERT_EQ(waitpid(pid, &wst, 0), pid);
    ASSERT_TRUE(WIFEXITED(wst));
    EXPECT_EQ(WEXITSTATUS(wst), 6);
    EXPECT_EQ(readfile("out"), "");  // no message, not even a progress line
    EXPECT_EQ(readfile("PROG.OBJ"), "");
}

// A fatal end writes its message to the listing output, and to the console as well when the
// listing output is the listing file; the console alone gets it once.
TEST_F(driver, fatal_message_reaches_the_console_with_a_listing) {
    static const struct {
        void (*end)();
        const char *text;
    } ends[] = {
        {[] { error("! Missing END in source file"); },   "! Missing END in source file"},
        {[] { error2("A.ASM", " ! Filename Too Long"); }, "A.ASM ! Filename Too Long"   },
        {[] { cant("B.INC"); },                           "B.INC! Can't Open"           },
    };
    for (const auto &e : ends) {
        for (int16_t list : {0, 1}) {
            FILE *lst = std::tmpfile();
            ASSERT_NE(lst, nullptr);
            as.list = list;
            as.stdlst = list ? lst : stdout;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            int status = 0;
            try {
                e.end();
            } catch (const Fatal &f) {
                // the message goes out as the run's frame shows it
                fatalshow(f);
                status = f.status;
            }
            std::fflush(stdout);
            std::string out = testing::internal::GetCapturedStdout();
            std::string err = testing::internal::GetCapturedStderr();
            std::fflush(lst);
            std::rewind(lst);
            std::string listed;
            for (int c; (c = std::fgetc(lst)) != EOF;)
                listed += char(c);
            std::fclose(lst);
            as.stdlst = stdout;
            EXPECT_EQ(status, 7) << e.text;
            EXPECT_EQ(listed, list ? e.text : "") << e.text;
            EXPECT_EQ(out, list ? "" : e.text) << e.text;
            EXPECT_EQ(err, list ? e.text : "") << e.text;
        }
    }
}
