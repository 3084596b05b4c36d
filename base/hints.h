// Hints to the compiler that change no behaviour, each spelled here alone so that a
// compiler without them builds the same code without the hint.
#pragma once

// KELM_PRINTF(f, a): argument f is a printf format for the arguments from a on, checked.
#if defined(__GNUC__) || defined(__clang__)
#define KELM_NOINLINE      __attribute__((noinline))
#define KELM_ALWAYS_INLINE inline __attribute__((always_inline))
#define KELM_PREFETCH(p)   __builtin_prefetch(p)
#define KELM_PRINTF(f, a)  __attribute__((format(printf, f, a)))
#else
#define KELM_NOINLINE
#define KELM_ALWAYS_INLINE inline
#define KELM_PREFETCH(p)   ((void)(p))
#define KELM_PRINTF(f, a)
#endif
