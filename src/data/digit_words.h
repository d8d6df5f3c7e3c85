// Four one-digit entries read as one 64-bit word, first byte lowest: the
// kernels of the data readers' fast paths. The word is four lanes of two
// bytes, lane 0 lowest, each a digit and the byte that parts it from the next
// entry. `kDigitAt` is the digit's byte in its lane: 1 in a plain data file,
// where a blank comes before each digit, and 0 in a table, where the
// separator follows it. What the kernels give for a word whose digit bytes
// are not all digits is of no use; NotFourDigits tells such words apart.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

template <int kDigitAt>
struct DigitWord {
  static_assert(kDigitAt == 0 || kDigitAt == 1);
  static constexpr int kShift = 8 * kDigitAt;
  static constexpr uint64_t kDigitBytes = uint64_t{0x00FF00FF00FF00FF} << kShift;
  static constexpr uint64_t kOtherBytes = ~kDigitBytes;

  // The word whose other bytes, those that are not digits, are all `byte`.
  static constexpr uint64_t Others(unsigned char byte) {
    return uint64_t{byte} * (uint64_t{0x0100010001000100} >> kShift);
  }

  // 0 just when the digit bytes of `x` are '0'..'9' and its other bytes are
  // those of `others`.
  static constexpr uint64_t NotFourDigits(uint64_t x, uint64_t others) {
    constexpr uint64_t kHigh = uint64_t{0x00F000F000F000F0} << kShift;    // the high halves
    constexpr uint64_t kThrees = uint64_t{0x0030003000300030} << kShift;  // '0'..'?' have 3 there
    constexpr uint64_t kSixes = uint64_t{0x0006000600060006} << kShift;   // pushes ':'..'?' to 4
    return ((x & (kOtherBytes | kHigh)) ^ (others | kThrees)) | (((x + kSixes) & kHigh) ^ kThrees);
  }

  // The digit of lane `i`.
  static constexpr size_t Digit(uint64_t x, size_t i) {
    return static_cast<size_t>(x >> (16 * i + kShift) & 0xF);
  }

  // The four digits as the bytes of one word, lane i's at byte i.
  static constexpr uint32_t DigitBytes(uint64_t x) {
    const uint64_t d = x >> kShift & 0x000F000F000F000F;
    const uint64_t w = d | d >> 8;
    return static_cast<uint32_t>((w & 0xFFFF) | (w >> 16 & 0xFFFF0000));
  }

  // Lane `i` of the word that Above adds: an ASCII digit d plus 0x4F - cut
  // reaches 0x80 just when d > cut. A cut-off point outside -1..9 scores
  // every digit as -1 or 9 would.
  static constexpr uint64_t AboveLane(size_t i, int32_t cut) {
    return static_cast<uint64_t>(0x4F - std::clamp(cut, -1, 9)) << (16 * i + kShift);
  }

  // Bit i set just when lane i's digit is above its cut-off point, for
  // `above` the four lanes of AboveLane: the top bits of the digit bytes
  // after the addition, gathered to bits 0..3.
  static constexpr uint64_t Above(uint64_t x, uint64_t above) {
    const uint64_t top = (x + above) >> (7 + kShift) & 0x0001000100010001;
    return top * 0x0000200040008001 >> 45 & 0xF;
  }
};

// A plain data file's entries: a blank, then the digit.
using BlankDigits = DigitWord<1>;
// A table's fields: the digit, then the separator.
using DigitsSeparated = DigitWord<0>;
