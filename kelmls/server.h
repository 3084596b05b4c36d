// The language server on a pair of descriptors: the protocol's framing over a Session.
#pragma once

namespace kelmls {

// Serves the protocol on the descriptors in and out until exit (or the input's end);
// returns the process's exit status as the protocol gives it.
int serve(int in, int out);

}  // namespace kelmls
