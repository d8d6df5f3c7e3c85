// Everything one run knows: the set-up answers, the open files, the counts and
// per-object tables of the data reader, the pooled estimates, the scale order
// and the scalability coefficients. Tables are indexed from 1; entry 0 is unused.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "state/files.h"
#include "state/limits.h"

template <typename T>
using ItemTable = std::array<T, kmax + 1>;  // [1..kmax]
template <typename T>
using ItemMatrix = std::array<std::array<T, kmax + 1>, kmax + 1>;  // [1..kmax, 1..kmax]
template <typename T>
using ObjectTable = std::array<T, imax + 1>;  // [1..imax]

inline constexpr const char* kDefaultReportName = "NESCAL.OUT";
inline constexpr const char* kDefaultDataName = "NESCAL.IN";

struct AnalysisState {
  // Files and names.
  std::string reportFileName;  // report name as typed, or NESCAL.OUT
  ReportFile report;           // open from OpenReport to the end of the run
  std::string dataFileName;    // data file name as typed, or NESCAL.IN
  InputFile dataFile;          // open from the set-up dialogue until ReadData has read it

  // Set-up answers.
  bool useAllItems = false;     // all items of the data file are used
  ItemTable<bool> useItem{};    // by position on a data line: the response is used
  bool itemCountGiven = false;  // the user typed the number of items of the data file
  int32_t nItemsGiven = 0;      // that typed number
  bool sameCutOff = false;      // one cut-off point serves all items
  ItemTable<int32_t> cutOff{};  // by input number: a response above it scores 1
  int32_t orderOption = 0;      // 1 input order, 2 popularity order, 3 typed order

  // Counts.
  int32_t nItemsInFile = 0;    // responses on the first data line
  int32_t nItems = 0;          // items in the scale
  int32_t nObjects = 0;        // objects read
  int32_t nMultiObjects = 0;   // objects with more than one subject
  int32_t nSubjectsTotal = 0;  // subjects (data lines) read

  // Per-object tables.
  ObjectTable<int32_t> objectId{};   // identification code of object i
  ObjectTable<int32_t> nSubjects{};  // subjects of object i
  ObjectTable<double> rawScore{};    // mean fractional subject score of object i
  ObjectTable<double> rawVar{};      // variance of those scores; kNoRawVar for one subject

  // Work matrices of the per-object accumulation.
  ItemMatrix<int32_t> errCountWithin{};   // subjects positive on k, negative on l
  ItemMatrix<int32_t> errCountBetween{};  // ordered pairs of two subjects: first positive on k,
                                          // second negative on l

  // Item statistics: running sums while reading, averages over objects after it.
  ItemTable<double> pItem{};        // probability of a positive response on item k
  ItemMatrix<double> errWithin{};   // within-subject proportion positive on k, negative on l
  ItemMatrix<double> errBetween{};  // between-subject proportion of that pattern

  // Pooled estimates: running sums while reading, estimates after it.
  double meanRawScore = 0;  // mean raw object score
  double varRawScore = 0;   // sample variance of the object raw scores
  double meanRawVar = 0;    // mean within-object variance over objects with more than one subject
  double sumPQ = 0;         // denominator sum of cParam
  double nuHarmonic = 0;    // harmonic mean of the numbers of subjects per object
  double sigma0Sq = 0;      // raw score variance of a single subject
  double rho = 0;           // within-object between-subject correlation
  double cParam = 0;        // conditional variance parameter c

  // Scale order in force.
  ItemTable<int32_t> scaleOrder{};  // input number of the item at scale position s
  ItemTable<int32_t> scaleRank{};   // scale position of item k

  // Scalability coefficients, by input number.
  ItemMatrix<double> hWithinPair{};
  ItemMatrix<double> hBetweenPair{};
  ItemTable<double> hWithinItem{};
  ItemTable<double> hBetweenItem{};
  ItemTable<double> hRatioItem{};  // between over within, per item
  double hWithinScale = 0;
  double hBetweenScale = 0;
};

inline constexpr double kNoRawVar = -9.999;  // rawVar of an object with one subject
