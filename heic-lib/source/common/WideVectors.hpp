#pragma once

// Marks a function whose loops the compiler should also build for AVX2, chosen when the processor has it:
// the per-pixel loops of the HDR rendering then take eight pixels at a time, and the table lookups become
// gathers, where the build's baseline (SSE2) does four and looks up one value at a time. Other processors
// get the plain build.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HEIC_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define HEIC_WIDE_VECTORS
#endif
