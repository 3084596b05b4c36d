// Hooks that long loops call, for a system that must be given the processor now and then.
#pragma once

// The progress hook: called before every line and record; does nothing here.

namespace kelm {

inline int poll(int) { return 0; }

}  // namespace kelm
