// What one run's stages share: the set-up answers (SetUpAnswers, held by the
// driver and read through a const reference), the data reader's result
// (ReadResult) and the steps of polytomous items, which the reader counts
// and the ordering of the items orders and weighs; the pooled estimates are
// handed on by the reading of the data, the scale order and the scalability
// coefficients by the ordering of the items.
// Tables are indexed from 1; entry 0 is unused.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "state/files.h"
#include "state/limits.h"
#include "state/responses.h"
#include "state/step_store.h"
#include "state/weighting.h"

// A per-object table [1..nObjects]. It starts with room for imax objects and
// grows when a run without table limits reads more.
template <typename T>
using ObjectTable = std::vector<T>;
inline constexpr size_t kObjectRows = imax + 1;  // rows of a new table: entry 0 and 1..imax

// What every object adds to the pooled error weights of a pair of items in a
// polytomous run, as sums over its subjects: the Guttman errors of its
// subjects, those of its ordered pairs of two different subjects, and the sum
// over the answers of the expected errors' derivatives times its counts of
// subjects giving them (see the standard errors).
struct PairShare {
  double within = 0, between = 0, expected = 0;
};

// What the shares of the pair k < l need besides an object's counts, from
// the pair's Guttman weights w: D(a, 0) = w(a, 0) - w(a - 1, 0) and
// D(0, b), the weights of passing a step of one item alone; the expected
// weight E; and its derivatives by each item's answer proportions,
// differenced over the answers (entry 0 the derivative at answer 0).
struct PairTerms {
  size_t k = 0, l = 0;
  double E = 0;
  // alongK, alongL [a], a = 1..m, and dK, dL [a], a = 0..m, side by side.
  std::vector<double> v;

  PairTerms(size_t first, size_t second, size_t m)
      : k(first), l(second), v(4 * (m + 1)), side_(m + 1) {}
  double* alongK() { return v.data(); }
  double* alongL() { return v.data() + side_; }
  double* dK() { return v.data() + 2 * side_; }
  double* dL() { return v.data() + 3 * side_; }
  const double* alongK() const { return v.data(); }
  const double* alongL() const { return v.data() + side_; }
  const double* dK() const { return v.data() + 2 * side_; }
  const double* dL() const { return v.data() + 3 * side_; }

 private:
  size_t side_;
};

// Per item k the popularities of its steps a = 1..m: [k][a].
using StepPopularity = ItemTable<std::array<double, kMaxSteps + 1>>;

// The item steps of a polytomous run: "score >= lowest + a", a = 1..m.
// What the reading of the data finds of them:
struct StepReading {
  int32_t lowest = 0;          // the lowest score on any used item: category 0
  int32_t highest = 0;         // the highest
  int32_t m = 0;               // steps per item: highest - lowest
  SubjectResponses responses;  // every subject's responses, until the cross products are formed
  // Popularity of step a of item k: the pooled proportion passing it.
  StepPopularity popularity{};  // [k][a], a = 1..m
};
// What the ordering of the items adds to them (AnalyseSteps):
struct StepOrdering {
  std::vector<std::array<int32_t, 2>> order;  // every step, hardest first: {item, step}
  // The Guttman weight of the answers x on k and y on l of the pair k < l:
  // weights[PairIndex(k, l) * (m + 1)^2 + x * (m + 1) + y].
  std::vector<double> weights;
  // Pooled error weights within and between subjects, and the expected ones,
  // of the pair k, l at [k][l] and [l][k].
  ItemMatrix<double> errWithin{}, errBetween{}, expected{};
  std::vector<PairTerms> pairs;  // [PairIndex(k, l)]
};
struct StepAnalysis : StepReading, StepOrdering {};

// The form of the data file: the program's own lines (plain), or a table with
// a header line whose fields are separated by commas or another character
// (csv) or by tabs (tsv).
enum class DataFormat { kPlain, kCsv, kTsv };

// What the data reader hands on for the report and the warnings, each
// figure once it is known, so that a run that stops while reading still
// reports what was found before.
struct ReadNotes {
  std::optional<int32_t> itemsInFile;   // responses on the first data line
  std::optional<int32_t> itemsInScale;  // items in the scale
  // Where the run looks for missing answers: the subjects left out, and of
  // them those left out for a table's object code of blanks only.
  std::optional<int32_t> leftOut;
  int32_t leftOutWithoutCode = 0;
  // The object codes of a plain file as the console lists them: from the
  // listing's heading on (listing), each object's code as the object begins
  // (where listObjectCodes asks for them); once every object is read
  // (allRead), the codes whose lines are not consecutive, each with the
  // number of objects it began.
  bool listing = false;
  std::vector<int32_t> listedCodes;
  bool allRead = false;
  std::vector<std::pair<int32_t, int32_t>> repeatedCodes;
  bool operator==(const ReadNotes&) const = default;
};

// How far the set-up has come: what is answered, for the report to write the
// lines of those answers, also when the dialogue stops before its end. A
// command-line set-up answers everything at once.
struct SetUpProgress {
  bool dataFile = false;     // the data file is open
  int32_t itemRows = -1;     // items whose use is answered; -1 before the selection's heading
  bool items = false;        // the items are chosen
  int32_t cutOffs = -1;      // items whose cut-off point is given; -1 before the heading
  bool orderOption = false;  // the scale order option is chosen
  bool typedOrder = false;   // the typed scale order is read and found sound
};

inline constexpr const char* kDefaultReportName = "NESCAL.OUT";
inline constexpr const char* kDefaultDataName = "NESCAL.IN";

// The run's files with their names, owned by the driver and lent to the
// stages that open, read or write them.
struct RunFiles {
  std::string reportFileName;  // report name as typed, or NESCAL.OUT
  OutputFile report;           // open from OpenReport to the end of the run
  std::string dataFileName;    // data file name as typed, or NESCAL.IN
  InputFile dataFile;          // open from the set-up until ReadData has read it
};

// The running sums of the objects' raw score moments while reading: the
// objects' raw scores m and their squares, and over the objects with more than
// one subject their variances v and the denominator of c, m (1 - m) + v / n,
// n the object's subjects; the sum of 1 / n over every object.
struct ScoreSums {
  double score = 0, squares = 0;
  double variance = 0, pq = 0;
  double inverseSubjects = 0;
};

// The pooled estimates of the objects' raw scores, as the reading of the data
// hands them on once every object is read.
struct PooledEstimates {
  double meanRawScore = 0;  // mean raw object score
  double varRawScore = 0;   // sample variance of the object raw scores
  double meanRawVar = 0;    // mean within-object variance over objects with more than one subject
  double nuHarmonic = 0;    // harmonic mean of the numbers of subjects per object
  double sigma0Sq = 0;      // raw score variance of a single subject
  double rho = 0;           // within-object between-subject correlation
  double cParam = 0;        // conditional variance parameter c
};

// The set-up answers: what the dialogue or the command-line options decided
// about the run, written by the set-up alone (src/setup, or the options in
// src/driver) and read by every later stage.
struct SetUpAnswers {
  // Data file format; the dialogue reads plain files only.
  DataFormat dataFormat = DataFormat::kPlain;
  char separator = ',';                  // between the fields of a table's line
  std::vector<std::string> columnNames;  // a table's header, in file order
  int32_t objectColumn = 0;              // the column of the object codes, from 0
  int64_t firstDataLine = 2;             // the line after a table's header
  ItemTable<int32_t> itemColumn{};       // a table's column of used item k, from 0
  std::vector<int32_t> missingCodes;     // responses that mark a missing answer

  // Set-up answers.
  bool limitTables = true;         // the dialogue's limits imax and jmax are in force; a
                                   // command-line run lifts them
  bool listObjectCodes = true;     // the console lists the objects' codes: the dialogue's does
  bool useAllItems = false;        // all items of the data file are used
  ItemTable<bool> useItem{};       // by position on a data line: the response is used
  bool itemCountGiven = false;     // the user typed the number of items of the data file
  int32_t nItemsGiven = 0;         // that typed number
  bool sameCutOff = false;         // one cut-off point serves all items
  ItemTable<int32_t> cutOff{};     // by input number: a response above it scores 1
  int32_t orderOption = 0;         // 1 input order, 2 popularity order, 3 typed order
  ItemTable<int32_t> typedRank{};  // the typed order: the scale position of item k
  SetUpProgress answered;          // how far the set-up has come
  bool polytomous = false;         // the items' steps are analysed, not a dichotomy
  Weighting weighting = Weighting::kObjects;
};

// What the reading of the data finds (ReadData), for every later stage to
// read: the counts, the readers' notes, the per-object tables and store, and
// the pooled item statistics.
struct ReadResult {
  // Counts.
  int32_t nItemsInFile = 0;      // responses on the first data line
  int32_t nItems = 0;            // items in the scale; the set-up counts those it chose
  int32_t nObjects = 0;          // objects read
  int32_t nMultiObjects = 0;     // objects with more than one subject
  int32_t nSubjectsTotal = 0;    // subjects (data lines) read and kept
  int32_t nSubjectsLeftOut = 0;  // subjects left out for a missing answer on a used item
  int64_t nSubjectPairs = 0;     // ordered pairs of two subjects of one object
  // The lowest and highest score of a kept subject: equal when every subject
  // has the same score, and every variance of the scores is then 0 exactly.
  int32_t lowestScore = INT32_MAX, highestScore = INT32_MIN;
  ReadNotes readNotes;  // the reader's notes for the report, for the driver to write

  // Per-object tables.
  // objectId: identification code of object i; nSubjects: its subjects;
  // rawScore: the mean fractional score of its subjects; rawVar: the variance
  // of those scores, kNoRawVar for one subject.
  ObjectTable<int32_t> objectId = ObjectTable<int32_t>(kObjectRows);
  ObjectTable<int32_t> nSubjects = ObjectTable<int32_t>(kObjectRows);
  ObjectTable<double> rawScore = ObjectTable<double>(kObjectRows);
  ObjectTable<double> rawVar = ObjectTable<double>(kObjectRows);
  ObjectTable<int32_t> nLeftOut = ObjectTable<int32_t>(kObjectRows);  // subjects left out
  // The codes of a table's objects as text, in the order of their first line;
  // empty when the codes are integers (objectId).
  ObjectTable<std::string> objectCode;

  // Work matrices of the per-object accumulation: of the last object added
  // to the running sums directly.
  ItemMatrix<int32_t> errCountWithin{};   // subjects positive on k, negative on l
  ItemMatrix<int64_t> errCountBetween{};  // ordered pairs of two subjects: first positive on k,
                                          // second negative on l
  StepStore objectCounts;                 // every object's step counts, in file order

  // Item statistics: running sums while reading, averages over objects after it.
  ItemTable<double> pItem{};        // probability of a positive response on item k
  ItemMatrix<double> errWithin{};   // within-subject proportion positive on k, negative on l
  ItemMatrix<double> errBetween{};  // between-subject proportion of that pattern, over the
                                    // objects with more than one subject

  ScoreSums scoreSums;  // the raw score moments' running sums while reading
};

struct AnalysisState : ReadResult {
  // A state whose stages read the set-up answers `answers`, held by the
  // caller for as long as the state.
  explicit AnalysisState(const SetUpAnswers& answers) : setUp(answers) {}
  AnalysisState(const AnalysisState&) = delete;
  AnalysisState& operator=(const AnalysisState&) = delete;

  const SetUpAnswers& setUp;  // written by the set-up alone, read by the stages after it

  // A polytomous run's steps: their counts from the reading, their order,
  // pair weights and shares from the ordering of the items.
  StepAnalysis steps;
};

// The items the run's item tables have room for: the dialogue's kmax, or as
// many as a command-line run's data file holds where that is more.
inline int32_t ItemRoom(const AnalysisState& st) {
  return static_cast<int32_t>(st.setUp.useItem.size()) - 1;
}

// Makes room in the run's item tables, those of the set-up answers `a` and
// of `st`, for `items` items (kmax at least), keeping their entries. The
// table of used positions, one entry per item of the data file, keeps the
// room it has: a subset of the file's items needs it all.
inline void MakeItemRoom(SetUpAnswers& a, AnalysisState& st, int32_t items) {
  for (auto* t : {&a.itemColumn, &a.cutOff, &a.typedRank}) t->Resize(items);
  a.useItem.Resize(std::max(items, static_cast<int32_t>(a.useItem.size()) - 1));
  st.errCountWithin.Resize(items);
  st.errCountBetween.Resize(items);
  st.pItem.Resize(items);
  for (auto* m : {&st.errWithin, &st.errBetween, &st.steps.errWithin, &st.steps.errBetween,
                  &st.steps.expected})
    m->Resize(items);
  st.steps.popularity.Resize(items);
}

// The divisors of the run's pooled sums.
inline PoolDivisors DivisorsOf(const AnalysisState& st) {
  return DivisorsOf(st.setUp.weighting, st.nObjects, st.nMultiObjects, st.nSubjectsTotal,
                    st.nSubjectPairs);
}

inline constexpr double kNoRawVar = -9.999;  // rawVar of an object with one subject

// Whether the run reads a table with a header rather than plain lines.
inline bool ReadsTable(const AnalysisState& st) {
  return st.setUp.dataFormat != DataFormat::kPlain;
}

// Whether the run looks for missing answers: a table's empty fields, NA and
// ".", and the codes of missingCodes in any format.
inline bool HandlesMissing(const AnalysisState& st) {
  return ReadsTable(st) || !st.setUp.missingCodes.empty();
}
