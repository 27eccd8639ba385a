#pragma once

// Marks a function whose loops the compiler should also build for AVX2, chosen when the processor has it:
// the per-pixel loops of the HDR rendering then take eight pixels at a time, and the table lookups become
// gathers, where the build's baseline (SSE2) does four and looks up one value at a time. Other processors
// get the plain build. Not under the sanitizers, whose instrumented choice of build runs while the
// program is still being loaded, before their runtime is ready, and crashes it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HEIC_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEIC_SANITIZED 1
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(HEIC_SANITIZED)
#define HEIC_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define HEIC_WIDE_VECTORS
#endif
