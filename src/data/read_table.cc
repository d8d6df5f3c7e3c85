// Reads a data file kept as a table: fields separated by one character, in
// csv quoted as spreadsheets quote them. Every subject's used answers become a
// bit mask at once, or in a polytomous run a byte per item; they wait in file
// order (linked per object once an object's lines stand apart) until the
// whole file is read, then every object goes through the same accumulation
// as a plain file's, or into the store of responses object by object.
#include "data/read_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "data/accumulate.h"
#include "data/digit_words.h"
#include "state/field.h"
#include "state/integer.h"
#include "state/run_end.h"

namespace {

#if defined(__GNUC__)
#define NESCAL_RARE __attribute__((noinline, cold))
#else
#define NESCAL_RARE
#endif

constexpr unsigned char kQuote = '"';
constexpr size_t kMaxQuotedField = size_t{1} << 20;  // bytes of a quoted field's text

// How a field ends: at a separator, at a line end, or at the end of the file.
enum class FieldEnd { kSeparator, kLine, kFile };

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// What each column is: not used, the object's code, or used item k.
constexpr int32_t kUnused = 0;
constexpr int32_t kObject = -1;

// What a line's fields give: the object's code, the items scored 1, the
// items that hold a whole number, and whether an answer of a used item is
// missing.
struct LineScores {
  // The code's bytes, kept as two words: a string_view stored in halves and
  // read back whole would wait on the processor's store forwarding.
  const char* codeAt = nullptr;
  size_t codeSize = 0;
  ItemMask mask = 0;
  ItemMask answered = 0;
  bool complete = true;
};

// The same where the items take several words: the line's items scored 1 and
// those that hold a whole number, a run of words each, side by side.
struct LineWordScores {
  const char* codeAt = nullptr;
  size_t codeSize = 0;
  ItemMask* words = nullptr;
  bool complete = true;
};

// How the fields of each column are read.
struct ColumnPlan {
  std::vector<int32_t> role;                       // per column: kUnused, kObject or the item
  std::vector<int32_t> cutOff;                     // per column: its item's cut-off point
  std::vector<ItemMask> bit;                       // per column: its item's bit; 0 when not an item
  std::vector<uint32_t> word;                      // per column: the word of its item's bit
  size_t words = 1;                                // that a subject's items take
  std::vector<std::array<ItemMask, 10>> digitBit;  // per column: the bit a one-digit score sets
  std::vector<uint16_t> missingDigits;  // per column: the one-digit scores that are missing codes
  // Per column: whether it and the three after it, none the object column,
  // may be read at once, and their items' bits.
  std::vector<uint8_t> run;
  std::vector<ItemMask> runBits;
  // Per column where the four columns hold four items in a row, k..k+3: k - 1,
  // and the word that, added to their four one-digit fields read as one word,
  // sets the top bit of each digit's byte that is above its item's cut-off
  // point. -1 elsewhere.
  std::vector<int32_t> runShift;
  std::vector<uint64_t> runAbove;
  bool missingDigit = false;  // a missing code is one digit
  // Where the line's runs of four items in a row begin (the column after the
  // object's first one), and how many follow each other from there, with
  // their items' bits; no runs on a big-endian machine or when a missing code
  // is one digit.
  size_t runsFrom = SIZE_MAX;
  size_t runs = 0;
  ItemMask runsBits = 0;
  std::span<const int32_t> missing;  // scores that mark a missing answer

  // Scores `score` of the item of column c.
  void Score(size_t c, int32_t score, LineScores& line) const {
    line.answered |= bit[c];
    if (!missing.empty() && IsMissing(score, missing)) line.complete = false;
    if (score > cutOff[c]) line.mask |= bit[c];
  }
  // The same where the items take several words.
  void Score(size_t c, int32_t score, LineWordScores& line) const {
    line.words[words + word[c]] |= bit[c];
    if (!missing.empty() && IsMissing(score, missing)) line.complete = false;
    if (score > cutOff[c]) line.words[word[c]] |= bit[c];
  }
  // Scores the field `text` of the item of column c, its whole number going
  // to `value` when one is given; false when it is neither a missing answer
  // nor a whole number.
  template <typename Line>
  bool ScoreField(size_t c, std::string_view text, Line& line, int32_t* value = nullptr) const {
    if (IsMissingField(text)) {
      line.complete = false;
      return true;
    }
    const std::optional<int32_t> score = ParseScore(text);
    if (!score) return false;
    Score(c, *score, line);
    if (value != nullptr) *value = *score;
    return true;
  }
};

// The fields of a table's lines, read in the file's buffer where they lie.
// A field that runs past the buffer's end, and a quoted one, are gathered
// into a copy. CR, LF and CR LF end a line, except inside quotes.
class TableScanner {
 public:
  TableScanner(InputFile& file, const AnalysisState& st, int64_t line)
      : file_(file),
        names_(st.setUp.columnNames),
        quoting_(st.setUp.dataFormat == DataFormat::kCsv),
        separator_(static_cast<unsigned char>(st.setUp.separator)),
        line_(line),
        at_(Byte(file.begin())),
        end_(Byte(file.end())) {
    for (const unsigned char c : {separator_, static_cast<unsigned char>('\r'),
                                  static_cast<unsigned char>('\n'), static_cast<unsigned char>(0)})
      stop_[c] = true;
  }
  ~TableScanner() {
    if (file_.IsOpen()) file_.Skip(reinterpret_cast<const char*>(at_));
  }
  TableScanner(const TableScanner&) = delete;
  TableScanner& operator=(const TableScanner&) = delete;

  int64_t line() const { return line_; }
  // The column whose field is read next, from 0, for the error messages.
  void SetColumn(size_t column) { column_ = column; }

  // Skips a UTF-8 byte order mark at the start of the file.
  void SkipByteOrderMark() {
    if (at_ == end_) Refill();
    if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
  }

  // Takes the LF of a CR LF whose CR ended the buffer.
  void FinishLineEnd() {
    if (crAtEnd_) {
      crAtEnd_ = false;
      if (Peek() == '\n') ++at_;
    }
  }

  // Skips empty lines; false at the end of the file.
  bool StartLine() {
    FinishLineEnd();
    for (;;) {
      const int c = Peek();
      if (c == InputFile::kEnd) return false;
      if (c != '\r' && c != '\n') return true;
      TakeLineEnd();
      FinishLineEnd();
    }
  }

  // Reads the next field into `text`, valid until the next call, and the
  // separator or line end behind it.
  FieldEnd ReadField(std::string_view& text) {
    fieldLine_ = line_;
    if (at_ == end_ && !Refill()) {
      text = {};
      return FieldEnd::kFile;
    }
    if (quoting_) {
      // Blanks in front of a quote are dropped, as behind the closing one.
      const unsigned char* s = at_;
      while (IsPad(*s)) ++s;
      if (*s == kQuote) {
        at_ = s;
        return ReadQuoted(text);
      }
      if (s == end_) return ReadPadded(text);
    }
    const unsigned char* s = at_;
    while (!stop_[*s]) ++s;
    if (s == end_) {
      copy_.clear();
      return ReadLongField(text);
    }
    text = std::string_view(reinterpret_cast<const char*>(at_), static_cast<size_t>(s - at_));
    at_ = s;
    return EndField();
  }

  // Reads a line whose fields lie in the buffer unquoted, each ended by the
  // separator and the last by an LF or a CR LF, with a whole number or a
  // missing answer in every used item's field: the common line, read in place
  // without copies. Four one-digit fields in a row are read as one word.
  // False, having taken nothing, for any other line, which ReadField then
  // reads field by field.
  bool ReadSimpleLine(const ColumnPlan& plan, LineScores& line) {
    const unsigned char* s = at_;
    const size_t columns = plan.role.size();
    // Kept in registers: the plan's tables are not written through them.
    LineScores found;
    const std::array<ItemMask, 10>* digitBit = plan.digitBit.data();
    const uint16_t* missingDigits = plan.missingDigits.data();
    for (size_t c = 0; c < columns;) {
      if (c == plan.runsFrom && plan.runs > 0 && static_cast<size_t>(end_ - s) >= 8 * plan.runs) {
        // The runs of four items from here at once, tested together after
        // they are scored.
        uint64_t wrong = 0;  // not 0 where a word is not a digit and a separator four times
        ItemMask bits = 0;
        for (size_t g = 0; g < plan.runs; ++g) {
          const size_t r = c + 4 * g;
          uint64_t x;
          std::memcpy(&x, s + 8 * g, sizeof x);
          wrong |= NotFourDigits(x, r + 4 == columns);
          bits |= DigitsSeparated::Above(x, plan.runAbove[r]) << plan.runShift[r];
        }
        if (wrong == 0) {
          found.mask |= bits;
          found.answered |= plan.runsBits;
          s += 8 * plan.runs;
          c += 4 * plan.runs;
          continue;
        }
      }
      uint64_t x;
      if (plan.run[c] && end_ - s >= 8 && FourDigitsAt(s, c + 4 == columns, x)) {
        found.answered |= plan.runBits[c];
        if (plan.runShift[c] >= 0 && !plan.missingDigit) {
          found.mask |= DigitsSeparated::Above(x, plan.runAbove[c]) << plan.runShift[c];
        } else {
          const size_t d[4] = {DigitsSeparated::Digit(x, 0), DigitsSeparated::Digit(x, 1),
                               DigitsSeparated::Digit(x, 2), DigitsSeparated::Digit(x, 3)};
          found.mask |= digitBit[c][d[0]] | digitBit[c + 1][d[1]] | digitBit[c + 2][d[2]] |
                        digitBit[c + 3][d[3]];
          if (((missingDigits[c] >> d[0]) | (missingDigits[c + 1] >> d[1]) |
               (missingDigits[c + 2] >> d[2]) | (missingDigits[c + 3] >> d[3])) &
              1) {
            found.complete = false;
          }
        }
        s += 8;
        c += 4;
        if (c == columns) break;
        continue;
      }
      const bool last = c + 1 == columns;
      const auto behind = [&](const unsigned char* p) { return Behind(p, last); };
      const int32_t r = plan.role[c];
      const auto digit = static_cast<uint32_t>(s[0] - '0');
      if (r > 0 && digit <= 9) {
        if (const unsigned char* next = behind(s + 1)) {
          found.mask |= digitBit[c][digit];
          found.answered |= plan.bit[c];
          if (missingDigits[c] >> digit & 1) found.complete = false;
          s = next;
          ++c;
          continue;
        }
      }
      if (quoting_ && (*s == kQuote || IsPad(*s))) return false;
      const unsigned char* p = s;
      while (!stop_[*p]) ++p;
      const unsigned char* next = behind(p);
      if (next == nullptr) return false;
      const std::string_view text(reinterpret_cast<const char*>(s), static_cast<size_t>(p - s));
      if (r > 0 && !plan.ScoreField(c, text, found)) return false;
      if (r == kObject) {
        if (text.empty() || IsBlank(text.front())) return false;
        found.codeAt = text.data();
        found.codeSize = text.size();
      }
      s = next;
      ++c;
    }
    // Member by member: a copy of the whole would read back what was just
    // stored in pieces, which processors forward slowly.
    line.codeAt = found.codeAt;
    line.codeSize = found.codeSize;
    line.mask = found.mask;
    line.answered = found.answered;
    line.complete = found.complete;
    at_ = s;
    ++line_;
    return true;
  }

  // Reads a line as ReadSimpleLine does, but one field at a time, for a
  // polytomous run: item k's whole number goes to values[k - 1]. False,
  // having taken nothing, for any other line. The `line` given is a fresh one.
  template <typename Line>
  bool ReadSimpleScores(const ColumnPlan& plan, Line& line, int32_t* values) {
    const unsigned char* s = at_;
    const size_t columns = plan.role.size();
    Line found = line;
    for (size_t c = 0; c < columns; ++c) {
      const bool last = c + 1 == columns;
      const int32_t r = plan.role[c];
      const auto digit = static_cast<int32_t>(s[0]) - '0';
      if (r > 0 && digit >= 0 && digit <= 9) {
        if (const unsigned char* next = Behind(s + 1, last)) {
          values[r - 1] = digit;
          plan.Score(c, digit, found);
          s = next;
          continue;
        }
      }
      if (quoting_ && (*s == kQuote || IsPad(*s))) return false;
      const unsigned char* p = s;
      while (!stop_[*p]) ++p;
      const unsigned char* next = Behind(p, last);
      if (next == nullptr) return false;
      const std::string_view text(reinterpret_cast<const char*>(s), static_cast<size_t>(p - s));
      if (r > 0 && !plan.ScoreField(c, text, found, values + (r - 1))) return false;
      if (r == kObject) {
        if (text.empty() || IsBlank(text.front())) return false;
        found.codeAt = text.data();
        found.codeSize = text.size();
      }
      s = next;
    }
    line = found;
    at_ = s;
    ++line_;
    return true;
  }

  // Ends the run with an input error about the current field's line and column.
  [[noreturn]] NESCAL_RARE void Fail(const std::string& what) const {
    ThrowInputError("data file " + file_.name() + ", line " + std::to_string(fieldLine_) + ", " +
                    ColumnName(column_) + ": " + what);
  }

  // A column as the messages name it: by its name, or by its number.
  std::string ColumnName(size_t column) const {
    if (column < names_.size() && !names_[column].empty()) {
      return "column " + ShowEntry(names_[column]);
    }
    return "column " + std::to_string(column + 1);
  }

 private:
  static const unsigned char* Byte(const char* p) {
    return reinterpret_cast<const unsigned char*>(p);
  }

  // Behind the field that ends at p, when the right separator follows it, or
  // for the line's last field an LF or a CR LF; nullptr otherwise.
  const unsigned char* Behind(const unsigned char* p, bool last) const {
    if (!last) return *p == separator_ ? p + 1 : nullptr;
    if (*p == '\n') return p + 1;
    return *p == '\r' && p[1] == '\n' ? p + 2 : nullptr;
  }

  // The eight bytes at `s`, read into `x`, are a digit and the separator four
  // times, the last separator an LF when the fields end the line. They are
  // tested as one little-endian word, first byte lowest; other machines read
  // the fields one at a time.
  bool FourDigitsAt(const unsigned char* s, bool endsLine, uint64_t& x) const {
    if constexpr (std::endian::native != std::endian::little) return false;
    std::memcpy(&x, s, sizeof x);
    return NotFourDigits(x, endsLine) == 0;
  }
  // 0 just when the word `x` is a digit and the separator four times, as above.
  uint64_t NotFourDigits(uint64_t x, bool endsLine) const {
    return DigitsSeparated::NotFourDigits(x, endsLine ? separatorsToLf_ : separators_);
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
  // Takes a CR, an LF or a CR LF at at_, within the buffer. The buffer is
  // not refilled here: a field's text may still lie in it.
  void TakeLineEnd() {
    const unsigned char c = *at_++;
    ++line_;
    if (c != '\r') return;
    if (at_ == end_) {
      crAtEnd_ = true;
    } else if (*at_ == '\n') {
      ++at_;
    }
  }

  // The separator or line end at at_, within the buffer.
  FieldEnd EndField() {
    const unsigned char c = *at_;
    if (c == 0) Fail("the field holds a NUL byte");
    if (c == separator_) {
      ++at_;
      return FieldEnd::kSeparator;
    }
    TakeLineEnd();
    return FieldEnd::kLine;
  }

  // Blanks that may stand in front of a quoted field.
  bool IsPad(int c) const { return c == ' ' || (c == '\t' && separator_ != '\t'); }

  // The field at at_, which runs past the buffer's end, appended to copy_.
  NESCAL_RARE FieldEnd ReadLongField(std::string_view& text) {
    for (;;) {
      const unsigned char* s = at_;
      while (!stop_[*s]) ++s;
      copy_.append(reinterpret_cast<const char*>(at_), static_cast<size_t>(s - at_));
      at_ = s;
      if (s != end_) break;
      if (!Refill()) {
        text = copy_;
        return FieldEnd::kFile;
      }
    }
    text = copy_;
    return EndField();
  }

  // A field whose leading blanks reach the buffer's end: quoted when a quote
  // follows them, else kept whole, blanks and all.
  NESCAL_RARE FieldEnd ReadPadded(std::string_view& text) {
    copy_.clear();
    for (;;) {
      const unsigned char* s = at_;
      while (IsPad(*s)) ++s;
      if (*s == kQuote) {
        at_ = s;
        return ReadQuoted(text);
      }
      copy_.append(reinterpret_cast<const char*>(at_), static_cast<size_t>(s - at_));
      at_ = s;
      if (s != end_) return ReadLongField(text);
      if (!Refill()) {
        text = copy_;
        return FieldEnd::kFile;
      }
    }
  }

  // A quoted field: a doubled quote stands for one; separators and line ends
  // inside belong to the field; blanks may follow the closing quote. A field
  // longer than kMaxQuotedField is taken for a quote that is never closed:
  // the rest of the file is not gathered to find out.
  NESCAL_RARE FieldEnd ReadQuoted(std::string_view& text) {
    ++at_;
    copy_.clear();
    for (;;) {
      const int c = Peek();
      if (c == InputFile::kEnd) Fail("the quote opened on this line is never closed");
      ++at_;
      if (c == 0) Fail("the field holds a NUL byte");
      if (c == kQuote) {
        if (Peek() != kQuote) break;
        ++at_;
      } else if (c == '\r' || (c == '\n' && !afterCr_)) {
        ++line_;
      }
      afterCr_ = c == '\r';
      if (copy_.size() == kMaxQuotedField) {
        Fail("the quote opened on this line is not closed within " +
             std::to_string(kMaxQuotedField) + " bytes");
      }
      copy_ += static_cast<char>(c);
    }
    afterCr_ = false;
    while (IsPad(Peek())) ++at_;
    text = copy_;
    const int c = Peek();
    if (c == InputFile::kEnd) return FieldEnd::kFile;
    if (c != separator_ && c != '\r' && c != '\n') {
      Fail("text follows the closing quote of the field " + ShowEntry(copy_));
    }
    return EndField();
  }

  InputFile& file_;
  const std::vector<std::string>& names_;
  const bool quoting_;
  const unsigned char separator_;
  const uint64_t separators_ = DigitsSeparated::Others(separator_);
  const uint64_t separatorsToLf_ = (separators_ & 0x00FFFFFFFFFFFFFF) | uint64_t{'\n'} << 56;
  std::array<bool, 256> stop_{};  // the bytes that end an unquoted field
  int64_t line_;                  // files of more than 2^31 lines are read too
  int64_t fieldLine_ = 0;         // the line where the current field begins
  size_t column_ = 0;
  bool afterCr_ = false;  // inside quotes: the byte taken last is a CR
  bool crAtEnd_ = false;  // a line ended in a CR at the buffer's end
  const unsigned char* at_;
  const unsigned char* end_;
  std::string copy_;  // a field gathered from its pieces
};

// The objects' codes, each with its number from 0 in the order of first
// appearance. The codes stay where they were first stored, so the index
// looks them up in place.
class ObjectCodes {
 public:
  uint32_t Number(std::string_view code) {
    if (IsLast(code)) return lastNumber_;
    auto at = numbers_.find(code);
    if (at == numbers_.end()) {
      codes_.emplace_back(code);
      at = numbers_.emplace(codes_.back(), static_cast<uint32_t>(codes_.size() - 1)).first;
    }
    last_ = at->first;
    lastNumber_ = at->second;
    return lastNumber_;
  }
  size_t size() const { return codes_.size(); }
  std::string& operator[](size_t n) { return codes_[n]; }

 private:
  // Whether `code` is the code looked up last: compared byte by byte, as
  // codes are short and mostly the same as on the line before.
  bool IsLast(std::string_view code) const {
    if (codes_.empty() || code.size() != last_.size()) return false;
    for (size_t i = 0; i < code.size(); ++i) {
      if (code[i] != last_[i]) return false;
    }
    return true;
  }

  std::deque<std::string> codes_;
  std::unordered_map<std::string_view, uint32_t> numbers_;
  std::string_view last_;
  uint32_t lastNumber_ = 0;
};

// One object's subjects while the file is read: a chain through the masks.
struct TableObject {
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t first = kNone;
  uint32_t last = kNone;
  int32_t subjects = 0;
  int32_t leftOut = 0;
};

ColumnPlan PlanOfColumns(const AnalysisState& st) {
  const size_t columns = st.setUp.columnNames.size();
  ColumnPlan plan;
  plan.role.assign(columns, kUnused);
  plan.cutOff.assign(columns, 0);
  plan.bit.assign(columns, 0);
  plan.word.assign(columns, 0);
  plan.words = MaskWords(st.nItems);
  plan.digitBit.assign(columns, {});
  plan.missingDigits.assign(columns, 0);
  plan.missing = st.setUp.missingCodes;
  plan.role[static_cast<size_t>(st.setUp.objectColumn)] = kObject;
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    const auto c = static_cast<size_t>(st.setUp.itemColumn[k]);
    plan.role[c] = static_cast<int32_t>(k);
    plan.cutOff[c] = st.setUp.cutOff[k];
    plan.bit[c] = ItemMask{1} << ((k - 1) % 64);
    plan.word[c] = static_cast<uint32_t>((k - 1) / 64);
    for (int32_t d = 0; d < 10; ++d) {
      if (d > st.setUp.cutOff[k]) plan.digitBit[c][static_cast<size_t>(d)] = plan.bit[c];
      if (IsMissing(d, plan.missing)) plan.missingDigits[c] |= static_cast<uint16_t>(1u << d);
    }
  }
  plan.run.assign(columns, 0);
  plan.runBits.assign(columns, 0);
  plan.runShift.assign(columns, -1);
  plan.runAbove.assign(columns, 0);
  for (int32_t d = 0; d < 10; ++d)
    plan.missingDigit = plan.missingDigit || IsMissing(d, plan.missing);
  for (size_t c = 0; c + 4 <= columns && plan.words == 1; ++c) {
    const auto object = static_cast<size_t>(st.setUp.objectColumn);
    plan.run[c] = object < c || object > c + 3 ? 1 : 0;
    plan.runBits[c] = plan.bit[c] | plan.bit[c + 1] | plan.bit[c + 2] | plan.bit[c + 3];
    bool row = plan.bit[c] != 0;
    for (size_t i = 1; i < 4 && row; ++i) row = plan.bit[c + i] == plan.bit[c] << i;
    if (!row) continue;
    plan.runShift[c] = std::countr_zero(plan.bit[c]);
    for (size_t i = 0; i < 4; ++i)
      plan.runAbove[c] |= DigitsSeparated::AboveLane(i, plan.cutOff[c + i]);
  }
  if (std::endian::native == std::endian::little && st.setUp.objectColumn == 0 &&
      !plan.missingDigit) {
    plan.runsFrom = 1;  // with no runs, never
    for (size_t c = 1; c + 4 <= columns && plan.runShift[c] >= 0; c += 4) {
      ++plan.runs;
      plan.runsBits |= plan.runBits[c];
    }
  }
  return plan;
}

// Every subject of the file, in file order, with its object.
struct TableSubjects {
  ObjectCodes codes;
  std::vector<TableObject> objects;  // by number from 0
  // The kept subjects in file order: their items scored 1, `words` words
  // each, or in a polytomous run their K bytes as the store of responses
  // takes them.
  size_t words = 1;
  std::vector<ItemMask> masks;
  std::vector<uint8_t> bytes;
  uint32_t kept = 0;  // subjects kept
  // While the kept lines of every object stand together, each object's
  // subjects are the masks from its first on; once they do not, `next` links
  // every subject to the object's next one (kNone after its last).
  bool together = true;
  uint32_t previous = TableObject::kNone;  // the object of the kept line before
  std::vector<uint32_t> next;
  int64_t lines = 0;  // data lines read
  // The object of a line whose code is blanks only, and how many such lines
  // were left out.
  static constexpr uint32_t kNoObject = TableObject::kNone;
  int32_t withoutCode = 0;

  // Room for the subjects of a file of `size` bytes whose lines hold
  // `columns` fields, each line at least a byte a field, as masks or as
  // `perSubject` bytes each: they never move while the file is read, and the
  // room they do not take is never touched.
  TableSubjects(uintmax_t size, size_t columns, size_t perSubject, size_t maskWords)
      : words(maskWords) {
    constexpr uintmax_t kMost = uintmax_t{1} << 24;  // beyond, they grow as they come
    const auto rows = static_cast<size_t>(std::clamp<uintmax_t>(size / columns, 1 << 16, kMost));
    if (perSubject == 0) {
      masks.reserve(rows * words);
    } else {
      bytes.reserve(rows * perSubject);
    }
  }

  void Add(uint32_t object, bool complete, ItemMask mask) {
    if (Keep(object, complete)) masks.push_back(mask);
  }
  // Adds a subject whose items scored 1 are the `words` words at `mask`.
  void Add(uint32_t object, bool complete, const ItemMask* mask) {
    if (Keep(object, complete)) masks.insert(masks.end(), mask, mask + words);
  }
  // Adds a subject whose bytes are `subject`.
  void Add(uint32_t object, bool complete, std::span<const uint8_t> subject) {
    if (Keep(object, complete)) bytes.insert(bytes.end(), subject.begin(), subject.end());
  }

 private:
  // Counts a subject of `object`, and when it is complete chains it as the
  // object's next one; false when it is left out.
  bool Keep(uint32_t object, bool complete) {
    if (object == kNoObject) {
      ++withoutCode;
      return false;
    }
    if (object == objects.size()) objects.emplace_back();
    TableObject& o = objects[object];
    if (!complete) {
      ++o.leftOut;
      return false;
    }
    const uint32_t s = kept++;
    if (together && object != previous && o.subjects > 0) LinkSubjects();
    previous = object;
    if (!together) {
      next.push_back(TableObject::kNone);
      if (o.subjects > 0) next[o.last] = s;
    }
    if (o.subjects == 0) o.first = s;
    o.last = s;
    ++o.subjects;
    return true;
  }

  // Links the subjects read so far, each object's standing together.
  NESCAL_RARE void LinkSubjects() {
    together = false;
    next.resize(kept - 1);
    for (const TableObject& o : objects) {
      if (o.subjects == 0) continue;
      for (uint32_t s = o.first; s < o.last; ++s) next[s] = s + 1;
      next[o.last] = TableObject::kNone;
    }
  }
};

// Whether a score field that ParseScore refuses is written as a whole number
// and refused for its size only.
bool IsScoreBeyondRange(std::string_view field) {
  const std::string_view text = Trimmed(field);
  return text.find('$') == std::string_view::npos && IsIntegerText(text);
}

// A line holds as many fields as the header: the field of column c, ended by
// `end`, ends the line just when it is the last.
void CheckFieldCount(TableScanner& in, FieldEnd end, size_t c, size_t columns) {
  const bool last = c + 1 == columns;
  if ((end == FieldEnd::kSeparator) != last) return;
  if (last) {
    in.SetColumn(columns);
    in.Fail("the line has more fields than the header's " + std::to_string(columns));
  }
  in.SetColumn(c + 1);
  in.Fail("the line ends after " + std::to_string(c + 1) + " of the header's " +
          std::to_string(columns) + " fields");
}

// Reads a line field by field into `line`, its object's number into `object`,
// and, when `values` is given, item k's whole number into values[k - 1].
template <typename Line>
void ReadLine(TableScanner& in, const ColumnPlan& plan, TableSubjects& table, Line& line,
              uint32_t& object, int32_t* values = nullptr) {
  const size_t columns = plan.role.size();
  for (size_t c = 0; c < columns; ++c) {
    in.SetColumn(c);
    std::string_view text;
    const FieldEnd end = in.ReadField(text);
    const int32_t r = plan.role[c];
    int32_t* value = values == nullptr || r <= 0 ? nullptr : values + (r - 1);
    if (r > 0 && !plan.ScoreField(c, text, line, value)) {
      in.Fail("the field " + ShowEntry(text) +
              (IsScoreBeyondRange(text) ? " is out of range" : " is not a whole number"));
    }
    if (r == kObject) {
      if (text.empty()) in.Fail("the object code is empty");
      if (Trimmed(text).empty()) {
        line.complete = false;  // a missing code: the subject belongs to no object
        object = TableSubjects::kNoObject;
      } else {
        object = table.codes.Number(text);
      }
    }
    CheckFieldCount(in, end, c, columns);
  }
}

// The lines' scores where the items take one word: a fresh line's, and the
// items that hold a whole number on some line so far.
struct OneWordLines {
  LineScores Start() const { return {}; }
  void End(const LineScores& line) { answered |= line.answered; }
  std::vector<ItemMask> Answered() const { return {answered}; }

  ItemMask answered = 0;
};

// The same where the items take several words: a line's words are kept here,
// its items scored 1 and those that hold a whole number.
class SeveralWordLines {
 public:
  explicit SeveralWordLines(size_t words) : answered_(words), line_(2 * words) {}
  LineWordScores Start() {
    std::fill(line_.begin(), line_.end(), 0);
    LineWordScores line;
    line.words = line_.data();
    return line;
  }
  void End(const LineWordScores&) {
    for (size_t w = 0; w < answered_.size(); ++w) answered_[w] |= line_[answered_.size() + w];
  }
  std::vector<ItemMask> Answered() const { return answered_; }
  // The items the line last read scores 1.
  const ItemMask* Mask() const { return line_.data(); }

 private:
  std::vector<ItemMask> answered_;
  std::vector<ItemMask> line_;
};

// Reads every data line of a polytomous run into `table`, each kept
// subject's scores as the bytes of the store of responses, whose base is the
// first kept subject's first score; returns the used items that hold a whole
// number on some line, as the words of a subject's items.
template <typename Lines>
std::vector<ItemMask> ReadScoreLines(AnalysisState& st, const ColumnPlan& plan, TableScanner& in,
                                     TableSubjects& table, Lines lines) {
  const auto K = static_cast<size_t>(st.nItems);
  SubjectResponses& store = st.steps.responses;
  std::vector<int32_t> values(K);
  std::vector<uint8_t> subject(K);
  bool based = false;
  while (in.StartLine()) {
    ++table.lines;
    auto line = lines.Start();
    uint32_t object = 0;  // set by either reader: a line has its object column
    if (in.ReadSimpleScores(plan, line, values.data())) {
      object = table.codes.Number(std::string_view(line.codeAt, line.codeSize));
    } else {
      line = lines.Start();
      ReadLine(in, plan, table, line, object, values.data());
    }
    lines.End(line);
    if (line.complete) {
      if (!based) store.Reset(st.nItems, values[0]);
      based = true;
      for (size_t k = 0; k < K; ++k) subject[k] = store.Take(values[k]);
    }
    table.Add(object, line.complete, subject);
  }
  return lines.Answered();
}

std::vector<ItemMask> ReadScoreLines(AnalysisState& st, TableScanner& in, TableSubjects& table) {
  const ColumnPlan plan = PlanOfColumns(st);
  if (plan.words > 1) return ReadScoreLines(st, plan, in, table, SeveralWordLines(plan.words));
  return ReadScoreLines(st, plan, in, table, OneWordLines());
}

// Reads every data line into `table` field by field, where the items take
// several words; returns the used items that hold a whole number on some line.
std::vector<ItemMask> ReadLineWords(const ColumnPlan& plan, TableScanner& in,
                                    TableSubjects& table) {
  SeveralWordLines lines(plan.words);
  while (in.StartLine()) {
    ++table.lines;
    LineWordScores line = lines.Start();
    uint32_t object = 0;
    ReadLine(in, plan, table, line, object);
    lines.End(line);
    table.Add(object, line.complete, lines.Mask());
  }
  return lines.Answered();
}

// Reads every data line into `table` where the items take one word; returns
// the used items that hold a whole number on some line.
ItemMask ReadOneWordLines(const ColumnPlan& plan, TableScanner& in, TableSubjects& table) {
  ItemMask answered = 0;
  while (in.StartLine()) {
    ++table.lines;
    LineScores line;
    uint32_t object = 0;  // set by either reader: a line has its object column
    if (in.ReadSimpleLine(plan, line)) {
      object = table.codes.Number(std::string_view(line.codeAt, line.codeSize));
    } else {
      line = {};
      ReadLine(in, plan, table, line, object);
    }
    answered |= line.answered;
    table.Add(object, line.complete, line.mask);
  }
  return answered;
}

// Reads every data line into `table`; returns the used items that hold a
// whole number on some line, as the words of a subject's items.
std::vector<ItemMask> ReadLines(const AnalysisState& st, TableScanner& in, TableSubjects& table) {
  const ColumnPlan plan = PlanOfColumns(st);
  if (plan.words > 1) return ReadLineWords(plan, in, table);
  return {ReadOneWordLines(plan, in, table)};
}

// A used item that holds no whole number on any line cannot be scaled.
void CheckAnswered(const AnalysisState& st, const std::string& fileName, const TableScanner& in,
                   const std::vector<ItemMask>& answered) {
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    if ((answered[(k - 1) / 64] >> ((k - 1) % 64) & 1) == 0) {
      ThrowInputError("data file " + ShownText(fileName) + ", line 1, " +
                      in.ColumnName(static_cast<size_t>(st.setUp.itemColumn[k])) +
                      ": no line holds a whole number in the column");
    }
  }
}

// Calls add(s) for object `t`'s kept subjects s in file order.
template <typename Add>
void ForEachSubject(const TableSubjects& table, const TableObject& t, Add add) {
  if (table.together) {
    for (uint32_t s = t.first; s <= t.last; ++s) add(s);
  } else {
    for (uint32_t s = t.first; s != TableObject::kNone; s = table.next[s]) add(s);
  }
}

// The objects that kept subjects, in the order of their first line, each
// counted and passed to `each` with its number and its subjects.
template <typename Each>
void ForEachObject(AnalysisState& st, TableSubjects& table, Each each) {
  st.objectCode.assign(1, std::string());
  st.nSubjectsTotal = 0;
  int32_t i = 0;
  for (size_t o = 0; o < table.objects.size(); ++o) {
    const TableObject& t = table.objects[o];
    st.nSubjectsLeftOut += t.leftOut;
    if (t.subjects == 0) continue;
    const auto obj = static_cast<size_t>(++i);
    GrowObjectTables(st, obj);
    st.objectId[obj] = 0;
    st.objectCode.push_back(std::move(table.codes[o]));
    st.nSubjects[obj] = t.subjects;
    st.nLeftOut[obj] = t.leftOut;
    st.nSubjectsTotal += t.subjects;
    if (t.subjects > 1) ++st.nMultiObjects;
    each(i, t);
  }
  st.nObjects = i;
}

// Every object accumulated as one object of a plain file.
void AccumulateObjects(AnalysisState& st, TableSubjects& table) {
  const double invItems = 1.0 / st.nItems;
  st.objectCounts.Reset(st.nItems);
  size_t withPairs = 0;
  for (const TableObject& t : table.objects) withPairs += st.objectCounts.StoresPairs(t.subjects);
  st.objectCounts.Reserve(table.objects.size(), withPairs);
  ObjectResponses object;
  ExactCounts exact(st.nItems);
  ForEachObject(st, table, [&](int32_t i, const TableObject& t) {
    object.Reset(st.nItems);
    const size_t words = table.words;
    if (table.together) {
      object.AddSubjects(
          std::span(table.masks).subspan(t.first * words, static_cast<size_t>(t.subjects) * words));
    } else if (words == 1) {
      ForEachSubject(table, t, [&](uint32_t s) { object.AddSubject(table.masks[s]); });
    } else {
      ForEachSubject(table, t,
                     [&](uint32_t s) { object.AddSubject(table.masks.data() + s * words); });
    }
    AccumulateObject(st, i, object, invItems, &exact);
  });
  exact.AddTo(st);
}

// Every object's subjects stored object by object, for the steps' analysis
// once the range of the scores is known.
void StoreObjects(AnalysisState& st, TableSubjects& table) {
  SubjectResponses& store = st.steps.responses;
  const auto K = static_cast<size_t>(st.nItems);
  store.Reserve(table.kept);
  ForEachObject(st, table, [&](int32_t, const TableObject& t) {
    ForEachSubject(table, t, [&](uint32_t s) {
      std::memcpy(store.AddSubject(), table.bytes.data() + size_t{s} * K, K);
    });
    store.EndObject();
  });
  std::vector<uint8_t>().swap(table.bytes);
}

}  // namespace

std::optional<int32_t> ParseScore(std::string_view field) {
  std::string_view text = Trimmed(field);
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > int64_t{1} << 31) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool IsMissingField(std::string_view field) {
  const std::string_view text = Trimmed(field);
  return text.empty() || text == "NA" || text == ".";
}

TableHeader ReadHeader(const AnalysisState& st, InputFile& file) {
  TableScanner in(file, st, 1);
  in.SkipByteOrderMark();
  TableHeader header;
  std::vector<std::string>& names = header.columnNames;
  FieldEnd end = FieldEnd::kSeparator;
  while (end == FieldEnd::kSeparator) {
    in.SetColumn(names.size());
    std::string_view name;
    end = in.ReadField(name);
    names.emplace_back(Trimmed(name));
  }
  in.FinishLineEnd();
  if (names.size() == 1 && names[0].empty()) {
    if (end == FieldEnd::kFile) {
      ThrowInputError("data file " + ShownText(file.path()) + " holds no header line");
    }
    ThrowInputError("data file " + ShownText(file.path()) +
                    ", line 1: the first line is empty, where the header must stand");
  }
  header.firstDataLine = in.line();
  return header;
}

int32_t ReadTable(AnalysisState& st, InputFile& file) {
  st.readNotes.itemsInFile = st.nItemsInFile;
  st.readNotes.itemsInScale = st.nItems;
  std::error_code unknown;
  const uintmax_t bytes = std::filesystem::file_size(file.path(), unknown);
  TableSubjects table(unknown ? 0 : bytes, st.setUp.columnNames.size(),
                      st.setUp.polytomous ? static_cast<size_t>(st.nItems) : 0,
                      MaskWords(st.nItems));
  {
    TableScanner in(file, st, st.setUp.firstDataLine);
    const std::vector<ItemMask> answered =
        st.setUp.polytomous ? ReadScoreLines(st, in, table) : ReadLines(st, in, table);
    if (table.lines == 0) {
      ThrowInputError("data file " + ShownText(file.path()) + " holds a header and no data line");
    }
    CheckAnswered(st, file.path(), in, answered);
  }
  file.Close();
  st.nSubjectsLeftOut += table.withoutCode;
  if (st.setUp.polytomous) {
    StoreObjects(st, table);
  } else {
    AccumulateObjects(st, table);
  }
  return table.withoutCode;
}
