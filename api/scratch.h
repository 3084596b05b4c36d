// What the library's entries share: a scratch stream that takes a console's bytes, and an
// argument vector made of strings.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Each entry's file has its own copy: nothing here is a name of the library's.
namespace {

// A scratch stream's bytes, every byte written to it, read back from its start.
std::string drain(std::FILE *f) {
    std::string s;
    std::fflush(f);
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

// A stream in a temporary file, closed with the object; f is null when none could be made.
struct Capture {
    std::FILE *f = std::tmpfile();
    Capture() = default;
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    ~Capture() {
        if (f) std::fclose(f);
    }
    // Every byte written so far.
    std::string bytes() { return drain(f); }
};

// The argument vector of a program's name and args, ended by a null pointer.
class Arguments {
  public:
    Arguments(const char *name, const std::vector<std::string> &args) : words(1, name) {
        words.insert(words.end(), args.begin(), args.end());
        for (std::string &w : words)
            ptrs.push_back(&w[0]);
        ptrs.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
    char **argv() { return ptrs.data(); }

  private:
    std::vector<std::string> words;
    std::vector<char *> ptrs;
};

}  // namespace
