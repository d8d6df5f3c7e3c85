// The store of polytomous responses against direct counts of the same
// responses, for objects and item counts on either side of the blocks of 8
// and 64 subjects and of 8 items that the store works in.
#include "state/responses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

// One random sequence feeds both sides: each response goes into the store as a byte and into
// `objects` as a plain number, and the store's sums are then compared with loops over the plain
// numbers.
TEST(SubjectResponses, StepCountsProductsAndScoresAreThoseOfTheResponses) {
  std::mt19937 random(7);
  for (const int32_t K : {2, 3, 8, 9, 20}) {
    // The base lies above the lowest score, so stored bytes straddle kOffset: -5 becomes -5 + 3 +
    // 64 = 62 and 1 becomes 68.
    const int32_t base = -3, lowest = -5, m = 6;  // scores -5 .. 1
    std::uniform_int_distribution<int32_t> score(lowest, lowest + m);
    SubjectResponses store;
    store.Reset(K, base);
    std::vector<std::vector<std::vector<int32_t>>> objects;
    for (const size_t n : std::initializer_list<size_t>{1, 7, 8, 9, 63, 64, 65, 130, 200}) {
      std::vector<std::vector<int32_t>> subjects(n, std::vector<int32_t>(static_cast<size_t>(K)));
      for (auto& subject : subjects) {
        // The pointer holds only until the next AddSubject, which resizes the stage and may move
        // it, so the K bytes are filled at once.
        uint8_t* bytes = store.AddSubject();
        for (size_t k = 0; k < subject.size(); ++k) {
          subject[k] = score(random);
          bytes[k] = store.Byte(subject[k]);
        }
      }
      store.EndObject();
      objects.push_back(subjects);
    }
    StepCounts counts;
    std::vector<int64_t> cross;
    std::vector<int32_t> scores;
    for (size_t i = 1; i <= objects.size(); ++i) {
      const auto& subjects = objects[i - 1];
      store.CountSteps(i, lowest, m, counts);
      store.CrossProducts(i, lowest, cross);
      store.Scores(i, lowest, scores);
      ASSERT_EQ(static_cast<int32_t>(subjects.size()), counts.subjects);
      for (size_t k = 0; k < static_cast<size_t>(K); ++k) {
        for (int32_t a = 1; a <= m; ++a) {
          int32_t passing = 0;
          for (const auto& subject : subjects) passing += subject[k] >= lowest + a;
          // With k counted from 0 here, k * m + a - 1 is the header's (k - 1) * m + a - 1.
          EXPECT_EQ(passing, counts.pass[k * static_cast<size_t>(m) + static_cast<size_t>(a) - 1])
              << "K " << K << ", object " << i << ", item " << k + 1 << ", step " << a;
        }
      }
      // q follows the pair order of CrossProducts: for K = 3, (1,2), (1,3), (2,3) are entries 0,
      // 1, 2.
      size_t q = 0;
      for (size_t k = 0; k < static_cast<size_t>(K); ++k) {
        for (size_t l = k + 1; l < static_cast<size_t>(K); ++l, ++q) {
          int64_t product = 0;
          for (const auto& subject : subjects)
            product += (subject[k] - lowest) * (subject[l] - lowest);
          EXPECT_EQ(product, cross[q])
              << "K " << K << ", object " << i << ", pair " << k + 1 << " " << l + 1;
        }
      }
      for (size_t j = 0; j < subjects.size(); ++j) {
        int32_t total = 0;
        for (const int32_t x : subjects[j]) total += x - lowest;
        EXPECT_EQ(total, scores[j]) << "K " << K << ", object " << i << ", subject " << j;
      }
    }
    // This needs the lowest score drawn at least once; 547 subjects with two or more items make
    // that practically certain.
    EXPECT_EQ(store.Byte(lowest), store.SmallestByte());
  }
}

// The range is that of the responses taken, those too far from the base to
// be stored included, and a Reset forgets them.
TEST(SubjectResponses, RangeHoldsTheResponsesTooFarFromTheBase) {
  SubjectResponses store;
  store.Reset(2, 3);
  uint8_t* bytes = store.AddSubject();
  bytes[0] = store.Take(5);
  bytes[1] = store.Take(2);
  store.EndObject();
  EXPECT_EQ(2, store.Lowest());
  EXPECT_EQ(5, store.Highest());
  bytes = store.AddSubject();
  bytes[0] = store.Take(-99);  // 102 below the base: noted, not stored
  // 200 - 3 + 64 = 261 exceeds 127, so this one is noted at the upper end.
  bytes[1] = store.Take(200);
  EXPECT_EQ(store.Byte(3), bytes[0]);
  EXPECT_EQ(store.Byte(3), bytes[1]);
  store.EndObject();
  // The stored bytes alone would still give 2 and 5; the extremes come from the noted responses.
  EXPECT_EQ(-99, store.Lowest());
  EXPECT_EQ(200, store.Highest());
  // The new base also shifts the bytes: 1 is now stored as 64 and 4 as 67.
  store.Reset(2, 1);
  bytes = store.AddSubject();
  bytes[0] = store.Take(1);
  bytes[1] = store.Take(4);
  store.EndObject();
  EXPECT_EQ(1, store.Lowest());
  EXPECT_EQ(4, store.Highest());
}
