// The numeric guards, the integer syntax and the table of every object's counts.
#include "state/state.h"

#include <gtest/gtest.h>

#include "state/guards.h"
#include "state/integer.h"
#include "state/memory.h"

TEST(Guards, SafeDivide) {
  EXPECT_EQ(0.0, SafeDivide(1, 0));
  EXPECT_EQ(0.0, SafeDivide(1, -2));
  EXPECT_EQ(0.0, SafeDivide(1, 1e-20));
  EXPECT_EQ(2.0, SafeDivide(1, 0.5));
  EXPECT_EQ(-1.5, SafeDivide(-3, 2));
}

TEST(Guards, SafeSqrtAndLarger) {
  EXPECT_EQ(2.0, SafeSqrt(4));
  EXPECT_EQ(0.0, SafeSqrt(1e-20));
  EXPECT_EQ(0.0, SafeSqrt(0));
  EXPECT_EQ(0.0, SafeSqrt(-4));
  EXPECT_EQ(3.0, Larger(2, 3));
  EXPECT_EQ(3.0, Larger(3, 2));
  EXPECT_EQ(-1.0, Larger(-1, -1));
}

TEST(Integer, AcceptsDecimalAndHexadecimalWithinRange) {
  const struct {
    const char* entry;
    int32_t value;
  } cases[] = {{"0", 0},
               {"+7", 7},
               {"-45", -45},
               {"007", 7},
               {"2147483647", INT32_MAX},
               {"-2147483648", INT32_MIN},
               {"$1F", 31},
               {"$ff", 255},
               {"-$10", -16},
               {"+$7FFFFFFF", INT32_MAX},
               {"-$80000000", INT32_MIN}};
  for (const auto& c : cases) {
    const auto value = ParseInteger(c.entry);
    ASSERT_TRUE(value.has_value()) << c.entry;
    EXPECT_EQ(c.value, *value) << c.entry;
  }
}

TEST(Integer, RejectsEverythingElse) {
  for (const char* entry :
       {"", "-", "+", "$", "-$", "1.5", "1e3", "12abc", "$G", "0x10", "--1", "+-1", "$-1",
        "2147483648", "-2147483649", "$80000000", "-$80000001", "99999999999999999999", "１"}) {
    EXPECT_FALSE(ParseInteger(entry).has_value()) << entry;
  }
}

// Integers beyond 32 bits are written as integers all the same; the rest is not.
TEST(Integer, IntegerTextWhateverItsValue) {
  for (const char* entry : {"0", "+7", "-$80000000", "2147483648", "-2147483649", "$80000000",
                            "$FFFFFFFF", "99999999999999999999", "+$1", "$ffffffffffffffffffff"}) {
    EXPECT_TRUE(IsIntegerText(entry)) << entry;
  }
  for (const char* entry : {"", "-", "+", "$", "-$", "+$", "1.5", "1e3", "12abc", "$G", "0x10",
                            "--1", "+-1", "$-1", "1 ", " 1"}) {
    EXPECT_FALSE(IsIntegerText(entry)) << entry;
  }
}

TEST(Integer, ShowEntryQuotesAndCuts) {
  EXPECT_EQ("\"abc\"", ShowEntry("abc"));
  EXPECT_EQ("\"a\\x00b\\xFF\"", ShowEntry(std::string_view("a\0b\xff", 4)));
  EXPECT_EQ("\"" + std::string(40, 'x') + "\"...", ShowEntry(std::string(41, 'x')));
  // Escaped as names are: line ends as \n, valid UTF-8 as it is, cut after
  // 40 characters rather than bytes.
  EXPECT_EQ("\"two\\nlines\\x0D\"", ShowEntry("two\nlines\r"));
  EXPECT_EQ(
      "\"Gr\xc3\xb6\xc3\x9f"
      "e\"",
      ShowEntry("Gr\xc3\xb6\xc3\x9f"
                "e"));
  std::string umlauts;
  for (int i = 0; i < 41; ++i) umlauts += "\xc3\xb6";
  const std::string cut = umlauts.substr(0, 80);
  EXPECT_EQ("\"" + cut + "\"...", ShowEntry(umlauts));
}

TEST(StepStore, WithinAndBetweenFromThePairCounts) {
  // Two objects on 4 items. Object 1: subjects (1,1,0,0), (1,0,1,0),
  // (0,1,1,1); object 2: one subject (1,0,0,1). Within[k][l] counts the
  // subjects positive on k and negative on l, counted here by hand.
  StepStore counts;
  counts.Reset(4);
  ItemTable<int32_t> positive{};
  ItemMatrix<int32_t> both{};
  positive[1] = 2, positive[2] = 2, positive[3] = 2, positive[4] = 1;
  both[1][2] = 1, both[1][3] = 1, both[1][4] = 0, both[2][3] = 1, both[2][4] = 1, both[3][4] = 1;
  counts.Add(3, positive, both);
  positive = {};
  both = {};
  positive[1] = positive[4] = 1;
  both[1][4] = 1;
  counts.Add(1, positive, both);

  const int32_t within1[4][4] = {{0, 1, 1, 2}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 0, 0, 0}};
  const int32_t within2[4][4] = {{0, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 1, 0}};
  ASSERT_EQ(2u, counts.size());
  EXPECT_EQ(4, counts.nItems());
  EXPECT_EQ(3, counts.Subjects(1));
  EXPECT_EQ(1, counts.Subjects(2));
  EXPECT_EQ(2, counts.Positive(1, 3));
  EXPECT_EQ(1, counts.Positive(2, 4));
  for (size_t k = 1; k <= 4; ++k) {
    for (size_t l = 1; l <= 4; ++l) {
      EXPECT_EQ(within1[k - 1][l - 1], counts.Within(1, k, l)) << k << "," << l;
      EXPECT_EQ(within2[k - 1][l - 1], counts.Within(2, k, l)) << k << "," << l;
    }
  }
  // Object 1, (1, 4): 2 positive on 1 times 2 negative on 4, less the two
  // subjects who are both, paired with themselves: 4 - 2.
  EXPECT_EQ(2, counts.Between(1, 1, 4));
  EXPECT_EQ(0, counts.Between(2, 1, 4));  // one subject: no pairs
}

TEST(StepStore, SmallObjectsKeepTheirAnswersAndFormTheirPairSumsFromThem) {
  // Four items of two steps: six pairs, 48 bytes of sums per object, against
  // four bytes of answers per subject. Object 1 has two subjects, (0,1,2,2)
  // and (2,2,1,0): its sums of products are formed from the answers. Object
  // 2 has twelve subjects: its sums are stored as given.
  StepStore store;
  store.Reset(4, 2);
  ASSERT_TRUE(store.WantsAnswers(2));
  ASSERT_FALSE(store.WantsAnswers(12));
  const std::vector<uint8_t> a = {0, 1, 2, 2}, b = {2, 2, 1, 0};
  store.AddAnswers(a);
  store.AddAnswers(b);
  const std::vector<int32_t> pass = {1, 1, 2, 1, 2, 1, 1, 1};
  // (1,2): 0*1 + 2*2 = 4; (1,3): 0 + 2 = 2; (1,4): 0; (2,3): 2 + 2 = 4;
  // (2,4): 2 + 0 = 2; (3,4): 4 + 0 = 4.
  const std::vector<int64_t> byHand = {4, 2, 0, 4, 2, 4};
  store.Add(2, pass, std::vector<int64_t>(6, -1));  // sums not to be read
  const std::vector<int64_t> given = {7, 8, 9, 10, 11, 12};
  store.Add(12, std::vector<int32_t>(8, 3), given);
  ASSERT_EQ(2u, store.size());
  for (size_t q = 0; q < 6; ++q) {
    EXPECT_EQ(byHand[q], store.Cross(1, q)) << q;
    EXPECT_EQ(given[q], store.Cross(2, q)) << q;
  }
  EXPECT_EQ(2, store.Pass(1, 2, 1));
  EXPECT_EQ(2, store.Subjects(1));
}

TEST(WorkTable, GivesRoomForEveryEntryAndKeepsItWhileLargeEnough) {
  // Sizes below, at and well above a megabyte, where large pages are asked for.
  for (const size_t count : {size_t{1}, size_t{1000}, size_t{1} << 17, (size_t{3} << 17) + 1}) {
    WorkTable<uint64_t> table;
    table.Reserve(count);
    uint64_t* room = table.get();
    ASSERT_NE(nullptr, room);
    for (size_t i = 0; i < count; ++i) room[i] = i;
    EXPECT_EQ(count - 1, room[count - 1]);
#if defined(__linux__)
    const bool large = count * sizeof(uint64_t) >= (size_t{1} << 20);
#else
    const bool large = false;
#endif
    if (large) {
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(room) % (size_t{2} << 20));
    }
    table.Reserve(count / 2);  // room enough: the same room, its entries kept
    EXPECT_EQ(room, table.get());
    EXPECT_EQ(count / 2, room[count / 2]);
    table.Reserve(2 * count);  // more: a room for all of them
    for (size_t i = 0; i < 2 * count; ++i) table.get()[i] = 2 * i;
    EXPECT_EQ(4 * count - 2, table.get()[2 * count - 1]);
  }
}
