// Bit counts of 64-bit words, with the processor's own instruction where it has one.
#pragma once

#include <bit>
#include <cstdint>

// The number of bits set in `x`.
constexpr int32_t BitCount(uint64_t x) {
#if defined(__POPCNT__)
  return std::popcount(x);
#else
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int32_t>((x * 0x0101010101010101) >> 56);
#endif
}

// Marks a function that counts bits in its loops: on x86 processors a copy
// of it with their own bit count is chosen when the program starts, and the
// compilers turn BitCount into that instruction there.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__POPCNT__)
#define NESCAL_WITH_BIT_COUNT __attribute__((target_clones("popcnt", "default")))
#else
#define NESCAL_WITH_BIT_COUNT
#endif

// Marks a function whose loops the compiler turns into vector arithmetic:
// processors with wider vectors get a copy of it that uses them, chosen when
// the program starts. Those copies fuse no multiplication with an addition,
// so that every figure is what the plain copy gives.
// Clang makes no copies of function templates, so it builds the plain copy
// alone. NESCAL_IVDEP before a loop tells GCC that its iterations do not
// depend on each other through memory.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(__AVX2__)
#define NESCAL_WITH_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define NESCAL_WITH_WIDE_VECTORS
#endif
#if defined(__GNUC__) && !defined(__clang__)
#define NESCAL_IVDEP _Pragma("GCC ivdep")
#else
#define NESCAL_IVDEP
#endif
