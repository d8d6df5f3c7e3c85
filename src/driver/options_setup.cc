// The set-up of a command-line run: the options give the answers that the
// dialogue would ask for, checked against the data file's first line before
// any output file is created.
#include "driver/options_setup.h"

#include <algorithm>
#include <string>

#include "data/read_data.h"
#include "scaling/order_items.h"
#include "setup/setup.h"
#include "state/run_end.h"

namespace {

[[noreturn]] void Refuse(const ListOption& option, const std::string& why) {
  throw UsageError{option.shown + ": " + why};
}

// A list with one number per used item.
void CheckLength(const ListOption& list, int32_t nItems, const char* what) {
  const auto n = static_cast<int32_t>(list.numbers.size());
  if (n != nItems) {
    Refuse(list, std::to_string(n) + " " + what + " for " + std::to_string(nItems) + " items");
  }
}

// The items: all of them, or the dialogue's subset path with the listed positions.
void ChooseItems(AnalysisState& st, const CommandLine& cl) {
  st.useItem.fill(false);
  st.useAllItems = !cl.items.given;
  st.itemCountGiven = cl.items.given;
  st.nItemsGiven = st.nItemsInFile;
  if (st.useAllItems) {
    st.useItem.fill(true);
    st.nItems = st.nItemsInFile;
    return;
  }
  st.nItems = 0;
  for (const Range r : cl.items.ranges) {
    if (r.to > st.nItemsInFile) {
      const int32_t beyond = std::max(r.from, st.nItemsInFile + 1);
      Refuse(cl.items, "position " + std::to_string(beyond) + " is beyond the " +
                           std::to_string(st.nItemsInFile) + " items of the data file");
    }
    for (int32_t p = r.from; p <= r.to; ++p) st.useItem[static_cast<size_t>(p)] = true;
    st.nItems += r.to - r.from + 1;
  }
}

void ChooseCutOffs(AnalysisState& st, const CommandLine& cl) {
  if (st.polytomous) return;
  st.sameCutOff = cl.cutOffGiven;
  if (st.sameCutOff) {
    st.cutOff.fill(cl.cutOff);
    return;
  }
  CheckLength(cl.cutOffs, st.nItems, "cut-off points");
  st.itemCountGiven = true;  // the dialogue asks for the count here
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
    st.cutOff[k] = cl.cutOffs.numbers[k - 1];
}

void ChooseScaleOrder(AnalysisState& st, const CommandLine& cl) {
  st.orderOption = cl.orderOption;
  if (st.orderOption != 3) return;
  CheckLength(cl.order, st.nItems, "scale positions");
  st.itemCountGiven = true;
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
    st.scaleRank[k] = cl.order.numbers[k - 1];
  if (!IsPermutation(st.scaleRank, st.nItems)) {
    Refuse(cl.order,
           "the scale positions must be 1 to " + std::to_string(st.nItems) + ", each once");
  }
}

}  // namespace

void OpenDataFile(AnalysisState& st, const CommandLine& cl) {
  st.dataFileName = cl.dataFileName;
  st.reportFileName = cl.reportFileName;
  OpenDataFile(st);
  st.nItemsInFile = CountFirstLineItems(st.dataFile);
}

void SetUpFromOptions(AnalysisState& st, const CommandLine& cl) {
  st.limitTables = false;
  st.polytomous = cl.polytomous;
  st.weighting = cl.weighting;
  if (st.nItemsInFile > kmax) throw OrderlyStop{"Too many items.\n" + LimitLine("kmax", kmax)};
  if (st.nItemsInFile == 0) {
    // No data line with responses: the reader reports what is wrong.
    st.useAllItems = true;
    st.useItem.fill(true);
    st.sameCutOff = true;
    st.orderOption = cl.orderOption == 3 ? 2 : cl.orderOption;
    return;
  }
  ChooseItems(st, cl);
  ChooseCutOffs(st, cl);
  ChooseScaleOrder(st, cl);
}
