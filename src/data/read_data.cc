// Reads the data file in one pass: the first line fixes the number of items,
// runs of lines with the same code form objects, each object is accumulated
// as soon as its last line is read, and the sums are pooled at the end.
#include "data/read_data.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>

#include "data/accumulate.h"
#include "data/digit_words.h"
#include "data/read_table.h"
#include "state/field.h"
#include "state/integer.h"
#include "state/run_end.h"

namespace {

// Keeps a rare path out of the loops that take it, so that they keep their
// variables in registers.
#if defined(__GNUC__)
#define NESCAL_RARE __attribute__((noinline, cold))
#else
#define NESCAL_RARE
#endif

constexpr int kEndOfFileChar = 26;

// How the response at each position of a line scores: it sets the bit of its
// item, in the item's word, when it is above the item's cut-off point.
struct PositionScoring {
  explicit PositionScoring(int32_t positions)
      : bit(ItemTable<ItemMask>::ForItems(positions)),
        word(ItemTable<uint32_t>::ForItems(positions)),
        cutOff(ItemTable<int32_t>::ForItems(positions)),
        digit(ItemTable<std::array<ItemMask, 10>>::ForItems(positions)),
        runShift(ItemTable<int32_t>::ForItems(positions)),
        runAbove(ItemTable<uint64_t>::ForItems(positions)) {}
  ItemTable<ItemMask> bit;                    // 0 where the response is not used
  ItemTable<uint32_t> word;                   // the word of the position's item
  ItemTable<int32_t> cutOff;                  // the cut-off point of the position's item
  ItemTable<std::array<ItemMask, 10>> digit;  // the bit of a one-digit response
  // Where positions p..p+3 hold four used items in a row, k..k+3: k - 1, and
  // the word that, added to their four one-digit entries read as one word,
  // sets the top bit of each digit's byte that is above its item's cut-off
  // point. kNoRun elsewhere.
  ItemTable<int32_t> runShift;
  ItemTable<uint64_t> runAbove;
  size_t leadingRuns = 0;  // groups of four from position 1 that are all such runs
};
constexpr int32_t kNoRun = -1;

// Where the responses at each position of a line go in a polytomous run: the
// used item's place among a subject's bytes, or kUnused.
constexpr int32_t kUnused = -1;
struct ValuePlaces {
  explicit ValuePlaces(int32_t positions)
      : item(ItemTable<int32_t>::ForItems(positions)),
        run(ItemTable<int32_t>::ForItems(positions)) {}
  ItemTable<int32_t> item;
  bool digitsFit = false;           // every digit 0..9 has a byte
  std::array<uint8_t, 16> digit{};  // the byte of each digit
  uint32_t digitOffset = 0;         // a digit's byte less the digit
  // Where positions p..p+3 hold four used items in a row: the first one's
  // place (on a little-endian machine); kUnused elsewhere.
  ItemTable<int32_t> run;
};

// Entries of the data file: runs of characters above code 32. Every other
// character separates entries; CR, CR LF and LF end a line; code 26 ends the file.
// The scanner works on the file's buffer in place; an entry of up to nine
// decimal digits is converted there, every other one (a sign, "$", more
// digits, an entry that runs past the buffer's end) is gathered and parsed by
// the integer syntax's own parser.
class DataScanner {
 public:
  explicit DataScanner(InputFile& file)
      : file_(file), at_(Byte(file.begin())), end_(Byte(file.end())) {}
  ~DataScanner() {
    if (file_.IsOpen()) file_.Skip(reinterpret_cast<const char*>(at_));
  }
  DataScanner(const DataScanner&) = delete;
  DataScanner& operator=(const DataScanner&) = delete;

  bool AtEnd() { return IsEnd(Peek()); }
  bool AtLineEnd() {
    const int c = Peek();
    return IsEnd(c) || c == '\r' || c == '\n';
  }
  // Ends the run with an input error about the current line.
  [[noreturn]] NESCAL_RARE void Fail(const std::string& what) const {
    ThrowInputError("data file " + file_.name() + ", line " + std::to_string(line_) + ": " + what);
  }

  // Skips separators up to the end of the current line.
  void SkipBlanks() {
    while (!AtLineEnd() && Peek() <= ' ') Take();
  }

  // The next entry, after any separators and line ends. False at the end of the file.
  bool ReadEntry(int32_t& value) {
    for (;;) {  // separators; the code 0 behind the buffer's bytes is one too
      const unsigned c = *at_;
      if (c > ' ') break;
      if (at_ == end_) {
        if (!Refill()) return false;
      } else if (c == kEndOfFileChar) {
        return false;
      } else {
        Count(c);
        ++at_;
      }
    }
    const unsigned char* s = at_;
    uint32_t v = static_cast<uint32_t>(*s - '0');
    if (v <= 9) {
      unsigned digit;
      while ((digit = static_cast<unsigned>(*++s - '0')) <= 9 && s - at_ < kFastDigits) {
        v = v * 10 + digit;
      }
      if (*s <= ' ' && s != end_) {
        value = static_cast<int32_t>(v);
        at_ = s;
        afterCr_ = false;
        return true;
      }
    }
    value = ReadWholeEntry();
    return true;
  }

  // The next integer; 0 when only separators remain.
  int32_t ReadInteger() {
    int32_t value = 0;
    ReadEntry(value);
    return value;
  }

  // Reads the `count` responses of a line after its code and returns the item
  // bits that `scoring` gives them. One-digit entries behind one blank each
  // are taken four at a time from the line's start; an entry of another form
  // and those behind it are read one at a time.
  ItemMask ReadResponses(size_t count, const PositionScoring& scoring) {
    ItemMask mask = 0;
    size_t p = 1;
    const unsigned char* s = at_;
    uint64_t x;
    // The leading runs of a line at once, tested together after they are scored.
    const size_t runs = scoring.leadingRuns;
    if (std::endian::native == std::endian::little && runs > 0 &&
        static_cast<size_t>(end_ - s) > 8 * runs) {
      uint64_t wrong = 0;  // not 0 where a word is not a blank and a digit four times
      ItemMask found = 0;
      for (size_t g = 0; g < runs; ++g) {
        std::memcpy(&x, s + 8 * g, sizeof x);
        wrong |= BlankDigits::NotFourDigits(x, kBlanks);
        found |= BlankDigits::Above(x, scoring.runAbove[1 + 4 * g]) << scoring.runShift[1 + 4 * g];
      }
      if (wrong == 0 && s[8 * runs] <= ' ') {
        mask = found;
        s += 8 * runs;
        p += 4 * runs;
      }
    }
    while (p + 3 <= count && FourDigitsAt(s, x)) {
      if (scoring.runShift[p] != kNoRun) {
        mask |= BlankDigits::Above(x, scoring.runAbove[p]) << scoring.runShift[p];
      } else {
        mask |= scoring.digit[p][BlankDigits::Digit(x, 0)] |
                scoring.digit[p + 1][BlankDigits::Digit(x, 1)] |
                scoring.digit[p + 2][BlankDigits::Digit(x, 2)] |
                scoring.digit[p + 3][BlankDigits::Digit(x, 3)];
      }
      s += sizeof x;
      p += 4;
    }
    if (s != at_) {
      at_ = s;
      afterCr_ = false;
    }
    for (; p <= count; ++p) {
      if (ReadInteger() > scoring.cutOff[p]) mask |= scoring.bit[p];
    }
    return mask;
  }

  // Reads the `count` responses of a line after its code into the bytes of
  // `store` at `out`, item by item, by `places`. One-digit entries behind one
  // blank each are taken four at a time when every digit has a byte.
  void ReadValues(size_t count, const ValuePlaces& places, SubjectResponses& store, uint8_t* out) {
    size_t p = 1;
    const unsigned char* s = at_;
    uint64_t x;
    if (places.digitsFit) {
      while (p + 3 <= count && FourDigitsAt(s, x)) {
        if (places.run[p] != kUnused) {
          const uint32_t bytes = BlankDigits::DigitBytes(x) + places.digitOffset * 0x01010101u;
          std::memcpy(out + places.run[p], &bytes, sizeof bytes);
        } else {
          for (size_t i = 0; i < 4; ++i) {
            const int32_t item = places.item[p + i];
            if (item != kUnused) out[item] = places.digit[BlankDigits::Digit(x, i)];
          }
        }
        s += sizeof x;
        p += 4;
      }
      if (s != at_) {
        at_ = s;
        afterCr_ = false;
      }
    }
    for (; p <= count; ++p) {
      const int32_t response = ReadInteger();
      const int32_t item = places.item[p];
      if (item != kUnused) out[item] = store.Take(response);
    }
  }

  // Reads the `count` responses of a line after its code one at a time, and
  // sets the item bits that `scoring` gives them in `words`, which are 0.
  void ReadResponseWords(size_t count, const PositionScoring& scoring, ItemMask* words) {
    for (size_t p = 1; p <= count; ++p) {
      if (ReadInteger() > scoring.cutOff[p]) words[scoring.word[p]] |= scoring.bit[p];
    }
  }

  // Reads the `count` responses of a line after its code one at a time, into
  // `words`, which are 0, as ReadResponseWords does. False when a used
  // response is one of the `missing` codes.
  NESCAL_RARE bool ReadResponsesOrMissing(size_t count, const PositionScoring& scoring,
                                          std::span<const int32_t> missing, ItemMask* words) {
    bool complete = true;
    for (size_t p = 1; p <= count; ++p) {
      const int32_t response = ReadInteger();
      if (scoring.bit[p] == 0) continue;
      if (IsMissing(response, missing)) complete = false;
      if (response > scoring.cutOff[p]) words[scoring.word[p]] |= scoring.bit[p];
    }
    return complete;
  }

  // Skips the rest of the line and its line end, then reads the code that
  // begins the next line, when the file goes on; `code` is left alone at its
  // end. A line end of one LF followed by a code of up to nine digits and a
  // blank is taken at once.
  void ReadNextCode(int32_t& code) {
    const unsigned char* s = at_;
    if (*s == '\n' && !afterCr_ && end_ - s > kFastDigits + 1) {
      uint32_t v = static_cast<uint32_t>(*++s - '0');
      if (v <= 9) {
        const unsigned char* first = s;
        unsigned digit;
        while ((digit = static_cast<unsigned>(*++s - '0')) <= 9 && s - first < kFastDigits) {
          v = v * 10 + digit;
        }
        if (*s == ' ') {
          code = static_cast<int32_t>(v);
          ++line_;
          at_ = s;
          return;
        }
      }
    }
    SkipLine();
    if (!AtEnd()) code = ReadInteger();
  }

  // Skips the rest of the line and its line end; stops in front of code 26.
  void SkipLine() {
    while (!AtLineEnd()) Take();
    if (Peek() == '\r') Take();
    if (Peek() == '\n') Take();
  }

 private:
  static constexpr long kFastDigits = 9;  // below 2^31 whatever they are
  // Four one-digit entries behind a blank each, read as one word.
  static constexpr uint64_t kBlanks = BlankDigits::Others(' ');

  static const unsigned char* Byte(const char* p) {
    return reinterpret_cast<const unsigned char*>(p);
  }
  static bool IsEnd(int c) { return c == InputFile::kEnd || c == kEndOfFileChar; }

  // The eight bytes at `s`, read into `x`, are a blank and a digit four times,
  // and a separator follows them within the buffer. They are tested as one
  // little-endian word, first byte lowest; other machines read the entries one
  // at a time.
  bool FourDigitsAt(const unsigned char* s, uint64_t& x) const {
    if constexpr (std::endian::native != std::endian::little) return false;
    if (end_ - s <= 8 || s[8] > ' ') return false;
    std::memcpy(&x, s, sizeof x);
    return BlankDigits::NotFourDigits(x, kBlanks) == 0;
  }

  NESCAL_RARE bool Refill() {
    const bool more = file_.Fill();
    at_ = Byte(file_.begin());
    end_ = Byte(file_.end());
    return more;
  }
  int Peek() {
    if (at_ == end_ && !Refill()) return InputFile::kEnd;
    return *at_;
  }
  // Counts the line ends: CR, LF, and CR LF as one.
  void Count(unsigned c) {
    if (c == '\r') {
      ++line_;
    } else if (c == '\n' && !afterCr_) {
      ++line_;
    }
    afterCr_ = c == '\r';
  }
  void Take() {
    Count(static_cast<unsigned>(Peek()));
    ++at_;
  }

  // The entry at at_, which may run on into the next buffer, converted by the
  // integer syntax's parser.
  NESCAL_RARE int32_t ReadWholeEntry() {
    std::string entry;
    for (;;) {
      const unsigned char* s = at_;
      while (*s > ' ') ++s;
      entry.append(reinterpret_cast<const char*>(at_), static_cast<size_t>(s - at_));
      at_ = s;
      if (s != end_ || !Refill()) break;
    }
    afterCr_ = false;
    const auto parsed = ParseInteger(entry);
    if (!parsed) {
      Fail("entry " + ShowEntry(entry) +
           (IsIntegerText(entry) ? " is out of range" : " is not an integer"));
    }
    return *parsed;
  }

  InputFile& file_;
  const unsigned char* at_;   // the next byte
  const unsigned char* end_;  // behind the buffer's bytes, at a code 0
  int64_t line_ = 1;          // files of more than 2^31 lines are read too
  bool afterCr_ = false;      // the byte taken last is a CR
};

void ClearAccumulators(AnalysisState& st) {
  st.nMultiObjects = 0;
  st.nSubjectPairs = 0;
  st.nSubjectsLeftOut = 0;
  st.readNotes = {};
  st.scoreSums = {};
  st.pItem.fill(0);
  st.errWithin.fill(0);
  st.errBetween.fill(0);
}

// Reads the first line's used responses into `row` and fixes the number of items.
int32_t ReadFirstLine(AnalysisState& st, DataScanner& in, const std::string& fileName,
                      ItemTable<int32_t>& row) {
  int32_t curId;
  if (!in.ReadEntry(curId)) ThrowInputError("data file " + fileName + " holds no data");
  in.SkipBlanks();
  if (in.AtLineEnd()) in.Fail("no response follows the object code");
  int32_t p = 0;
  int32_t k = 0;
  do {
    if (++p > ItemRoom(st)) throw OrderlyStop{"\nToo many items.\n" + LimitLine("kmax", kmax)};
    const int32_t response = in.ReadInteger();
    if (st.setUp.useItem[static_cast<size_t>(p)]) row[static_cast<size_t>(++k)] = response;
    in.SkipBlanks();
  } while (!in.AtLineEnd());
  st.nItemsInFile = p;
  st.readNotes.itemsInFile = st.nItemsInFile;
  if (st.setUp.itemCountGiven && st.nItemsInFile != st.setUp.nItemsGiven) {
    throw OrderlyStop{"\nNumber of items was given before as" + IntField(st.setUp.nItemsGiven) +
                      "\nThis is not compatible.\n"
                      "You should specify the same number of items as there are in the data file.\n"
                      "The program stops.\n"};
  }
  if (st.setUp.useAllItems) st.nItems = st.nItemsInFile;
  st.readNotes.itemsInScale = st.nItems;
  return curId;
}

PositionScoring ScoringByPosition(const AnalysisState& st) {
  PositionScoring scoring(st.nItemsInFile);
  size_t k = 0;
  for (size_t p = 1; p <= static_cast<size_t>(st.nItemsInFile); ++p) {
    if (!st.setUp.useItem[p] || ++k > static_cast<size_t>(st.nItems)) continue;
    scoring.bit[p] = ItemMask{1} << ((k - 1) % 64);
    scoring.word[p] = static_cast<uint32_t>((k - 1) / 64);
    scoring.cutOff[p] = st.setUp.cutOff[k];
    for (int32_t d = 0; d < 10; ++d)
      scoring.digit[p][static_cast<size_t>(d)] = d > st.setUp.cutOff[k] ? scoring.bit[p] : 0;
  }
  // Items in several words are read one at a time.
  const bool oneWord = MaskWords(st.nItems) == 1;
  for (size_t p = 1; p <= static_cast<size_t>(st.nItemsInFile); ++p) {
    scoring.runShift[p] = kNoRun;
    if (p + 3 > static_cast<size_t>(st.nItemsInFile) || !oneWord) continue;
    const int first = std::countr_zero(scoring.bit[p]);
    bool run = scoring.bit[p] != 0;
    uint64_t above = 0;
    for (size_t i = 0; i < 4 && run; ++i) {
      run = scoring.bit[p + i] == ItemMask{1} << (first + static_cast<int>(i));
      above |= BlankDigits::AboveLane(i, scoring.cutOff[p + i]);
    }
    if (run) {
      scoring.runShift[p] = first;
      scoring.runAbove[p] = above;
    }
  }
  for (size_t p = 1; p + 3 <= static_cast<size_t>(st.nItemsInFile) && scoring.runShift[p] != kNoRun;
       p += 4) {
    ++scoring.leadingRuns;
  }
  return scoring;
}

// The notes on codes whose lines are not consecutive.
void NoteRepeatedCodes(AnalysisState& st) {
  const std::span<const int32_t> codes(st.objectId.data() + 1, static_cast<size_t>(st.nObjects));
  st.readNotes.repeatedCodes = RepeatedCodes(codes);
  st.readNotes.allRead = true;
}

// The pooled estimates need two objects and an object with two subjects.
void CheckPoolable(const AnalysisState& st) {
  if (st.nObjects == 0) {
    throw OrderlyStop{
        "No object is left: every subject has a missing answer.\n"
        "At least two objects are needed for the analysis.\n"
        "The program stops.\n"};
  }
  if (st.nObjects < 2) {
    throw OrderlyStop{
        "Only one object was found in the data file.\n"
        "At least two objects are needed for the analysis.\n"
        "The program stops.\n"};
  }
  if (st.nMultiObjects < 1) {
    throw OrderlyStop{
        "No object has more than one subject.\n"
        "At least one object with two or more subjects is needed.\n"
        "The program stops.\n"};
  }
}

}  // namespace

int32_t CountFirstLineItems(InputFile& file) {
  std::string taken;  // every byte read, to be handed back
  const auto take = [&] { taken += static_cast<char>(file.Get()); };
  const auto isEnd = [](int c) { return c == InputFile::kEnd || c == kEndOfFileChar; };
  const auto isLineEnd = [&](int c) { return isEnd(c) || c == '\r' || c == '\n'; };
  int32_t count = 0;
  while (!isEnd(file.Peek()) && file.Peek() <= ' ') take();  // empty lines
  if (!isEnd(file.Peek())) {
    while (file.Peek() > ' ') take();  // the object code
    for (;;) {
      while (!isLineEnd(file.Peek()) && file.Peek() <= ' ') take();
      if (isLineEnd(file.Peek())) break;
      while (file.Peek() > ' ') take();
      ++count;
    }
  }
  file.Unread(taken);
  return count;
}

std::string PeekFirstLine(InputFile& file, size_t limit) {
  std::string taken;
  while (taken.size() < limit) {
    const int c = file.Peek();
    if (c == InputFile::kEnd || c == '\r' || c == '\n') break;
    taken += static_cast<char>(file.Get());
  }
  file.Unread(taken);
  return taken;
}

std::vector<std::pair<int32_t, int32_t>> RepeatedCodes(std::span<const int32_t> codes) {
  std::vector<std::pair<int32_t, int32_t>> counts;  // every code, in order of first appearance
  std::unordered_map<int32_t, size_t> place;        // a code's entry in `counts`
  place.reserve(codes.size());
  for (const int32_t code : codes) {
    const auto [at, added] = place.try_emplace(code, counts.size());
    if (added) {
      counts.emplace_back(code, 1);
    } else {
      ++counts[at->second].second;
    }
  }
  std::erase_if(counts, [](const auto& entry) { return entry.second < 2; });
  counts.shrink_to_fit();  // kept with the notes: without the room of every code
  return counts;
}

namespace {

// Whether subject `row`'s used responses 1..K hold none of the `missing` codes.
bool IsComplete(const ItemTable<int32_t>& row, int32_t nItems, std::span<const int32_t> missing) {
  for (size_t k = 1; k <= static_cast<size_t>(nItems); ++k) {
    if (IsMissing(row[k], missing)) return false;
  }
  return true;
}

// The notes on the subjects left out for a missing answer, `withoutCode` of
// them for a table's object code of blanks only.
void NoteLeftOut(AnalysisState& st, int32_t withoutCode = 0) {
  if (!HandlesMissing(st)) return;
  st.readNotes.leftOut = st.nSubjectsLeftOut;
  st.readNotes.leftOutWithoutCode = withoutCode;
}

// The subjects of a dichotomous run: scored on reading, accumulated object by
// object; a subject with a missing code on a used item is left out.
class ScoredSubjects {
 public:
  ScoredSubjects(AnalysisState& st, const ItemTable<int32_t>& first)
      : st_(st),
        scoring_(ScoringByPosition(st)),
        invItems_(1.0 / st.nItems),
        missing_(st.setUp.missingCodes),
        words_(MaskWords(st.nItems)),
        common_(missing_.empty() && words_ == 1) {
    st.objectCounts.Reset(st.nItems);
    st.objectCounts.Reserve(imax);  // all a dialogue can read; a larger file grows it
    object_.Reset(st.nItems);
    firstKept_ = IsComplete(first, st.nItems, missing_);
    if (firstKept_) object_.AddSubject(first, st.setUp.cutOff);
  }
  bool FirstKept() const { return firstKept_; }
  // Adds the next subject; false when it is left out.
  bool Add(DataScanner& in) {
    if (common_) {
      object_.AddSubject(in.ReadResponses(static_cast<size_t>(st_.nItemsInFile), scoring_));
      return true;
    }
    return AddOther(in);
  }
  // Adds the next subject of items in several words, or where missing codes
  // are looked for; false when it is left out.
  NESCAL_RARE bool AddOther(DataScanner& in) {
    const auto count = static_cast<size_t>(st_.nItemsInFile);
    if (missing_.empty()) {
      in.ReadResponseWords(count, scoring_, object_.NewSubject());
      return true;
    }
    line_.assign(words_, 0);
    if (!in.ReadResponsesOrMissing(count, scoring_, missing_, line_.data())) return false;
    object_.AddSubject(line_.data());
    return true;
  }
  void EndObject(int32_t i) {
    AccumulateObject(st_, i, object_, invItems_, &exact_);
    object_.Reset(st_.nItems);
  }
  // Forgets an object whose subjects were all left out.
  void DropObject() { object_.Reset(st_.nItems); }
  PooledEstimates Finish() {
    exact_.AddTo(st_);
    return PoolEstimates(st_);
  }

 private:
  AnalysisState& st_;
  const PositionScoring scoring_;
  const double invItems_;
  const std::span<const int32_t> missing_;
  const size_t words_;  // of a subject's answers
  const bool common_;   // no missing codes, and the items in one word
  bool firstKept_ = true;
  ObjectResponses object_;      // the current object's subjects
  std::vector<ItemMask> line_;  // the answers of a line that may be left out
  ExactCounts exact_{st_.nItems};
};

// The subjects of a polytomous run: stored on reading, accumulated once the
// lowest and highest score of the whole file are known; a subject with a
// missing code on a used item is left out, and its scores are never stored.
class StoredSubjects {
 public:
  StoredSubjects(AnalysisState& st, const ItemTable<int32_t>& first)
      : st_(st),
        missing_(st.setUp.missingCodes),
        places_(st.nItemsInFile),
        row_(ItemTable<int32_t>::ForItems(st.nItems)) {
    SubjectResponses& store = st.steps.responses;
    store.Reset(st.nItems, first[1]);
    store.Reserve(static_cast<size_t>(imax) * jmax);  // all a dialogue can read
    size_t k = 0;
    const auto positions = static_cast<size_t>(st.nItemsInFile);
    for (size_t p = 1; p <= positions; ++p) {
      const bool used = st.setUp.useItem[p] && k < static_cast<size_t>(st.nItems);
      places_.item[p] = used ? static_cast<int32_t>(k++) : kUnused;
    }
    places_.digitsFit = store.Byte(0) != 0 && store.Byte(9) != 0;
    for (int32_t d = 0; d <= 9; ++d) places_.digit[static_cast<size_t>(d)] = store.Byte(d);
    places_.digitOffset = store.Byte(0);
    for (size_t p = 1; p <= positions; ++p) {
      bool run = std::endian::native == std::endian::little && p + 3 <= positions;
      for (size_t i = 0; i < 4 && run; ++i) {
        run = places_.item[p + i] != kUnused &&
              places_.item[p + i] == places_.item[p] + static_cast<int32_t>(i);
      }
      places_.run[p] = run ? places_.item[p] : kUnused;
    }
    firstKept_ = IsComplete(first, st.nItems, missing_);
    based_ = firstKept_;
    if (firstKept_) Store(first);
  }
  bool FirstKept() const { return firstKept_; }
  // Adds the next subject; false when it is left out.
  bool Add(DataScanner& in) {
    if (!missing_.empty()) return AddIfComplete(in);
    SubjectResponses& store = st_.steps.responses;
    in.ReadValues(static_cast<size_t>(st_.nItemsInFile), places_, store, store.AddSubject());
    return true;
  }
  void EndObject(int32_t) { st_.steps.responses.EndObject(); }
  void DropObject() {}
  PooledEstimates Finish() {
    FixSteps(st_);
    return AccumulateSteps(st_);
  }

 private:
  // Reads the next subject's used responses and stores them unless one is a
  // missing code.
  NESCAL_RARE bool AddIfComplete(DataScanner& in) {
    for (size_t p = 1; p <= static_cast<size_t>(st_.nItemsInFile); ++p) {
      const int32_t response = in.ReadInteger();
      if (places_.item[p] != kUnused) row_[static_cast<size_t>(places_.item[p]) + 1] = response;
    }
    if (!IsComplete(row_, st_.nItems, missing_)) return false;
    Store(row_);
    return true;
  }
  // Stores the used responses row[1..K]. Until a subject is kept, the store
  // has no base: the first kept subject's first response becomes it, so that
  // a missing code far from the scores never stands for a score.
  void Store(const ItemTable<int32_t>& row) {
    SubjectResponses& store = st_.steps.responses;
    if (!based_) {
      store.Reset(st_.nItems, row[1]);
      based_ = true;
    }
    uint8_t* out = store.AddSubject();
    for (size_t j = 0; j < static_cast<size_t>(st_.nItems); ++j) out[j] = store.Take(row[j + 1]);
  }

  AnalysisState& st_;
  const std::span<const int32_t> missing_;
  ValuePlaces places_;
  ItemTable<int32_t> row_;  // the used responses of a line that may be left out
  bool firstKept_ = true;
  bool based_ = true;  // the store's base is a kept subject's response
};

// Reads the objects after the first line, whose code is `curId`, into `subjects`.
template <typename Subjects>
void ReadObjects(AnalysisState& st, InputFile& file, DataScanner& in, int32_t curId,
                 Subjects& subjects) {
  int32_t j = subjects.FirstKept() ? 1 : 0;
  int32_t leftOut = 1 - j;  // of the current object
  st.nSubjectsTotal = j;
  // With missing codes a subject is known to be kept only once its line is read.
  const bool checked = !st.setUp.missingCodes.empty();
  int32_t i = 0;
  in.SkipLine();
  int32_t nextId = in.ReadInteger();

  st.readNotes.listing = true;
  do {
    if (++i > imax && st.setUp.limitTables) {
      throw OrderlyStop{"\nToo many objects. \n" + LimitLine("imax", imax)};
    }
    if (st.setUp.listObjectCodes) st.readNotes.listedCodes.push_back(curId);
    const auto obj = static_cast<size_t>(i);
    GrowObjectTables(st, obj);
    st.objectId[obj] = curId;
    while (!in.AtEnd() && nextId == curId) {
      if (checked && !subjects.Add(in)) {
        ++leftOut;
        in.ReadNextCode(nextId);
        continue;
      }
      ++st.nSubjectsTotal;
      if (++j > jmax && st.setUp.limitTables) {
        throw OrderlyStop{"\nToo many subjects for object " + IntField(curId) + "\n" +
                          LimitLine("jmax", jmax)};
      }
      if (!checked) subjects.Add(in);
      in.ReadNextCode(nextId);
    }
    st.nSubjectsLeftOut += leftOut;
    if (j > 0) {
      st.nSubjects[obj] = j;
      st.nLeftOut[obj] = leftOut;
      if (j > 1) ++st.nMultiObjects;
      subjects.EndObject(i);
    } else {
      subjects.DropObject();
      --i;  // every subject left out
    }
    j = 0;
    leftOut = 0;
    curId = nextId;
  } while (!in.AtEnd());
  file.Close();
  st.nObjects = i;
}

template <typename Subjects>
PooledEstimates ReadSubjects(AnalysisState& st, InputFile& file, DataScanner& in, int32_t curId,
                             const ItemTable<int32_t>& first) {
  Subjects subjects(st, first);
  ReadObjects(st, file, in, curId, subjects);
  NoteRepeatedCodes(st);
  NoteLeftOut(st);
  CheckPoolable(st);
  return subjects.Finish();
}

}  // namespace

PooledEstimates ReadData(AnalysisState& st, InputFile& file) {
  ClearAccumulators(st);
  if (ReadsTable(st)) {
    const int32_t withoutCode = ReadTable(st, file);
    NoteLeftOut(st, withoutCode);
    CheckPoolable(st);
    if (st.setUp.polytomous) {
      FixSteps(st);
      return AccumulateSteps(st);
    }
    return PoolEstimates(st);
  }
  // The first subject's used responses.
  ItemTable<int32_t> row = ItemTable<int32_t>::ForItems(ItemRoom(st));
  DataScanner in(file);
  const int32_t curId = ReadFirstLine(st, in, file.name(), row);
  if (st.setUp.polytomous) return ReadSubjects<StoredSubjects>(st, file, in, curId, row);
  return ReadSubjects<ScoredSubjects>(st, file, in, curId, row);
}
