// What the library's tests share: files read whole, a scratch folder of their own.
#pragma once

#include "kelm/kelm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Files by name and bytes.
using Tree = std::map<std::string, std::string>;

// The bytes of the file at path; empty when there is none.
inline std::string slurp(const std::string &path) {
    std::string s;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

inline std::vector<std::string> lines(const std::string &s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        out.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// A folder of its own under the temporary folder, removed with everything in it.
struct Temp {
    std::string dir;
    Temp() {
        const char *t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kelm-api-XXXXXX";
        if (mkdtemp(&tmpl[0])) dir = tmpl;
    }
    ~Temp() {
        std::error_code e;
        if (!dir.empty()) std::filesystem::remove_all(dir, e);
    }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
};
