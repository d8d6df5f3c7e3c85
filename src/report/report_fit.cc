// The checks of the model's fit as report tables, console lines and JSON.
#include "report/report_fit.h"

#include <algorithm>
#include <cmath>

#include "report/item_names.h"
#include "state/field.h"

namespace {

// A real of a table, "---" where it does not exist.
std::string Cell(double x, int width, int decimals) {
  // Positive infinity is shown as "inf", whereas NaN and negative infinity both become "---". The
  // text is set in the same width as a number, so the columns after it stay in line.
  if (!std::isfinite(x)) return TextField(std::isinf(x) && x > 0 ? "inf" : "---", width);
  return RealField(x, width, decimals);
}

constexpr size_t kName = 8;  // characters of an item's name in a table

// A blank goes before each number, so callers end their text at the colon: {2, 5} gives " 2 5" and
// an empty list " none".
std::string ItemList(const std::vector<int32_t>& items) {
  if (items.empty()) return " none";
  std::string text;
  for (const int32_t k : items) {
    text += ' ';
    text += IntField(k);
  }
  return text;
}
// The same with the items' names where they have them.
std::string ItemList(const AnalysisState& st, const std::vector<int32_t>& items) {
  // The empty case is handled here so that both overloads read " none".
  return items.empty() ? " none" : NumbersAndNames(st, items);
}

// A table's first column: the item's number, then in a table run its name shortened.
std::string ItemCell(const AnalysisState& st, int32_t k) {
  // The cell is 6 columns wide for a plain run and 6 + 2 + 8 = 16 for a table run. ItemHeading and
  // the "Mean" label of the intraclass table must keep to the same widths.
  std::string cell = IntField(k, 6);
  if (ReadsTable(st))
    cell += "  " + PadCharacters(ShortName(ItemName(st, static_cast<size_t>(k)), kName), kName);
  return cell;
}
std::string ItemHeading(const AnalysisState& st) {
  return ReadsTable(st) ? PadCharacters("  Item  name", 8 + kName) : "  Item";
}

// Index 0 is the scale of the used items as a whole, so the scales of the selection begin at index
// 1 and their index is already their number.
std::string ScaleTitle(size_t s) {
  if (s == 0) return "Scale of every used item:";
  return "Scale " + IntField(static_cast<int64_t>(s)) + " of the selection:";
}

// The headings are spaced by hand to the widths used in MonotonicityTable: 8, 7, 7, 8, 7, 8, 8, 8,
// 7 and 6 columns. A width changed there must be changed here too.
const char* const kMonotonicityHeader =
    "       H    #ac    #vi #vi/#ac  maxvi     sum sum/#ac    zmax  #zsig  crit\n";
// The last heading takes 9 columns, matching the two blanks and the 7-column number that
// OrderingTable appends for a removed item.
const char* const kOrderingHeader =
    "       H    #ac    #vi #vi/#ac  maxvi     sum sum/#ac    tmax  #tsig  crit  removed\n";
const char* const kStepHeader = "  step    #ac    #vi  maxvi     sum    zmax  groups  #zsig\n";

// The summary of each item, then each step with a violation: its figures and
// the two groups (by number from 1, by ascending rest score) where zmax occurs.
std::string MonotonicityTable(const AnalysisState& st, const char* title,
                              const std::vector<MonotonicityItem>& items) {
  // One pass over the items fills two texts: the summary rows go straight into the result, and the
  // step rows are gathered in a second string to follow below them.
  std::string text = std::string("\n") + title + "\n" + ItemHeading(st) + kMonotonicityHeader;
  std::string steps;
  for (const MonotonicityItem& it : items) {
    const MonotonicityTotal& t = it.total;
    text += ItemCell(st, it.item) + Cell(it.H, 8, 3) + IntField(t.ac, 7) + IntField(t.vi, 7) +
            Cell(t.viPerAc, 8, 3) + Cell(t.maxvi, 7, 3) + Cell(t.sum, 8, 3) +
            Cell(t.sumPerAc, 8, 4) + Cell(t.zmax, 8, 2) + IntField(t.zsig, 7) +
            Cell(it.crit, 6, 0) + "\n";
    for (size_t a = 0; a < it.steps.size(); ++a) {
      const MonotonicityStep& step = it.steps[a];
      // Steps without a violation are left out, but the number printed is the step's own position
      // plus one. If the first and third steps have violations, the rows read 1 and 3.
      if (step.vi == 0) continue;
      // A NaN zmax has no pair of groups to name, so the stored indices are not read. Otherwise
      // they count from 0 and are shown from 1: indices 0 and 2 print as "1-3".
      const std::string groups =
          std::isnan(step.zmax) ? "---"
                                : IntField(static_cast<int64_t>(step.zmaxGroups[0] + 1)) + "-" +
                                      IntField(static_cast<int64_t>(step.zmaxGroups[1] + 1));
      steps += ItemCell(st, it.item) + IntField(static_cast<int64_t>(a + 1), 6) +
               IntField(step.ac, 7) + IntField(step.vi, 7) + Cell(step.maxvi, 7, 3) +
               Cell(step.sum, 8, 3) + Cell(step.zmax, 8, 2) + TextField(groups, 8) +
               IntField(step.zsig, 7) + "\n";
    }
  }
  text += "  Steps with violations; groups: where zmax occurs (by ascending rest score, from 1)\n";
  // Without step rows the second heading is dropped too, and "none" stands in its place.
  if (steps.empty()) return text + "  none\n";
  return text + ItemHeading(st) + kStepHeader + steps;
}

// Serves both levels. The removed list adds to each row the turn in which that item was taken out;
// an empty list leaves that column blank.
std::string OrderingTable(const AnalysisState& st, const char* title, const OrderingLevel& level,
                          const std::vector<int32_t>& removed) {
  std::string text = std::string("\n") + title + "\n" + ItemHeading(st) + kOrderingHeader;
  for (const OrderingSummary& s : level.items) {
    // The position in the list is the turn of removal: with removed = {4, 2}, item 4 is marked 1
    // and item 2 is marked 2. An item not found gets no mark, and its row ends after crit.
    const auto at = std::find(removed.begin(), removed.end(), s.item);
    const std::string mark =
        at == removed.end() ? "" : "  " + IntField(at - removed.begin() + 1, 7);
    text += ItemCell(st, s.item) + Cell(s.H, 8, 3) + IntField(s.ac, 7) + IntField(s.vi, 7) +
            Cell(s.viPerAc, 8, 3) + Cell(s.maxvi, 7, 3) + Cell(s.sum, 8, 3) +
            Cell(s.sumPerAc, 8, 4) + Cell(s.tmax, 8, 2) + IntField(s.tsig, 7) + Cell(s.crit, 6, 0) +
            mark + "\n";
  }
  // Width 0 asks for no padding, since this number ends a line of text and not a column.
  return text + "  H^T " + Cell(level.HT, 0, 3) + "\n";
}

// The label comes in ready-made because the same row serves single items and the mean; it must be
// as wide as ItemHeading for the figures to stand under their headings.
std::string IccRow(const std::string& label, const IntraclassCorrelation& c) {
  return label + Cell(c.icc, 8, 4) + Cell(c.tau2, 10, 4) + Cell(c.sigma2, 10, 4) +
         Cell(c.F, 10, 3) + Cell(c.df1, 7, 0) + Cell(c.df2, 9, 0) + Cell(c.p, 9, 4) + "\n";
}

// The items of a level and check that have a significant violation.
std::vector<int32_t> Significant(const std::vector<MonotonicityItem>& items) {
  // Keeps the order of the input and goes by the count of significant violations, so an item whose
  // violations are all non-significant is not listed.
  std::vector<int32_t> out;
  for (const MonotonicityItem& it : items) {
    if (it.total.zsig > 0) out.push_back(it.item);
  }
  return out;
}
std::vector<int32_t> Significant(const OrderingLevel& level) {
  std::vector<int32_t> out;
  for (const OrderingSummary& s : level.items) {
    if (s.tsig > 0) out.push_back(s.item);
  }
  return out;
}

}  // namespace

// Dereferences the view's fit without a test, so a run with a fit is a precondition; AddFit, in
// contrast, accepts null. Both minvi figures are read through value() and must have been set by
// then.
std::string FitSection(const Results& r) {
  const AnalysisState& st = r.run;
  const FitRun& run = *r.fit;
  std::string text = "\nModel fit\n=========\n";
  text += "minvi " + PlainReal(run.minviMonotonicity.value()) + " (monotonicity), " +
          PlainReal(run.minviOrdering.value()) + " (invariant item ordering); minsize " +
          IntField(run.minsize) + "; steps per item " + IntField(run.m) + ".\n";
  for (size_t s = 0; s < run.scales.size(); ++s) {
    const ScaleFit& f = run.scales[s];
    text += '\n';
    text += ScaleTitle(s);
    text += ItemList(st, f.items);
    text += '\n';
    // The message does not end the scale's report: the tables below are still written from
    // whatever the scale holds. The figure comes from the scale's own minsize, so a minsize of 50
    // asks for 100 subjects.
    if (!f.enoughSubjects) {
      text += "No rest-score groups: the checks need at least 2 x minsize = " +
              IntField(2 * f.minsize) + " subjects.\n";
    }
    text += MonotonicityTable(st, "Monotonicity within subjects", f.monotonicityWithin);
    text += MonotonicityTable(st, "Monotonicity between subjects (objects' mean scores)",
                              f.monotonicityBetween);
    // This is the scale's stored order, which may differ from the order of the items in the title
    // line above.
    text += "\nItems by descending mean score:" + ItemList(st, f.order) + "\n";
    text += OrderingTable(st, "Invariant item ordering within subjects (removed: in that order)",
                          f.orderingWithin, f.removed);
    text += "  H^T on the items kept;" +
            std::string(f.removed.empty() ? " no item removed.\n"
                                          : " items removed:" + ItemList(st, f.removed) + "\n");
    // Nothing is passed as removed, so this table has no removal marks even when the one within
    // subjects has some.
    text += OrderingTable(st, "Invariant item ordering between subjects (objects' mean scores)",
                          f.orderingBetween, {});
    text += "\nIntraclass correlations\n" + ItemHeading(st) +
            "     ICC     tau^2   sigma^2         F    df1      df2        p\n";
    // iccItems is read with the index of items, so the two must run in parallel: entry t of one
    // belongs to entry t of the other.
    for (size_t t = 0; t < f.items.size(); ++t)
      text += IccRow(ItemCell(st, f.items[t]), f.iccItems[t]);
    // Padded to 16 or 6 columns, the width ItemCell gives, so that the mean's figures fall under
    // those of the items.
    text += IccRow(PadCharacters("  Mean", ReadsTable(st) ? 8 + kName : 6), f.iccScale);
  }
  return text;
}

// Takes the run without the analysis state, so items appear by number even where the report would
// add names. Each scale gives four lines.
std::string FitSummary(const FitRun& run) {
  std::string text;
  for (size_t s = 0; s < run.scales.size(); ++s) {
    const ScaleFit& f = run.scales[s];
    const std::string scale = s == 0 ? "Fit" : "Fit of scale " + IntField(static_cast<int64_t>(s));
    text += scale + ", monotonicity within subjects: items with significant violations:" +
            ItemList(Significant(f.monotonicityWithin)) + "\n";
    text += scale + ", monotonicity between subjects: items with significant violations:" +
            ItemList(Significant(f.monotonicityBetween)) + "\n";
    // Within subjects the outcome is the list of removed items; the line for between subjects
    // reports significant violations instead.
    text += scale + ", item ordering within subjects: items removed:" + ItemList(f.removed) + "\n";
    text += scale + ", item ordering between subjects: items with significant violations:" +
            ItemList(Significant(f.orderingBetween)) + "\n";
  }
  return text;
}

namespace {

// Writes a bare array, so inside an object the caller must have written the key first. End closes
// whatever was opened last, which makes the order of the calls matter throughout these writers.
void Numbers(JsonWriter& json, const std::vector<double>& v) {
  json.BeginArray();
  for (const double x : v) json.Number(x);
  json.End();
}
void Integers(JsonWriter& json, const std::vector<int32_t>& v) {
  json.BeginArray();
  for (const int32_t x : v) json.Integer(x);
  json.End();
}

void MonotonicityEntries(JsonWriter& json, const char* key,
                         const std::vector<MonotonicityItem>& items) {
  json.Key(key).BeginArray();
  for (const MonotonicityItem& it : items) {
    json.BeginObject();
    json.Key("item").Integer(it.item);
    json.Key("H").Number(it.H);
    json.Key("minsize");
    // An item may lack a minsize; the key is then written with null, so that entries have the same
    // keys.
    if (it.minsize) {
      json.Integer(*it.minsize);
    } else {
      json.Null();
    }
    json.Key("groups").BeginArray();
    for (const FitGroup& g : it.groups) {
      json.BeginObject();
      json.Key("low").Number(g.low).Key("high").Number(g.high).Key("n").Number(g.n);
      json.Key("counts");
      Numbers(json, g.counts);
      json.Key("mean").Number(g.mean);
      json.Key("p");
      Numbers(json, g.p);
      json.End();
    }
    json.End();
    json.Key("steps").BeginArray();
    // Here st is a step, not the analysis state. Steps without violations are written too, unlike
    // in the text table, so a step's place in the array gives its number.
    for (const MonotonicityStep& st : it.steps) {
      json.BeginObject();
      json.Key("ac").Integer(st.ac).Key("vi").Integer(st.vi);
      json.Key("maxvi").Number(st.maxvi).Key("sum").Number(st.sum);
      json.Key("zmax").Number(st.zmax).Key("zsig").Integer(st.zsig);
      json.End();
    }
    json.End();
    const MonotonicityTotal& t = it.total;
    json.Key("total").BeginObject();
    json.Key("ac").Integer(t.ac).Key("vi").Integer(t.vi).Key("vi_per_ac").Number(t.viPerAc);
    json.Key("maxvi").Number(t.maxvi).Key("sum").Number(t.sum).Key("sum_per_ac").Number(t.sumPerAc);
    json.Key("zmax").Number(t.zmax).Key("zsig").Integer(t.zsig);
    json.End();
    json.Key("crit").Number(it.crit);
    json.End();
  }
  json.End();
}

// Writes one object with the item summaries, the item pairs and then H^T. The pairs with their
// groups appear in the JSON but not in the text tables.
void OrderingEntries(JsonWriter& json, const char* key, const OrderingLevel& level) {
  json.Key(key).BeginObject();
  json.Key("items").BeginArray();
  for (const OrderingSummary& s : level.items) {
    json.BeginObject();
    json.Key("item").Integer(s.item).Key("H").Number(s.H);
    json.Key("ac").Integer(s.ac).Key("vi").Integer(s.vi).Key("vi_per_ac").Number(s.viPerAc);
    json.Key("maxvi").Number(s.maxvi).Key("sum").Number(s.sum).Key("sum_per_ac").Number(s.sumPerAc);
    json.Key("tmax").Number(s.tmax).Key("tsig").Integer(s.tsig).Key("crit").Number(s.crit);
    json.End();
  }
  json.End();
  json.Key("pairs").BeginArray();
  for (const OrderingPair& p : level.pairs) {
    json.BeginObject();
    // The order of the two numbers gives the suffixes below their meaning: mean_i and sd_i belong
    // to the first item, mean_j and sd_j to the second.
    json.Key("items").BeginArray().Integer(p.i).Integer(p.j).End();
    json.Key("groups").BeginArray();
    for (const OrderingGroup& g : p.groups) {
      json.BeginObject();
      json.Key("low").Number(g.low).Key("high").Number(g.high).Key("n").Number(g.n);
      json.Key("mean_i").Number(g.meanI).Key("mean_j").Number(g.meanJ);
      json.Key("sd_i").Number(g.sdI).Key("sd_j").Number(g.sdJ);
      json.End();
    }
    json.End();
    json.Key("ac").Integer(p.ac).Key("vi").Integer(p.vi);
    json.Key("maxvi").Number(p.maxvi).Key("sum").Number(p.sum);
    json.Key("tmax").Number(p.tmax).Key("tsig").Integer(p.tsig);
    json.End();
  }
  json.End();
  json.Key("HT").Number(level.HT);
  json.End();
}

// Adds keys to an object that the caller has opened and will close. This lets an item's entry put
// its number in front, while the scale's entry has the coefficients alone.
void IccEntry(JsonWriter& json, const IntraclassCorrelation& c) {
  json.Key("icc").Number(c.icc).Key("tau2").Number(c.tau2).Key("sigma2").Number(c.sigma2);
  json.Key("F").Number(c.F).Key("df1").Number(c.df1).Key("df2").Number(c.df2);
  json.Key("p").Number(c.p);
}

}  // namespace

// The key is written in either case, with null for a run without a fit, so a reader can rely on
// finding it.
void AddFit(JsonWriter& json, const FitRun* run) {
  json.Key("fit");
  if (run == nullptr) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("minvi_monotonicity").Number(run->minviMonotonicity.value());
  json.Key("minvi_iio").Number(run->minviOrdering.value());
  json.Key("minsize").Integer(run->minsize);
  json.Key("scales").BeginArray();
  // No scale number is written. As in the text report, the first entry is the scale of the used
  // items and the later ones follow the selection, so the position identifies them.
  for (const ScaleFit& f : run->scales) {
    json.BeginObject();
    json.Key("items");
    Integers(json, f.items);
    json.Key("monotonicity").BeginObject();
    MonotonicityEntries(json, "within", f.monotonicityWithin);
    MonotonicityEntries(json, "between", f.monotonicityBetween);
    json.End();
    json.Key("iio").BeginObject();
    json.Key("order");
    Integers(json, f.order);
    json.Key("removed");
    Integers(json, f.removed);
    OrderingEntries(json, "within", f.orderingWithin);
    OrderingEntries(json, "between", f.orderingBetween);
    json.End();
    json.Key("icc").BeginObject();
    json.Key("items").BeginArray();
    for (size_t t = 0; t < f.items.size(); ++t) {
      json.BeginObject().Key("item").Integer(f.items[t]);
      IccEntry(json, f.iccItems[t]);
      json.End();
    }
    // From here the calls to End must mirror the nesting: the items array, then the scale object,
    // icc, the entry of this scale, and after the loop the scales array and the fit object.
    json.End();
    json.Key("scale").BeginObject();
    IccEntry(json, f.iccScale);
    json.End();
    json.End();
    json.End();
  }
  json.End();
  json.End();
}
