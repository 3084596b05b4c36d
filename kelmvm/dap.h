// kelmvm --dap: the Debug Adapter Protocol on a pair of streams, over the debuggers' core.
#pragma once

#include <cstdio>

namespace kelm {

// Serves one debugging session: requests framed with Content-Length are read from in on a
// thread of their own, so that a pause reaches a program that runs; responses and events
// go to out. The exit status: 0, or VmFile when out could not be written.
int vmdap(std::FILE *in, std::FILE *out);

}  // namespace kelm
