// The sets of subjects passing the steps of an item, a word of 64 subjects
// at a time, from their bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The sets of the `count` (<= 64) subjects whose bytes (each at most 127)
// are at `bytes` that pass steps 1..m, the bytes at or above zero + a
// passing step a: bit j of sets[a - 1] for the j-th byte. Reads whole words
// of 8 bytes.
inline void BlockSets(const uint8_t* bytes, size_t count, int32_t zero, size_t m, uint64_t* sets) {
  std::fill(sets, sets + m, uint64_t{0});
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kTops = 0x8080808080808080;
    constexpr uint64_t kOnes = 0x0101010101010101;
    for (size_t g = 0; 8 * g < count; ++g) {
      uint64_t x;
      std::memcpy(&x, bytes + 8 * g, sizeof x);
      const size_t valid = std::min<size_t>(8, count - 8 * g);
      if (valid < 8) x &= (uint64_t{1} << (8 * valid)) - 1;
      // A byte b <= 127 with its top bit set, less t <= 127, keeps the top
      // bit just when b >= t, and never borrows from the next byte.
      x |= kTops;
      for (size_t a = 0; a < m; ++a) {
        const uint64_t t = static_cast<uint64_t>(zero) + a + 1;
        const uint64_t top = ((x - t * kOnes) & kTops) >> 7;
        // The eight bits gathered into the top byte, byte i at bit 56 + i.
        sets[a] |= ((top * 0x0102040810204080) >> 56) << (8 * g);
      }
    }
  } else {
    for (size_t j = 0; j < count; ++j) {
      for (size_t a = 0; a < m; ++a) {
        if (bytes[j] >= zero + static_cast<int32_t>(a) + 1) sets[a] |= uint64_t{1} << j;
      }
    }
  }
}
