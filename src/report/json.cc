// The results of an analysis as JSON.
#include "report/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "data/read_table.h"
#include "report/report_scale.h"
#include "state/field.h"
#include "state/guards.h"
#include "state/utf8.h"

namespace {

std::string Escaped(unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\u%04X", c);
  return hex;
}

}  // namespace

// Walks the bytes once. A valid UTF-8 sequence is copied whole and skipped by its length; a quote,
// a backslash, a control byte or a stray byte is handled alone and moves i by one.
std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const size_t n = Utf8Length(bytes, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || n == 0) {
      out += Escaped(c);  // control bytes, and bytes outside UTF-8 read as Latin-1
    } else {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

// JSON has no spelling for NaN or infinity, so null stands in and the text stays parseable.
std::string JsonNumber(double x) { return std::isfinite(x) ? ShortestReal(x) : "null"; }

void JsonWriter::Indent(size_t depth) {
  text_ += '\n';
  text_.append(2 * depth, ' ');
}

// Writes what must stand between the previous element and the next value. Only arrays need it
// here: scalars are parted by ", ", while a container in an array that is not compact gets "," and
// a line of its own.
void JsonWriter::BeforeValue(bool container) {
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (f.object) return;  // Key wrote the separator
  if (!f.first) text_ += f.compact || !container ? ", " : ",";
  if (container && !f.compact) {
    // The new container's frame is not pushed yet, so the depth is that of the enclosing array's
    // elements: with an object and an array open, 2 frames give 4 blanks.
    Indent(frames_.size());
    // End reads this to put the closing bracket on its own line; an array that got no containers
    // closes right after its last value, so an empty one is [].
    f.brokeLines = true;
  }
  f.first = false;
}

// BeforeValue has to run before the push, because it looks at the enclosing frame and not at the
// new one.
JsonWriter& JsonWriter::Begin(char bracket) {
  BeforeValue(true);
  const bool object = bracket == '{';
  // Compactness is inherited by everything nested inside, and it starts at an object that is
  // directly an element of an array. An object that is a member of another expanded object, or the
  // outermost one, keeps one member per line.
  const bool compact =
      !frames_.empty() && (frames_.back().compact || (object && !frames_.back().object));
  frames_.push_back({object, compact});
  text_ += bracket;
  return *this;
}

// Needs an open container. The frame is copied because pop_back destroys it, and popping first
// makes frames_.size() the depth of the line that opened the container, so the closing bracket
// lines up with that line.
JsonWriter& JsonWriter::End() {
  const Frame f = frames_.back();
  frames_.pop_back();
  // An object without members skips the line break and closes as {}.
  if (f.object && !f.compact && !f.first) Indent(frames_.size());
  if (!f.object && f.brokeLines) Indent(frames_.size());
  text_ += f.object ? '}' : ']';
  return *this;
}

// Needs an object as the innermost open container, and exactly one value or container must follow,
// since the text is left ending in ": ". The separator is written here, which is why BeforeValue
// adds nothing inside objects.
JsonWriter& JsonWriter::Key(std::string_view key) {
  Frame& f = frames_.back();
  if (!f.first) text_ += ',';
  if (f.compact) {
    if (!f.first) text_ += ' ';
  } else {
    Indent(frames_.size());
  }
  f.first = false;
  text_ += JsonString(key);
  text_ += ": ";
  return *this;
}

JsonWriter& JsonWriter::Number(double x) {
  BeforeValue(false);
  text_ += JsonNumber(x);
  return *this;
}

JsonWriter& JsonWriter::Integer(int64_t n) {
  BeforeValue(false);
  text_ += std::to_string(n);
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view bytes) {
  BeforeValue(false);
  text_ += JsonString(bytes);
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue(false);
  text_ += "null";
  return *this;
}

namespace {

// Items 1..K of a table as an array.
template <typename Table>
void ItemArray(JsonWriter& json, const Table& v, int32_t nItems) {
  json.BeginArray();
  // Items count from 1, so entry 0 of the table is never written.
  for (size_t k = 1; k <= static_cast<size_t>(nItems); ++k) {
    // The element type picks the form at compile time: real values go through JsonNumber, where a
    // NaN becomes null, and other types are written as integers.
    if constexpr (std::is_floating_point_v<std::decay_t<decltype(v[k])>>) {
      json.Number(v[k]);
    } else {
      json.Integer(v[k]);
    }
  }
  json.End();
}

// A K x K matrix of pair values by input numbers, null on the diagonal.
template <typename Cell>
void PairMatrix(JsonWriter& json, int32_t nItems, Cell cell) {
  const auto n = static_cast<size_t>(nItems);
  json.BeginArray();
  for (size_t k = 1; k <= n; ++k) {
    json.BeginArray();
    for (size_t l = 1; l <= n; ++l) {
      // cell is not called for k == l, so the diagonal of the underlying table need not hold a
      // meaningful value.
      if (k == l) {
        json.Null();
      } else {
        json.Number(cell(k, l));
      }
    }
    json.End();
  }
  json.End();
}

// Writes one object with the pair matrix, the item row and the scale value. AddResults calls it
// for the within and the between coefficients, so both members have the same shape.
void CoefficientMembers(JsonWriter& json, const char* key, int32_t nItems,
                        const ItemMatrix<double>& pair, const ItemTable<double>& item,
                        double scale) {
  json.Key(key).BeginObject();
  json.Key("pairs");
  PairMatrix(json, nItems, [&pair](size_t k, size_t l) { return pair[k][l]; });
  json.Key("items");
  ItemArray(json, item, nItems);
  json.Key("scale").Number(scale);
  json.End();
}

void Ratios(JsonWriter& json, const Results& r) {
  const ScaleCoefficients& h = r.coefficients;
  json.Key("ratio").BeginObject();
  json.Key("pairs");
  // Only the pair ratios are computed here, from the between and the within value of the same
  // pair; the item and scale ratios are taken ready-made from the results.
  PairMatrix(json, r.run.nItems, [&h](size_t k, size_t l) {
    return CoefficientRatio(h.between.pair[k][l], h.within.pair[k][l]);
  });
  json.Key("items");
  ItemArray(json, h.ratio, r.run.nItems);
  json.Key("scale").Number(r.scaleRatio);
  json.End();
}

const char* OrderOptionName(int32_t option) {
  // Every option other than 1 and 2 is reported as "typed".
  return option == 1 ? "input" : option == 2 ? "popularity" : "typed";
}

// One row for each group size in kReliabilityGroupSizes. The row stays, with a null alpha, where
// HasAlpha finds none; rhoRounding enters that test only, not the value of Alpha.
void Reliability(JsonWriter& json, double rho, double rhoRounding) {
  json.Key("reliability").BeginArray();
  for (const int n : kReliabilityGroupSizes) {
    json.BeginObject().Key("subjects").Integer(n).Key("alpha");
    if (HasAlpha(n, rho, rhoRounding)) {
      json.Number(Alpha(n, rho));
    } else {
      json.Null();
    }
    json.End();
  }
  json.End();
}

void Scores(JsonWriter& json, const Results& r) {
  const AnalysisState& st = r.run;
  json.Key("scores").BeginArray();
  for (size_t i = 1; i <= static_cast<size_t>(st.nObjects); ++i) {
    const ObjectScore& s = r.scores[i];
    json.BeginObject();
    // The code's JSON type depends on the run: a number when no text codes are held, else a
    // string, which keeps such codes as written.
    if (st.objectCode.empty()) {
      json.Key("code").Integer(st.objectId[i]);
    } else {
      json.Key("code").String(st.objectCode[i]);
    }
    json.Key("subjects").Integer(st.nSubjects[i]);
    // This key is left out altogether, not set to null, when the run does not handle missing
    // answers; AddResults does the same with the total.
    if (HandlesMissing(st)) json.Key("subjects_left_out").Integer(st.nLeftOut[i]);
    json.Key("raw_score").Number(st.rawScore[i]);
    json.Key("raw_variance");
    // A variance within an object needs at least two subjects, so an object with one gets null.
    if (st.nSubjects[i] > 1) {
      json.Number(st.rawVar[i]);
    } else {
      json.Null();
    }
    json.Key("standard_error").Number(s.se);
    json.Key("lambda").Number(s.lambda);
    json.Key("eb_score").Number(s.eb);
    json.Key("eb_standard_error").Number(s.ebse);
    json.End();
  }
  json.End();
}

// The used items' positions in the data file (a table's among its item
// columns), and a table's names of them.
void ItemsUsed(JsonWriter& json, const AnalysisState& st) {
  json.Key("items_used").BeginArray();
  if (ReadsTable(st)) {
    // The item columns leave out the object column and a first column of row names.
    const int32_t first = HasRowNames(st) ? 1 : 0;
    for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
      // c counts the file's columns from 0, the result counts item columns from 1. With row names
      // in column 0 and the object code in column 1, column 3 gives 3 - 1 + 0 = 2. Without row
      // names and with the object code in column 1, column 0 lies before it and gives 0 - 0 + 1 =
      // 1.
      const int32_t c = st.setUp.itemColumn[k];
      json.Integer(c - first + (c < st.setUp.objectColumn ? 1 : 0));
    }
  } else {
    // For a plain file the numbers come out in ascending file order, as the loop picks the marked
    // items.
    for (int32_t p = 1; p <= st.nItemsInFile; ++p) {
      if (st.setUp.useItem[static_cast<size_t>(p)]) json.Integer(p);
    }
  }
  json.End();
  json.Key("item_names");
  if (!ReadsTable(st)) {
    json.Null();
    return;
  }
  json.BeginArray();
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k)
    json.String(st.setUp.columnNames[static_cast<size_t>(st.setUp.itemColumn[k])]);
  json.End();
}

}  // namespace

namespace {

// A polytomous run's steps: the score of category 0, the steps per item, the
// popularity of every step [item][step], and the step order, hardest first.
void Steps(JsonWriter& json, const AnalysisState& st) {
  // Writes members, not a value, so it has to be called inside an open object with no key waiting
  // for its value.
  const StepAnalysis& sa = st.steps;
  json.Key("lowest_score").Integer(sa.lowest);
  json.Key("steps").Integer(sa.m);
  json.Key("step_popularities").BeginArray();
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    json.BeginArray();
    for (size_t a = 1; a <= static_cast<size_t>(sa.m); ++a) json.Number(sa.popularity[k][a]);
    json.End();
  }
  json.End();
  json.Key("step_order").BeginArray();
  // Each step becomes a pair, such as [2, 1] for step 1 of item 2.
  for (const auto& [item, step] : sa.order) json.BeginArray().Integer(item).Integer(step).End();
  json.End();
}

}  // namespace

// The caller begins and ends the enclosing object, so further members such as the standard errors
// can follow in it. Keys that do not apply to a polytomous run, the cut-offs and the item
// probabilities, stay present as null.
void AddResults(JsonWriter& json, const Results& r, const ResultsNames& names) {
  const AnalysisState& st = r.run;
  const ScaleCoefficients& h = r.coefficients;
  const int32_t K = st.nItems;
  json.Key("program").String("nescal");
  json.Key("version").String(NESCAL_VERSION);
  json.Key("data_file").String(names.dataFile);
  json.Key("report_file").String(names.reportFile);
  json.Key("items_in_file").Integer(st.nItemsInFile);
  ItemsUsed(json, st);
  json.Key("analysis").String(st.setUp.polytomous ? "polytomous" : "dichotomous");
  json.Key("weighting").String(st.setUp.weighting == Weighting::kSubjects ? "subjects" : "objects");
  json.Key("cut_offs");
  if (st.setUp.polytomous) {
    json.Null();
  } else {
    ItemArray(json, st.setUp.cutOff, K);
  }
  json.Key("scale_order_option").String(OrderOptionName(st.setUp.orderOption));
  json.Key("objects").Integer(st.nObjects);
  json.Key("objects_with_more_than_one_subject").Integer(st.nMultiObjects);
  json.Key("subjects").Integer(st.nSubjectsTotal);
  if (HandlesMissing(st)) json.Key("subjects_left_out").Integer(st.nSubjectsLeftOut);
  json.Key("item_probabilities");
  if (st.setUp.polytomous) {
    // The null has to come before Steps: it completes "item_probabilities", and Steps then starts
    // with a key of its own.
    json.Null();
    Steps(json, st);
  } else {
    ItemArray(json, st.pItem, K);
  }
  json.Key("scale_order");
  ItemArray(json, r.order.order, K);
  json.Key("scale_rank");
  ItemArray(json, r.order.rank, K);
  CoefficientMembers(json, "within", K, h.within.pair, h.within.item, h.within.scale);
  CoefficientMembers(json, "between", K, h.between.pair, h.between.item, h.between.scale);
  Ratios(json, r);
  const PooledEstimates& pooled = r.pooled;
  json.Key("mean_raw_score").Number(pooled.meanRawScore);
  json.Key("nu").Number(pooled.nuHarmonic);
  json.Key("sigma0_squared").Number(pooled.sigma0Sq);
  json.Key("rho").Number(pooled.rho);
  json.Key("c").Number(pooled.cParam);
  Reliability(json, pooled.rho, r.rhoRounding);
  Scores(json, r);
}

namespace {

// One estimate: its keys always, null where a value does not exist.
void EstimateEntry(JsonWriter& json, const Estimate& e, bool tests) {
  // The figure is looked at only where it exists, so a leftover number in a missing estimate
  // cannot reach the output.
  const auto value = [&json](bool exists, double x) {
    if (exists) {
      json.Number(x);
    } else {
      json.Null();
    }
  };
  json.BeginObject();
  json.Key("se");
  value(e.exists, e.se);
  json.Key("lower");
  value(e.exists, e.lower);
  json.Key("upper");
  value(e.exists, e.upper);
  json.Key("z");
  // z and p need both a table that carries tests and an estimate that was tested; otherwise they
  // are null even where the interval is given.
  value(tests && e.tested, e.z);
  json.Key("p");
  value(tests && e.tested, e.p);
  json.End();
}

// Fills a whole K x K matrix. In a dichotomous run only the entry whose row item has the lower
// rank is given: with rank 2 for item 1 and rank 1 for item 2, [2][1] holds the estimate and
// [1][2] is null.
void ErrorEntries(JsonWriter& json, const char* key, const Results& r, const ErrorTable& table,
                  bool tests) {
  const AnalysisState& st = r.run;
  const auto n = static_cast<size_t>(st.nItems);
  json.Key(key).BeginObject();
  json.Key("pairs").BeginArray();
  for (size_t k = 1; k <= n; ++k) {
    json.BeginArray();
    for (size_t l = 1; l <= n; ++l) {
      // A polytomous run's pairs have no orientation: both entries are given.
      if (r.order.rank[k] < r.order.rank[l] || (st.setUp.polytomous && k != l)) {
        EstimateEntry(json, table.pair[k][l], tests);
      } else {
        json.Null();
      }
    }
    json.End();
  }
  json.End();
  json.Key("items").BeginArray();
  for (size_t k = 1; k <= n; ++k) EstimateEntry(json, table.item[k], tests);
  json.End();
  json.Key("scale");
  EstimateEntry(json, table.scale, tests);
  json.End();
}

}  // namespace

void AddStandardErrors(JsonWriter& json, const Results& r) {
  // The errors must have been computed before this call, as they are dereferenced without a test.
  const StandardErrors& se = *r.errors;
  json.Key("standard_errors").BeginObject();
  json.Key("method").String("linearisation over objects as independent units (delta method)");
  json.Key("level").Number(se.settings.level);
  json.Key("interval_type")
      .String(se.settings.type == IntervalType::kWald ? "wald" : "range-preserving");
  json.Key("lower_bound").Number(se.settings.lowerBound);
  ErrorEntries(json, "within", r, se.within, true);
  ErrorEntries(json, "between", r, se.between, true);
  // Ratios are passed without tests, so their z and p are null throughout.
  ErrorEntries(json, "ratio", r, se.ratio, false);
  json.End();
}

namespace {

// The list keeps its own order, and an empty one gives [].
void Items(JsonWriter& json, const std::vector<int32_t>& items) {
  json.BeginArray();
  for (const int32_t k : items) json.Integer(k);
  json.End();
}

// A coefficient with its standard error and interval, null where they do not exist.
void ValueEntry(JsonWriter& json, const char* key, const Estimate& e) {
  json.Key(key).BeginObject();
  // The value is written whether or not the estimate exists; the exists flag governs only the
  // standard error and the bounds below.
  json.Key("value").Number(e.value);
  for (const auto& [name, x] : {std::pair{"se", e.se}, {"lower", e.lower}, {"upper", e.upper}}) {
    json.Key(name);
    if (e.exists) {
      json.Number(x);
    } else {
      json.Null();
    }
  }
  json.End();
}

}  // namespace

void AddWarnings(JsonWriter& json, const std::vector<Warning>& warnings) {
  json.Key("warnings").BeginArray();
  // The objects are elements of an array, so each warning takes one line.
  for (const Warning& w : warnings) {
    json.BeginObject().Key("item").Integer(w.item).Key("kind").String(w.kind);
    json.Key("text").String(w.text).End();
  }
  json.End();
}

void AddSelection(JsonWriter& json, const Selection* sel) {
  // The key is written before the test for null, so the member is there in both cases.
  json.Key("selection");
  if (sel == nullptr) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("lower_bound").Number(sel->settings.lowerBound);
  json.Key("alpha").Number(sel->settings.alpha);
  json.Key("scales").BeginArray();
  for (const SelectedScale& scale : sel->scales) {
    json.BeginObject();
    json.Key("items");
    Items(json, scale.items);
    ValueEntry(json, "within", scale.estimates.within);
    ValueEntry(json, "between", scale.estimates.between);
    ValueEntry(json, "ratio", scale.estimates.ratio);
    json.End();
  }
  json.End();
  json.Key("unscalable");
  Items(json, sel->unscalable);
  json.Key("unscalable_reasons").BeginArray();
  for (const Unscalable why : sel->why) {
    // The enumerator's value is the index, so these texts must keep the order of Unscalable, and a
    // new enumerator needs its text at the matching place.
    static const char* const kReasons[] = {"no_other_item", "below_bound", "not_significant",
                                           "answered_alike"};
    json.String(kReasons[static_cast<size_t>(why)]);
  }
  json.End();
  json.Key("assignment");
  Items(json, sel->assignment);
  json.End();
}
