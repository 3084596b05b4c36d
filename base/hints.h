// Hints to the compiler that change no behaviour, each spelled here alone so that a
// compiler without them builds the same code without the hint.
#pragma once

// KELM_PRINTF(f, a): argument f is a printf format for the arguments from a on, checked.
// KELM_COLD: a function that runs rarely (the warnings): kept out of line, so that the
// paths that call it stay as the compiler would make them without it.
#if defined(__GNUC__) || defined(__clang__)
#define KELM_NOINLINE      __attribute__((noinline))
#define KELM_ALWAYS_INLINE inline __attribute__((always_inline))
#define KELM_PREFETCH(p)   __builtin_prefetch(p)
#define KELM_PRINTF(f, a)  __attribute__((format(printf, f, a)))
#define KELM_COLD          __attribute__((cold, noinline))
#else
#define KELM_NOINLINE
#define KELM_ALWAYS_INLINE inline
#define KELM_PREFETCH(p)   ((void)(p))
#define KELM_PRINTF(f, a)
#define KELM_COLD
#endif

namespace kelm {}  // namespace kelm
