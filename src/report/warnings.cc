// The texts of the warnings.
#include "report/warnings.h"

#include "report/item_names.h"
#include "state/field.h"

namespace {

// Turns findings about items, and the reasons for leaving items unscalable, into sentences.
// ItemWarnings keeps the order of the findings, and WarningLines adds the lead word and full stop
// that the texts lack.
constexpr const char* kByConstruction =
    "its coefficients are 1 or undefined by construction, not by fit";

Warning ItemWarning(const AnalysisState& st, const ItemFinding& f) {
  const auto k = static_cast<size_t>(f.item);
  const std::string item = ItemShown(st, k);
  // Looked up before the check is known, so the cut-off table needs an entry for the item even
  // where a step finding does not print it.
  const std::string cut = IntField(st.setUp.cutOff[k]);
  // Step f.step is passed from this score upwards: with lowest category 1, step 2 means scoring 3
  // or more. The sum is taken in 64 bits so that it cannot overflow.
  const std::string score = IntField(int64_t{st.steps.lowest} + f.step);
  const std::string step = IntField(f.step);
  switch (f.check) {
    case ItemCheck::kEveryonePasses:
      return {f.item, "every_subject_passes",
              item + ": every subject scores above the cut-off point " + cut + ", so " +
                  kByConstruction};
    case ItemCheck::kNobodyPasses:
      return {
          f.item, "no_subject_passes",
          item + ": no subject scores above the cut-off point " + cut + ", so " + kByConstruction};
    case ItemCheck::kStepNobody:
      return {f.item, "unused_highest_category",
              item + ": nobody scores " + score + " or more (step " + step +
                  "), an unused highest category"};
    case ItemCheck::kStepEveryone:
      break;
  }
  // Reached by kStepEveryone; returning after the switch gives every path a value.
  return {f.item, "unused_lowest_category",
          item + ": everybody scores " + score + " or more (step " + step +
              "), an unused lowest category"};
}

}  // namespace

std::vector<Warning> ItemWarnings(const AnalysisState& st, const std::vector<ItemFinding>& found) {
  std::vector<Warning> warnings;
  for (const ItemFinding& f : found) warnings.push_back(ItemWarning(st, f));
  return warnings;
}

const char* UnscalableText(Unscalable why) {
  switch (why) {
    case Unscalable::kNoOtherItem:
      return "no other item is left to pair it with";
    case Unscalable::kBelowBound:
      return "its H with every other item left is below C";
    case Unscalable::kAnsweredAlike:
      return "every subject passes it or every subject fails it, so its coefficients are 1 or "
             "undefined by construction, not by fit";
    case Unscalable::kNotSignificant:
      break;
  }
  // The text for kNotSignificant; a new reason without its own case would get it too.
  return "its H with another item left reaches C, but not significantly";
}

std::string WarningLines(const std::vector<Warning>& found) {
  std::string text;
  for (const Warning& w : found) text += "Warning: " + w.text + ".\n";
  return text;
}
