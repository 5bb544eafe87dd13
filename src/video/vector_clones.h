#pragma once
// Pixel loops that the compiler vectorises run much faster with byte shuffles (SSSE3) and
// wider registers (AVX2) than the x86-64 baseline offers. PELMORA_VECTOR_CLONES builds a
// function once per instruction set and picks the best one the processor has when the program
// loads; elsewhere it builds the function once, as usual.
//
// ThreadSanitizer builds go without: with clones their programs crash at start-up (the choice
// is made by a resolver that runs while the program is relocated, before the sanitizer's
// runtime is up).

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__SANITIZE_THREAD__) && !defined(PELMORA_NO_VECTOR_CLONES)
#define PELMORA_VECTOR_CLONES [[gnu::target_clones("avx2", "ssse3", "default")]]
#else
#define PELMORA_VECTOR_CLONES
#endif
