// The entry points of the fuzz target, shared by libFuzzer and the corpus replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes the scratch directory and the environment of the runs; once per process.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
// Assembles one input with and without -L and checks that both runs agree; -1 rejects it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
