// Byte shuffles such as splitting interleaved pixels into planes need
// SSSE3 to vectorise; the baseline x86-64 target has only SSE2. The hot
// row loops are therefore built in several versions, chosen at load time
// for the processor that runs them.
//
// Not under ThreadSanitizer: the resolver that chooses a version runs
// while the program is being relocated, before the sanitizer's runtime is
// set up, and the instrumented resolver crashes there.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define IMG_VECTOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define IMG_VECTOR_THREAD_SANITIZER 1
#endif
#endif

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(IMG_VECTOR_THREAD_SANITIZER)
#define IMG_VECTOR_CLONES __attribute__((target_clones("default", "ssse3", "avx2")))
#else
#define IMG_VECTOR_CLONES
#endif
