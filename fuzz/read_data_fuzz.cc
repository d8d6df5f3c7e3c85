// Fuzz target: the data file reader, followed by the item ordering and the
// summary texts when the reader gets through.
//
// The input is the whole data file. All items are used with one cut-off
// point 0 and the popularity order. An orderly stop and an input error are
// normal ends of a run; anything else that goes wrong aborts: a crash, a
// sanitizer report, broken counts, a reading of the same data with tabs for
// blanks that ends or sums otherwise, a first line whose items
// CountFirstLineItems counts otherwise, or "nan" or "inf" in a text meant for
// the report or the console.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "data/read_data.h"
#include "fuzz_checks.h"
#include "report/report_scale.h"
#include "report/report_scores.h"
#include "scaling/order_items.h"
#include "state/run_end.h"
#include "state/state.h"

namespace {

bool HasNonFinite(const std::string& text) {
  return text.find("nan") != std::string::npos || text.find("inf") != std::string::npos;
}

void CheckCounts(const AnalysisState& st) {
  Check(st.nItems >= 1 && st.nItems <= kmax, "nItems out of range");
  Check(st.nObjects >= 2 && st.nObjects <= imax, "nObjects out of range");
  int64_t subjects = 0;
  int32_t multi = 0;
  for (size_t i = 1; i <= static_cast<size_t>(st.nObjects); ++i) {
    Check(st.nSubjects[i] >= 1 && st.nSubjects[i] <= jmax, "nSubjects out of range");
    subjects += st.nSubjects[i];
    if (st.nSubjects[i] > 1) ++multi;
    Check(st.rawScore[i] >= 0 && st.rawScore[i] <= 1, "rawScore outside 0..1");
  }
  Check(subjects == st.nSubjectsTotal, "nSubjectsTotal differs from the sum of nSubjects");
  Check(multi == st.nMultiObjects, "nMultiObjects differs from the objects with two subjects");
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    Check(st.pItem[k] >= 0 && st.pItem[k] <= 1, "pItem outside 0..1");
  }
}

// Reads `text` into `st` with all items used, cut-off point 0 and the
// popularity order, `counted` the items that CountFirstLineItems finds first.
// Returns "" when the reader gets through, else how the run ended.
std::string ReadText(std::string_view text, SetUpAnswers& a, AnalysisState& st, InputFile& file,
                     int32_t& counted, PooledEstimates& pooled) {
  a.useAllItems = true;
  a.useItem.fill(true);
  a.sameCutOff = true;
  a.cutOff.fill(0);
  a.orderOption = 2;
  try {
    file.OpenText(text, "fuzz.in");
    counted = CountFirstLineItems(file);
    pooled = ReadData(st, file);
  } catch (const OrderlyStop& stop) {
    return "stop: " + stop.lines;
  } catch (const RunError& error) {
    return "error: " + error.message;
  }
  return "";
}

// The same data with every blank made a tab, which the reader takes one
// entry at a time: the same ending, counts and sums to the last bit.
void CheckReadAlike(const std::string& ending, const AnalysisState& st, std::string_view input) {
  std::string tabbed(input);
  std::replace(tabbed.begin(), tabbed.end(), ' ', '\t');
  auto answers = std::make_unique<SetUpAnswers>();
  auto other = std::make_unique<AnalysisState>(*answers);
  InputFile file;
  int32_t counted = -1;
  PooledEstimates pooled;
  Check(ReadText(tabbed, *answers, *other, file, counted, pooled) == ending,
        "tabs end the reading otherwise");
  file.Close();
  if (!ending.empty()) return;
  Check(other->nObjects == st.nObjects && other->nSubjectsTotal == st.nSubjectsTotal,
        "tabs give other counts");
  Check(other->pItem == st.pItem && other->errWithin == st.errWithin &&
            other->errBetween == st.errBetween,
        "tabs give other item sums");
  Check(other->scoreSums.score == st.scoreSums.score && other->scoreSums.pq == st.scoreSums.pq &&
            other->scoreSums.variance == st.scoreSums.variance,
        "tabs give other score sums");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto answers = std::make_unique<SetUpAnswers>();
  auto st = std::make_unique<AnalysisState>(*answers);
  InputFile file;
  int32_t counted = -1;
  PooledEstimates pooled;
  const std::string ending = ReadText(input, *answers, *st, file, counted, pooled);
  if (ending.empty()) Check(!file.IsOpen(), "data file left open");
  file.Close();
  CheckReadAlike(ending, *st, input);
  if (ending.empty()) {
    Check(counted == st->nItemsInFile, "CountFirstLineItems differs from the reader");
    CheckCounts(*st);
    try {
      const ItemOrdering ordering = OrderItems(*st);
      const SummaryTexts summary =
          SummaryReport(*st, pooled, ordering.scale, ordering.coefficients);
      Check(!HasNonFinite(summary.report), "nan or inf in the report summary");
      Check(!HasNonFinite(summary.console), "nan or inf in the console summary");
      Check(!HasNonFinite(ScoresTable(*st, pooled)), "nan or inf in the estimated scores");
    } catch (const OrderlyStop&) {
    } catch (const RunError&) {
    }
  }
  return 0;
}
