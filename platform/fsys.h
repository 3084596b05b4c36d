// The files of a run that is not simply the disk under the current directory: a folder the
// names are taken from, files in memory in front of the disk, outputs kept in memory. The
// layer's file operations go through the set in use (fsys) and reach the disk as before when
// there is none.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelm {

class Fsys {
  public:
    // Names relative to folder (empty: the current directory); without disk only the files in
    // memory exist; with keep every file the run writes stays in memory.
    Fsys(std::string folder, bool disk, bool keep);
    ~Fsys();
    Fsys(const Fsys &) = delete;
    Fsys &operator=(const Fsys &) = delete;

    // Puts the file name (relative to the folder, or absolute; DOS-style) in memory with these
    // bytes; 0 when no file in memory can be made.
    int add(const std::string &name, const std::string &bytes);
    // The files in memory that the run wrote and left, by their names, in the order first
    // written.
    std::vector<std::pair<std::string, std::string>> left() const;

    // The path the layer opens for path with this use: a file in memory, or the disk's file
    // taken from the folder; null with errno set when there is none to open.
    const char *route(const char *path, FsUse use, std::string *at);
    // What stands at path, as whatis tells it.
    int kind(const char *path);
    // The names in the directory dir, those in memory first.
    std::vector<std::string> names(const std::string &dir);
    // std::remove through the set.
    int remove(const char *path);
    // A scratch stream, in memory when the run may not write the disk.
    FILE *scratch();
    // The folder names are taken from, as given; empty for the current directory.
    const std::string &base() const { return folder; }

  private:
    struct Node {
        int fd;             // the anonymous file that holds the bytes, -1 where there is none
        std::string where;  // the path it opens at
        bool written;       // the run wrote it
        uint64_t order;     // when it was first written
    };
    Node *make(const std::string &key, const char *from);
    void drop(Node &n);
    int indir(const std::string &key) const;
    std::string real(const char *path) const;

    std::string folder;
    bool disk, keep;
    std::map<std::string, Node> nodes;  // by the name's key
    std::set<std::string> hidden;       // the disk's files removed under keep
    uint64_t serial = 0;
};

}  // namespace kelm
