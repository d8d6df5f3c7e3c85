// The set-up dialogue: which data file, which items, where to cut the
// responses into "no" and "yes", and which scale order to assume.
#include "setup/setup.h"

#include <string>
#include <vector>

#include "console/prompts.h"
#include "state/field.h"
#include "state/run_end.h"

namespace {

// Part one: the data file and the items to use.
void ChooseDataAndItems(SetUpAnswers& a, AnalysisState& st, RunFiles& files, Console& console) {
  // The loop further down sets entries 1 to nItemsGiven only, so entries beyond the typed count
  // stay false.
  a.useItem.fill(false);
  // The later parts test this flag to see whether they must still ask for the number of items.
  // When all items are used it stays false here, and the first later part that needs the number
  // asks for it.
  a.itemCountGiven = false;
  console.Line("The input data file must have one line for each subject,");
  console.Line("starting with the object identification code,");
  console.Line("and followed by the item responses for this subject,");
  console.Line("all these entries being separated by blanks.");
  console.Line("All subjects responding about the same object should have");
  console.Line("their responses in consecutive data lines.");
  console.Line();
  console.Write("Give filename for input (default = NESCAL.IN) :");
  files.dataFileName = console.ReadLine("input file name prompt");
  // An empty line takes the default before the file is opened, so the comparison with the report's
  // name sees the name really used.
  if (files.dataFileName.empty()) files.dataFileName = kDefaultDataName;
  console.Line();
  // A stop in this call leaves answered.dataFile as it was and comes before any question about the
  // items.
  OpenDataFile(files);
  a.answered.dataFile = true;
  console.Line();

  console.Line("Do you want to use all items, or only a subset?");
  console.Write("Use all items (Y/N) :");
  a.useAllItems = AskYesNo(console);
  console.Line();
  if (a.useAllItems) {
    a.useItem.fill(true);
  } else {
    console.Write("Give the number of items in the data set: ");
    a.nItemsGiven = console.ReadNumber("number of items");
    a.itemCountGiven = true;
    // The count bounds the index into useItem below, so it is checked before the first entry is
    // written.
    if (a.nItemsGiven > kmax) {
      throw OrderlyStop{"\nToo many items.\n" + LimitLine("kmax", kmax) + "The program stops.\n"};
    }
    // Counts the items whose answer is stored. It moves on only at the end of each round, so a
    // stop at the question for item 3 leaves 2.
    a.answered.itemRows = 0;
    console.Line("Indicate for each item whether it must be used: ");
    // Counts the items used, while nItemsGiven keeps the number in the data set: 5 items with two
    // refused give 3 here and 5 there.
    st.nItems = 0;
    for (int32_t p = 1; p <= a.nItemsGiven; ++p) {
      console.Write("Use item " + IntField(p) + " (Y/N) : ");
      const bool used = AskYesNo(console);
      a.useItem[static_cast<size_t>(p)] = used;
      console.Line();
      if (used) ++st.nItems;
      a.answered.itemRows = p;
    }
    // A typed count of zero or less skips the loop and ends here too, with no items used.
    if (st.nItems < 2) {
      throw OrderlyStop{
          "You need at the very least 2 items for the analysis.\n"
          "The program stops.\n"};
    }
  }
  a.answered.items = true;
  console.Line();
}

// The count of items when item-dependent answers need it and it is not known yet.
void AskItemCount(SetUpAnswers& a, AnalysisState& st, Console& console) {
  // Callers come here only while itemCountGiven is false, so all items are used and the number in
  // the data set is also the number in the scale. The limit kmax is left to the callers, who must
  // check it before they index by item.
  console.Write("Give the number of items : ");
  a.nItemsGiven = console.ReadNumber("number of items");
  a.itemCountGiven = true;
  st.nItems = a.nItemsGiven;
}

// Part two: the dichotomisation cut-off points.
void ChooseCutOffs(SetUpAnswers& a, AnalysisState& st, Console& console) {
  console.Line("Do you want to use the same cut-off point for all items,");
  console.Line("or item-dependent cut-off points?");
  console.Write("The same cut-off point for all items (Y/N) :");
  a.sameCutOff = AskYesNo(console);
  console.Line();
  console.Line("Values less than or equal to the cut-off point are scored as \"no\",");
  console.Line("values higher than the cut-off point are scored as \"yes\".");
  if (a.sameCutOff) {
    console.Line("Give the cut-off point for the dichotomization of the scores : ");
    const int32_t cut = console.ReadNumber("cut-off point");
    // Filling the whole array needs no number of items, so this path does not ask for one.
    a.cutOff.fill(cut);
    a.answered.cutOffs = st.nItems;
    console.Line();
    return;
  }
  if (a.itemCountGiven) {
    console.Line("There are " + IntField(st.nItems) + " items in the scale.");
  } else {
    AskItemCount(a, st, console);
    // AskItemCount has already stored the number, but no cut-off is written before this check.
    if (a.nItemsGiven > kmax) {
      throw OrderlyStop{"\n" + IntField(a.nItemsGiven) + " is too many items.\n" +
                        LimitLine("kmax", kmax) + "The program stops.\n"};
    }
  }
  a.answered.cutOffs = 0;
  // Here k runs over the items in use, not over the numbers in the data set: with 3 of 5 items
  // chosen there are three prompts, 1 to 3.
  for (int32_t k = 1; k <= st.nItems; ++k) {
    console.Write("Cut-off point for item " + IntField(k) + " : ");
    const int32_t cut = console.ReadNumber("cut-off point");
    a.cutOff[static_cast<size_t>(k)] = cut;
    a.answered.cutOffs = k;
  }
}

// The faults of a typed scale order, one block of lines per item.
bool CheckTypedOrder(const SetUpAnswers& a, const AnalysisState& st, Console& console) {
  // The check goes on after a fault, so one pass reports the faults of all items. Ranks that are
  // all within 1 to nItems and all different take every position once, which makes them a complete
  // order.
  bool fault = false;
  for (int32_t i = 1; i <= st.nItems; ++i) {
    const int32_t rank = a.typedRank[static_cast<size_t>(i)];
    if (rank < 1) {
      console.Line("Order for item " + IntField(i) + " is less than 1");
      fault = true;
    }
    if (rank > st.nItems) {
      console.Line("Order for item " + IntField(i) + " is greater than " + IntField(st.nItems));
      fault = true;
    }
    // Only earlier items are compared, so an equal pair is reported once, at its later item: ranks
    // 2, 3, 2 give one line, for items 1 and 3.
    for (int32_t j = 1; j < i; ++j) {
      if (a.typedRank[static_cast<size_t>(j)] == rank) {
        console.Line("Scale orders for items " + IntField(j) + " and " + IntField(i) +
                     " are equal");
        fault = true;
      }
    }
    if (fault) console.Line("This is not allowed for the scale order of the items!");
    console.Line();
  }
  return fault;
}

// Part three, option 3: the scale order typed at the keyboard.
void ReadTypedOrder(SetUpAnswers& a, AnalysisState& st, Console& console) {
  // A refused order is typed again from item 1. The number of items is asked at most once, since
  // AskItemCount sets the flag that the next round tests.
  do {
    if (!a.itemCountGiven) {
      AskItemCount(a, st, console);
      if (a.nItemsGiven > kmax) throw OrderlyStop{"\nToo many items.\n" + LimitLine("kmax", kmax)};
    }
    console.Line();
    console.Line("Input of the scale order of the items. ");
    const std::string n = IntField(st.nItems);
    if (!a.useAllItems) {
      console.Line("(Indicate the items by their rank numbers among the " + n +
                   " selected items.)");
    }
    console.Line("1 = the hardest item; " + n + " = the easiest (most popular) item");
    console.Line("Give the scale orders for the items from item 1 to item " + n + " : ");
    for (int32_t k = 1; k <= st.nItems; ++k) {
      a.typedRank[static_cast<size_t>(k)] = console.ReadInteger("scale order");
    }
    // Drops what follows the last rank on its line, so that it is not taken for the next answer.
    // Without items no rank was read and there is no such line.
    if (st.nItems >= 1) console.DiscardRestOfLine();
  } while (CheckTypedOrder(a, st, console));
  // Reached only with an accepted order; a stop while typing may leave typedRank partly
  // overwritten, but never sets this flag.
  a.answered.typedOrder = true;
}

// Part three: the scale order option.
void ChooseScaleOrder(SetUpAnswers& a, AnalysisState& st, Console& console) {
  console.Line("You have three options for the scale order of the items: ");
  console.Line("  1: The order of the items in the data file");
  console.Line("  2: The empirical popularity order in these data ");
  console.Line("  3: An order indicated by input to be given from the keyboard");
  console.Line("Advice: choose option 2.");
  console.Line();
  int key;
  do {
    console.Write("Make your choice (1, 2, or 3) : ");
    key = console.ReadKey();
    // The end mark is not a character, so it is tested before the key is narrowed to char and
    // shown. Without this stop the loop could repeat at the end of input.
    if (key == Console::kEnd) ThrowInputError("end of input at the scale order choice");
    const char shown = static_cast<char>(key);
    console.Line(std::string_view(&shown, 1));
  } while (key < '1' || key > '3');

  // The digits have consecutive codes, so '2' - '0' is 2.
  a.orderOption = key - '0';
  a.answered.orderOption = true;
  console.Line("Mode " + IntField(a.orderOption) + " .");
  console.Line();
  if (a.orderOption == 3) ReadTypedOrder(a, st, console);
}

}  // namespace

void OpenDataFile(RunFiles& files) {
  if (SameFile(files.dataFileName, files.reportFileName)) {
    throw OrderlyStop{
        "The data file and the output file must be different files.\n"
        "The program stops.\n",
        false};
  }
  files.dataFile.Open(files.dataFileName);
}

// The order of the parts matters: the first settles whether the number of items is known, the
// second may ask for it, and the third then does not ask again.
void SetUpRun(SetUpAnswers& a, AnalysisState& st, RunFiles& files, Console& console) {
  ChooseDataAndItems(a, st, files, console);
  ChooseCutOffs(a, st, console);
  ChooseScaleOrder(a, st, console);
}
