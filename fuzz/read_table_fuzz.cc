// Fuzz target: the reader of data files kept as tables (csv and tsv).
//
// The first byte of the input chooses the format (bit 0: tsv, else csv), the
// separator of a csv file (bit 1: ";" instead of ","), one missing code (bit
// 2: 9), the object column (bits 3 and 4: column 1 to 4 when the header has
// it) and the analysis of the items' steps (bit 5); the rest is the whole data
// file. Every column but the object's is an item, up to kmax of them, with
// cut-off point 0 and the popularity order.
// An orderly stop and an input error are normal ends; anything else that goes
// wrong aborts: a crash, a sanitizer report, broken counts, or a reading of
// the same file with every LF made a CR LF that ends or sums otherwise.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "data/read_data.h"
#include "data/read_table.h"
#include "fuzz_checks.h"
#include "report/report_scale.h"
#include "report/report_scores.h"
#include "scaling/order_items.h"
#include "state/run_end.h"
#include "state/state.h"

namespace {

// Reads `text` as a table into `st` as the first byte `mode` asks. Returns
// "" when the reader gets through, "error" or "stop" otherwise.
std::string ReadText(uint8_t mode, std::string_view text, SetUpAnswers& a, AnalysisState& st,
                     InputFile& file, PooledEstimates& pooled) {
  a.dataFormat = mode & 1 ? DataFormat::kTsv : DataFormat::kCsv;
  a.separator = mode & 1 ? '\t' : mode & 2 ? ';' : ',';
  if (mode & 4) a.missingCodes = {9};
  a.polytomous = (mode & 32) != 0;
  a.limitTables = false;
  a.sameCutOff = true;
  a.cutOff.fill(0);
  a.orderOption = 2;
  try {
    file.OpenText(text, "fuzz.csv");
    TableHeader header = ReadHeader(st, file);
    a.columnNames = std::move(header.columnNames);
    a.firstDataLine = header.firstDataLine;
    const auto columns = static_cast<int32_t>(a.columnNames.size());
    a.objectColumn = std::min((mode >> 3 & 3), columns - 1);
    st.nItemsInFile = columns - 1;
    st.nItems = std::min(st.nItemsInFile, kmax);
    if (st.nItems < 1) return "error";
    int32_t k = 0;
    for (int32_t c = 0; c < columns && k < st.nItems; ++c) {
      if (c != a.objectColumn) a.itemColumn[static_cast<size_t>(++k)] = c;
    }
    pooled = ReadData(st, file);
  } catch (const OrderlyStop&) {
    return "stop";
  } catch (const RunError&) {
    return "error";
  }
  return "";
}

void CheckCounts(const AnalysisState& st) {
  Check(st.nObjects >= 2, "nObjects below 2 after a reading that got through");
  Check(st.objectCode.size() == static_cast<size_t>(st.nObjects) + 1, "a code per object");
  int64_t subjects = 0;
  int64_t leftOut = 0;
  for (size_t i = 1; i <= static_cast<size_t>(st.nObjects); ++i) {
    Check(st.nSubjects[i] >= 1, "an object without subjects");
    Check(st.nLeftOut[i] >= 0, "a negative count of left-out subjects");
    subjects += st.nSubjects[i];
    leftOut += st.nLeftOut[i];
    Check(st.rawScore[i] >= 0 && st.rawScore[i] <= 1, "rawScore outside 0..1");
  }
  Check(subjects == st.nSubjectsTotal, "nSubjectsTotal differs from the sum of nSubjects");
  Check(leftOut <= st.nSubjectsLeftOut, "more left out per object than in all");
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    Check(st.pItem[k] >= 0 && st.pItem[k] <= 1, "pItem outside 0..1");
  }
}

// The same file with CR LF for every LF: the same ending, counts and sums.
void CheckReadAlike(uint8_t mode, const std::string& ending, const AnalysisState& st,
                    std::string_view input) {
  std::string crlf;
  for (const char c : input) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto answers = std::make_unique<SetUpAnswers>();
  auto other = std::make_unique<AnalysisState>(*answers);
  InputFile file;
  PooledEstimates pooled;
  Check(ReadText(mode, crlf, *answers, *other, file, pooled) == ending,
        "CR LF ends the reading otherwise");
  file.Close();
  if (!ending.empty()) return;
  Check(other->nObjects == st.nObjects && other->nSubjectsTotal == st.nSubjectsTotal &&
            other->nSubjectsLeftOut == st.nSubjectsLeftOut,
        "CR LF gives other counts");
  Check(other->pItem == st.pItem && other->errWithin == st.errWithin &&
            other->errBetween == st.errBetween && other->scoreSums.score == st.scoreSums.score,
        "CR LF gives other sums");
  Check(other->steps.lowest == st.steps.lowest && other->steps.m == st.steps.m &&
            other->steps.popularity == st.steps.popularity,
        "CR LF gives other steps");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto answers = std::make_unique<SetUpAnswers>();
  auto st = std::make_unique<AnalysisState>(*answers);
  InputFile file;
  PooledEstimates pooled;
  const std::string ending = ReadText(mode, input, *answers, *st, file, pooled);
  if (ending.empty()) Check(!file.IsOpen(), "data file left open");
  file.Close();
  CheckReadAlike(mode, ending, *st, input);
  if (ending.empty()) {
    CheckCounts(*st);
    try {
      const ItemOrdering ordering = OrderItems(*st);
      const SummaryTexts summary =
          SummaryReport(*st, pooled, ordering.scale, ordering.coefficients);
      (void)summary;
      (void)ScoresTable(*st, pooled);
    } catch (const OrderlyStop&) {
    } catch (const RunError&) {
    }
  }
  return 0;
}
