// The readers' digit-word kernels, for a plain file's entries (blank, digit)
// and a table's fields (digit, separator), over every value of each byte.
#include "data/digit_words.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>

namespace {

using Bytes = std::array<unsigned char, 4>;

// The word of four lanes, lane i holding digit byte `digits[i]` and other
// byte `others[i]`, first byte lowest.
template <class W>
uint64_t Word(const Bytes& digits, const Bytes& others) {
  uint64_t x = 0;
  for (size_t i = 0; i < 4; ++i) {
    x |= uint64_t{digits[i]} << (16 * i + W::kShift);
    x |= uint64_t{others[i]} << (16 * i + 8 - W::kShift);
  }
  return x;
}

template <class W>
uint64_t OthersWord(const Bytes& others) {
  return Word<W>({0, 0, 0, 0}, others);
}

// Every byte value in each lane's digit byte and in its other byte: the
// word passes just when the digit bytes are digits and the other bytes are
// the separators asked for, a table's last one an LF.
template <class W>
void CheckNotFourDigits(const std::string& kind, const Bytes& others) {
  uint64_t want = W::Others(others[0]);
  if (others[3] != others[0]) want = (want & 0x00FFFFFFFFFFFFFF) | uint64_t{others[3]} << 56;
  ASSERT_EQ(want, OthersWord<W>(others)) << kind;
  for (size_t lane = 0; lane < 4; ++lane) {
    for (unsigned b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      Bytes digits = {'0', '9', '4', '7'};
      digits[lane] = byte;
      const bool isDigit = byte >= '0' && byte <= '9';
      EXPECT_EQ(W::NotFourDigits(Word<W>(digits, others), want) == 0, isDigit)
          << kind << ": digit byte " << b << " in lane " << lane;
      Bytes wrong = others;
      wrong[lane] = byte;
      EXPECT_EQ(W::NotFourDigits(Word<W>({'5', '0', '9', '1'}, wrong), want) == 0,
                byte == others[lane])
          << kind << ": other byte " << b << " in lane " << lane;
    }
  }
}

TEST(DigitWords, FourDigitsTestedOverEveryByte) {
  CheckNotFourDigits<BlankDigits>("plain", {' ', ' ', ' ', ' '});
  for (const char c : {',', ';', '\t', '|'}) {
    const auto separator = static_cast<unsigned char>(c);
    const std::string kind = std::string("table, separator ") + static_cast<char>(separator);
    CheckNotFourDigits<DigitsSeparated>(kind, {separator, separator, separator, separator});
    CheckNotFourDigits<DigitsSeparated>(kind + ", line end",
                                        {separator, separator, separator, '\n'});
  }
}

// Which lanes of `x`, of digits `d`, lie above cut-off points `cut`; false
// after a failure.
template <class W>
bool CheckAbove(uint64_t x, const std::array<unsigned, 4>& d, const std::array<int32_t, 4>& cut,
                const std::string& kind) {
  uint64_t above = 0;
  uint64_t want = 0;
  for (size_t i = 0; i < 4; ++i) {
    above |= W::AboveLane(i, cut[i]);
    if (static_cast<int32_t>(d[i]) > cut[i]) want |= uint64_t{1} << i;
  }
  if (W::Above(x, above) == want) return true;
  ADD_FAILURE() << kind << ": digits " << d[0] << d[1] << d[2] << d[3] << " against cut-off points "
                << cut[0] << " " << cut[1] << " " << cut[2] << " " << cut[3] << ": lanes above "
                << W::Above(x, above) << ", not " << want;
  return false;
}

// Every word of four digits, with every value of the other bytes: each lane's
// digit, the four as bytes, and which lanes lie above cut-off points from
// below -1 to above 9 and far beyond (which score as -1 and 9 do).
template <class W>
void CheckGather(const std::string& kind) {
  for (unsigned other = 0; other < 256; ++other) {
    const auto o = static_cast<unsigned char>(other);
    for (unsigned n = 0; n < 10000; n += other == ' ' || other == ',' ? 1 : 7) {
      const std::array<unsigned, 4> d = {n % 10, n / 10 % 10, n / 100 % 10, n / 1000};
      const Bytes digits = {
          static_cast<unsigned char>('0' + d[0]), static_cast<unsigned char>('0' + d[1]),
          static_cast<unsigned char>('0' + d[2]), static_cast<unsigned char>('0' + d[3])};
      const uint64_t x = Word<W>(digits, {o, o, o, o});
      uint32_t bytes = 0;
      for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(W::Digit(x, i), d[i]) << kind << ": lane " << i << " of " << n;
        bytes |= d[i] << (8 * i);
      }
      ASSERT_EQ(W::DigitBytes(x), bytes) << kind << ": " << n << ", other byte " << other;
      for (int32_t c = -3; c <= 12; ++c) {
        const std::array<int32_t, 4> cut = {c, 9 - c, c - 4, (c * 7) % 13 - 2};
        const std::array<int32_t, 4> far = {c < 0 ? INT32_MIN : INT32_MAX, -1000 + c, 100 + c,
                                            c % 2 != 0 ? INT32_MAX : INT32_MIN};
        if (!CheckAbove<W>(x, d, cut, kind) || !CheckAbove<W>(x, d, far, kind)) return;
      }
    }
  }
}

TEST(DigitWords, DigitsGatheredFromEveryWord) {
  CheckGather<BlankDigits>("plain");
  CheckGather<DigitsSeparated>("table");
}

}  // namespace
