// Reads the data file in one pass: the first line fixes the number of items,
// runs of lines with the same code form objects, each object is accumulated
// as soon as its last line is read, and the sums are pooled at the end.
#include "data/read_data.h"

#include <string>
#include <unordered_map>

#include "data/accumulate.h"
#include "report/field.h"
#include "state/integer.h"
#include "state/run_end.h"

namespace {

constexpr int kEndOfFileChar = 26;
constexpr int kObjectCodeWidth = 8;

// Entries of the data file: runs of characters above code 32. Every other
// character separates entries; CR, CR LF and LF end a line; code 26 ends the file.
class DataScanner {
 public:
  explicit DataScanner(InputFile& file) : file_(file) {}

  bool AtEnd() { return IsEnd(file_.Peek()); }
  bool AtLineEnd() {
    const int c = file_.Peek();
    return IsEnd(c) || c == '\r' || c == '\n';
  }
  // Ends the run with an input error about the current line.
  [[noreturn]] void Fail(const std::string& what) const {
    ThrowInputError("data file " + file_.name() + ", line " + std::to_string(line_) + ": " + what);
  }

  // Skips separators up to the end of the current line.
  void SkipBlanks() {
    while (!AtLineEnd() && file_.Peek() <= ' ') Take();
  }

  // The next entry, after any separators and line ends. False at the end of the file.
  bool ReadEntry(int32_t& value) {
    while (!AtEnd() && file_.Peek() <= ' ') Take();
    if (AtEnd()) return false;
    std::string entry;
    while (file_.Peek() > ' ') entry += static_cast<char>(Take());
    const auto parsed = ParseInteger(entry);
    if (!parsed) Fail("entry " + ShowEntry(entry) + " is not an integer");
    value = *parsed;
    return true;
  }

  // The next integer; 0 when only separators remain.
  int32_t ReadInteger() {
    int32_t value = 0;
    ReadEntry(value);
    return value;
  }

  // Skips the rest of the line and its line end; stops in front of code 26.
  void SkipLine() {
    while (!AtLineEnd()) Take();
    if (file_.Peek() == '\r') Take();
    if (file_.Peek() == '\n') Take();
  }

 private:
  static bool IsEnd(int c) { return c == InputFile::kEnd || c == kEndOfFileChar; }

  int Take() {
    const int c = file_.Get();
    if (c == '\r' || (c == '\n' && previous_ != '\r')) ++line_;
    previous_ = c;
    return c;
  }

  InputFile& file_;
  int line_ = 1;
  int previous_ = 0;
};

void ClearAccumulators(AnalysisState& st) {
  st.nMultiObjects = 0;
  st.nuHarmonic = st.meanRawScore = st.varRawScore = st.meanRawVar = st.sumPQ = 0;
  st.pItem.fill(0);
  for (auto& row : st.errWithin) row.fill(0);
  for (auto& row : st.errBetween) row.fill(0);
}

// Reads the first line into row 1 of `responses` and fixes the number of items.
int32_t ReadFirstLine(AnalysisState& st, DataScanner& in, Responses& responses) {
  int32_t curId;
  if (!in.ReadEntry(curId)) ThrowInputError("data file " + st.dataFileName + " holds no data");
  in.SkipBlanks();
  if (in.AtLineEnd()) in.Fail("no response follows the object code");
  int32_t p = 0;
  int32_t k = 0;
  do {
    if (++p > kmax) throw OrderlyStop{"\nToo many items.\n" + LimitLine("kmax", kmax)};
    const int32_t response = in.ReadInteger();
    if (st.useItem[static_cast<size_t>(p)]) responses[1][static_cast<size_t>(++k)] = response;
    in.SkipBlanks();
  } while (!in.AtLineEnd());
  st.nItemsInFile = p;
  st.report.Line("Number of items in datafile is " + IntField(st.nItemsInFile) + ".");
  if (st.itemCountGiven && st.nItemsInFile != st.nItemsGiven) {
    throw OrderlyStop{"\nNumber of items was given before as" + IntField(st.nItemsGiven) +
                      "\nThis is not compatible.\n"
                      "You should specify the same number of items as there are in the data file.\n"
                      "The program stops.\n"};
  }
  if (st.useAllItems) st.nItems = st.nItemsInFile;
  st.report.Line("Scale consists of " + IntField(st.nItems) + " items.");
  return curId;
}

// Reads the responses of one line after its code into `row`.
void ReadResponses(const AnalysisState& st, DataScanner& in, std::array<int32_t, kmax + 1>& row) {
  size_t k = 0;
  for (int32_t p = 1; p <= st.nItemsInFile; ++p) {
    const int32_t response = in.ReadInteger();
    if (st.useItem[static_cast<size_t>(p)]) row[++k] = response;
  }
}

// Console notes on codes whose lines are not consecutive.
void ShowRepeatedCodes(const AnalysisState& st, TextOut& console) {
  const std::span<const int32_t> codes(st.objectId.data() + 1, static_cast<size_t>(st.nObjects));
  for (const auto& [code, count] : RepeatedCodes(codes)) {
    console.Line("Object code " + IntField(code) + " began " + IntField(count) +
                 " objects: its lines are not consecutive.");
  }
}

// The pooled estimates need two objects and an object with two subjects.
void CheckPoolable(const AnalysisState& st) {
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

// Room in the per-object tables for object i.
void GrowObjectTables(AnalysisState& st, size_t i) {
  if (i < st.objectId.size()) return;
  const size_t rows = 2 * i;
  st.objectId.resize(rows);
  st.nSubjects.resize(rows);
  st.rawScore.resize(rows);
  st.rawVar.resize(rows);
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
  return counts;
}

void ReadData(AnalysisState& st, TextOut& console, TextOut& warnings) {
  Responses responses(jmax + 1);  // the current object's subjects; grows beyond jmax
  DataScanner in(st.dataFile);
  ClearAccumulators(st);

  int32_t curId = ReadFirstLine(st, in, responses);
  const double invItems = 1.0 / st.nItems;
  st.objectCounts.Reset(st.nItems);
  int32_t j = 1;
  st.nSubjectsTotal = 1;
  int32_t i = 0;
  in.SkipLine();
  int32_t nextId = in.ReadInteger();

  console.Line();
  console.Line("Object numbers");
  do {
    if (++i > imax && st.limitTables) {
      throw OrderlyStop{"\nToo many objects. \n" + LimitLine("imax", imax)};
    }
    console.Write(IntField(curId, kObjectCodeWidth));
    const auto obj = static_cast<size_t>(i);
    GrowObjectTables(st, obj);
    st.objectId[obj] = curId;
    while (!in.AtEnd() && nextId == curId) {
      ++st.nSubjectsTotal;
      if (++j > jmax && st.limitTables) {
        throw OrderlyStop{"\nToo many subjects for object " + IntField(curId) + "\n" +
                          LimitLine("jmax", jmax)};
      }
      const auto row = static_cast<size_t>(j);
      if (row == responses.size()) responses.resize(2 * row);
      ReadResponses(st, in, responses[row]);
      in.SkipLine();
      if (!in.AtEnd()) nextId = in.ReadInteger();
    }
    st.nSubjects[obj] = j;
    if (j > 1) ++st.nMultiObjects;
    AccumulateObject(st, i, j, responses, invItems);
    j = 0;
    curId = nextId;
  } while (!in.AtEnd());

  st.dataFile.Close();
  st.nObjects = i;
  console.Line();
  ShowRepeatedCodes(st, warnings);
  console.Line();
  CheckPoolable(st);
  PoolEstimates(st);
}
