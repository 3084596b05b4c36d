// The one way a program reaches the machine's memory, for the command line and the
// playground alike: an image whole, an object file's code from its start address.
#include "base/formats.h"
#include "base/text.h"
#include "kelmvm/machine.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelm {

int vmload(const char *fn, Input *in, uint16_t *start, std::string *why) {
    size_t len = std::strlen(fn);
    in->isobj = len >= 4 && foldeq(fn + len - 4, ".OBJ");
    uint64_t size = 0;
    // an image is read no further than one byte past what memory holds
    int got = readraw(fn, in->isobj ? ObjMaxBytes : MemSize, in, &size, why);
    if (got < 0) return 0;
    if (got > 0 && in->isobj)
        return *why = in->fn + ": the file is longer than " + std::to_string(ObjMaxBytes) +
                      " bytes, the most that an object file's 32-bit sizes allow",
               0;
    if (got > 0)
        return *why = in->fn + ": " +
                      (size ? std::to_string(size) : "more than " + std::to_string(MemSize)) +
                      " bytes of code do not fit in the " + std::to_string(MemSize) +
                      " bytes of memory",
               0;
    return vmimage(in, start, why);
}

int vmimage(Input *in, uint16_t *start, std::string *why) {
    in->codelen = in->raw.size();
    if (in->isobj) parseobj(in);
    // kelm leaves such an object after the errors of a run (DS with a negative size)
    if (in->isobj && in->sizeok && in->size < 0)
        return *why = in->fn + ": the image size " + std::to_string(in->size) +
                      " is negative: the object file holds no program to run",
               0;
    if (!in->warns.empty())
        return *why = in->fn + ": not an object file as kelm writes it: " + in->warns[0], 0;
    *start = in->isobj ? in->start : 0;
    if (in->codelen > MemSize)
        return *why = in->fn + ": " + std::to_string(in->codelen) +
                      " bytes of code do not fit in the " + std::to_string(MemSize) +
                      " bytes of memory",
               0;
    return 1;
}

const Vmstatus vmstatuses[] = {
    {VmOk,     "halt",   "ran to its HALT"                                   },
    {VmFile,   "file",   "could not be loaded, or its input or output failed"},
    {VmUsage,  "usage",  "was given a command line it cannot take"           },
    {VmFault,  "fault",  "stopped on a fault"                                },
    {VmLimit,  "limit",  "reached the step limit"                            },
    {VmMemory, "memory", "ran out of memory"                                 },
};
const size_t nvmstatuses = sizeof vmstatuses / sizeof vmstatuses[0];

int vmgetbyte(FILE *in, const std::string &name, std::string *err) {
    errno = 0;
    const int c = std::fgetc(in);
    if (c != EOF || !std::ferror(in)) return c;
    *err = name + ": read error: " + std::strerror(readfault(in, errno ? errno : EIO));
    return -2;
}

}  // namespace kelm
