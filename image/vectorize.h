// Byte shuffles such as splitting interleaved pixels into planes need
// SSSE3 to vectorise; the baseline x86-64 target has only SSE2. The hot
// row loops are therefore built in several versions, chosen at load time
// for the processor that runs them.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define IMG_VECTOR_CLONES __attribute__((target_clones("default", "ssse3", "avx2")))
#else
#define IMG_VECTOR_CLONES
#endif
