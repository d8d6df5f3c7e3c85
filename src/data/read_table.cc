// Reads a data file kept as a table: fields separated by one character, in
// csv quoted as spreadsheets quote them. Every subject's used answers become a
// bit mask at once; the masks wait, linked per object, until the whole file
// is read, then every object goes through the same accumulation as a plain
// file's.
#include "data/read_table.h"

#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/accumulate.h"
#include "report/field.h"
#include "state/integer.h"
#include "state/run_end.h"

namespace {

#if defined(__GNUC__)
#define NESCAL_RARE __attribute__((noinline, cold))
#else
#define NESCAL_RARE
#endif

constexpr unsigned char kQuote = '"';

// How a field ends: at a separator, at a line end, or at the end of the file.
enum class FieldEnd { kSeparator, kLine, kFile };

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The fields of a table's lines, read in the file's buffer where they lie.
// A field that runs past the buffer's end, and a quoted one, are gathered
// into a copy. CR, LF and CR LF end a line, except inside quotes.
class TableScanner {
 public:
  TableScanner(InputFile& file, const AnalysisState& st, int32_t line)
      : file_(file),
        names_(st.columnNames),
        quoting_(st.dataFormat == DataFormat::kCsv),
        separator_(static_cast<unsigned char>(st.separator)),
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

  int32_t line() const { return line_; }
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
    if (quoting_ && *at_ == kQuote) return ReadQuoted(text);
    const unsigned char* s = at_;
    while (!stop_[*s]) ++s;
    if (s == end_) return ReadLongField(text);
    text = std::string_view(reinterpret_cast<const char*>(at_), static_cast<size_t>(s - at_));
    at_ = s;
    return EndField();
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

  NESCAL_RARE FieldEnd ReadLongField(std::string_view& text) {
    copy_.clear();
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

  // A quoted field: a doubled quote stands for one; separators and line ends
  // inside belong to the field; blanks may follow the closing quote.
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
      copy_ += static_cast<char>(c);
    }
    afterCr_ = false;
    while (Peek() == ' ' || (Peek() == '\t' && separator_ != '\t')) ++at_;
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
  std::array<bool, 256> stop_{};  // the bytes that end an unquoted field
  int32_t line_;
  int32_t fieldLine_ = 0;  // the line where the current field begins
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
    if (!codes_.empty() && code == last_) return lastNumber_;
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

// What each column is: not used, the object's code, or used item k.
constexpr int32_t kUnused = 0;
constexpr int32_t kObject = -1;

std::vector<int32_t> ColumnRoles(const AnalysisState& st) {
  std::vector<int32_t> role(st.columnNames.size(), kUnused);
  role[static_cast<size_t>(st.objectColumn)] = kObject;
  for (int32_t k = 1; k <= st.nItems; ++k)
    role[static_cast<size_t>(st.itemColumn[static_cast<size_t>(k)])] = k;
  return role;
}

// Every subject of the file, in file order, with its object.
struct TableSubjects {
  ObjectCodes codes;
  std::vector<TableObject> objects;  // by number from 0
  std::vector<ItemMask> masks;       // the kept subjects' items scored 1
  std::vector<uint32_t> next;        // the object's next kept subject, or kNone
  int32_t lines = 0;                 // data lines read

  void Add(uint32_t object, bool complete, ItemMask mask) {
    if (object == objects.size()) objects.emplace_back();
    TableObject& o = objects[object];
    if (!complete) {
      ++o.leftOut;
      return;
    }
    const auto s = static_cast<uint32_t>(masks.size());
    masks.push_back(mask);
    next.push_back(TableObject::kNone);
    if (o.first == TableObject::kNone) {
      o.first = s;
    } else {
      next[o.last] = s;
    }
    o.last = s;
    ++o.subjects;
  }
};

// Reads every data line into `table`; `answered` marks the used items that
// hold a score on some line.
void ReadLines(const AnalysisState& st, TableScanner& in, TableSubjects& table,
               ItemTable<bool>& answered) {
  const std::vector<int32_t> role = ColumnRoles(st);
  const size_t columns = role.size();
  const std::span<const int32_t> missing(st.missingCodes);
  while (in.StartLine()) {
    ++table.lines;
    uint32_t object = 0;
    ItemMask mask = 0;
    bool complete = true;
    for (size_t c = 0; c < columns; ++c) {
      in.SetColumn(c);
      std::string_view text;
      const FieldEnd end = in.ReadField(text);
      const int32_t r = role[c];
      if (r > 0) {
        const auto k = static_cast<size_t>(r);
        if (IsMissingField(text)) {
          complete = false;
        } else {
          const std::optional<int32_t> score = ParseScore(text);
          if (!score) in.Fail("the field " + ShowEntry(text) + " is not a whole number");
          answered[k] = true;
          if (IsMissing(*score, missing)) complete = false;
          if (*score > st.cutOff[k]) mask |= ItemMask{1} << (k - 1);
        }
      } else if (r == kObject) {
        if (text.empty()) in.Fail("the object code is empty");
        object = table.codes.Number(text);
      }
      if (end == FieldEnd::kSeparator && c + 1 == columns) {
        in.SetColumn(columns);
        in.Fail("the line has more fields than the header's " + std::to_string(columns));
      }
      if (end != FieldEnd::kSeparator && c + 1 < columns) {
        in.SetColumn(c + 1);
        in.Fail("the line ends after " + std::to_string(c + 1) + " of the header's " +
                std::to_string(columns) + " fields");
      }
    }
    table.Add(object, complete, mask);
  }
}

// A used item that holds no score on any line cannot be scaled.
void CheckAnswered(const AnalysisState& st, const TableScanner& in,
                   const ItemTable<bool>& answered) {
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    if (!answered[k]) {
      ThrowInputError("data file " + st.dataFileName + ", line 1, " +
                      in.ColumnName(static_cast<size_t>(st.itemColumn[k])) +
                      ": no line holds a whole number in the column");
    }
  }
}

// The objects that kept subjects, in the order of their first line, each
// accumulated as one object of a plain file.
void AccumulateObjects(AnalysisState& st, TableSubjects& table) {
  const double invItems = 1.0 / st.nItems;
  st.objectCounts.Reset(st.nItems);
  st.objectCounts.Reserve(table.objects.size());
  st.objectCode.assign(1, std::string());
  st.nSubjectsTotal = 0;
  ObjectResponses object;
  int32_t i = 0;
  for (size_t o = 0; o < table.objects.size(); ++o) {
    const TableObject& t = table.objects[o];
    st.nSubjectsLeftOut += t.leftOut;
    if (t.subjects == 0) continue;
    const auto obj = static_cast<size_t>(++i);
    GrowObjectTables(st, obj);
    st.objectId[obj] = 0;
    st.objectCode.push_back(std::move(table.codes[o]));
    object.Reset(st.nItems);
    for (uint32_t s = t.first; s != TableObject::kNone; s = table.next[s])
      object.AddSubject(table.masks[s]);
    st.nSubjects[obj] = t.subjects;
    st.nLeftOut[obj] = t.leftOut;
    st.nSubjectsTotal += t.subjects;
    if (t.subjects > 1) ++st.nMultiObjects;
    AccumulateObject(st, i, object, invItems);
  }
  st.nObjects = i;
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

void ReadHeader(AnalysisState& st) {
  TableScanner in(st.dataFile, st, 1);
  in.SkipByteOrderMark();
  st.columnNames.clear();
  FieldEnd end = FieldEnd::kSeparator;
  while (end == FieldEnd::kSeparator) {
    in.SetColumn(st.columnNames.size());
    std::string_view name;
    end = in.ReadField(name);
    st.columnNames.emplace_back(Trimmed(name));
  }
  in.FinishLineEnd();
  if (end == FieldEnd::kFile && st.columnNames.size() == 1 && st.columnNames[0].empty()) {
    ThrowInputError("data file " + st.dataFileName + " holds no header line");
  }
  st.firstDataLine = in.line();
}

void ReadTable(AnalysisState& st) {
  st.report.Line("Number of items in datafile is " + IntField(st.nItemsInFile) + ".");
  st.report.Line("Scale consists of " + IntField(st.nItems) + " items.");
  TableSubjects table;
  ItemTable<bool> answered{};
  {
    TableScanner in(st.dataFile, st, st.firstDataLine);
    ReadLines(st, in, table, answered);
    if (table.lines == 0) {
      ThrowInputError("data file " + st.dataFileName + " holds a header and no data line");
    }
    CheckAnswered(st, in, answered);
  }
  st.dataFile.Close();
  AccumulateObjects(st, table);
}
