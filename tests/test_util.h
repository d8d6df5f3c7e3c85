// Helpers shared by the unit tests: a scripted console and a report in a temporary file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "console/console.h"
#include "data/read_data.h"
#include "data/read_table.h"
#include "e2e.h"
#include "scaling/order_items.h"
#include "state/state.h"

// A console reading `input` and collecting its output, as when scripted.
class ScriptedConsole {
 public:
  explicit ScriptedConsole(const std::string& input) : input_(input) {
    in_ = fmemopen(input_.data(), input_.size(), "r");
    out_ = open_memstream(&buffer_, &size_);
    console_ = std::make_unique<Console>(in_, out_, false, false);
  }
  ~ScriptedConsole() {
    std::fclose(in_);
    std::fclose(out_);
    std::free(buffer_);
  }
  Console& operator*() { return *console_; }
  std::string Output() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }

 private:
  std::string input_;
  FILE* in_;
  FILE* out_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<Console> console_;
};

// An analysis state that holds the set-up answers it reads, for a test to
// give them as the set-up would.
struct HeldAnswers {
  SetUpAnswers answers;
};
struct HeldState : HeldAnswers, AnalysisState {
  HeldState() : AnalysisState(answers) {}
};

// The state of an analysis after reading and ordering, the pooled estimates
// the reading handed on and the scale order and coefficients of the
// ordering.
struct AnalysedRun {
  std::unique_ptr<HeldState> st;  // with the set-up answers it reads
  PooledEstimates pooled;
  ScaleCoefficients h;
  ScaleOrder order;
  AnalysisState& operator*() const { return *st; }
  AnalysisState* operator->() const { return st.get(); }
};

// An analysis state, with the set-up answers it reads, whose report goes to
// a temporary file.
class ReportedState {
 public:
  ReportedState() {
    char name[] = "/tmp/nescal-unit-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    report_.Create(path_);
  }
  ~ReportedState() {
    report_.Discard();
    std::remove(path_.c_str());
  }
  AnalysisState& operator*() { return *st_; }
  AnalysisState* operator->() { return st_.get(); }
  // The set-up answers, for a test to give them as the set-up would.
  SetUpAnswers& answers() { return st_->answers; }
  HeldState& held() { return *st_; }
  // Hands the state with its answers on; it is then no longer this one's.
  std::unique_ptr<HeldState> Release() { return std::move(st_); }
  // The report, open until Report() closes it, and the data file.
  OutputFile& report() { return report_; }
  InputFile& data() { return data_; }
  // Closes the report and returns what was written to it.
  std::string Report() {
    report_.Commit();
    return ReadFile(path_);
  }
  // Reads `data` as the data file d.txt with the set-up answers already
  // given, orders the items, closes the report, and hands the state with its
  // answers, the pooled estimates, the scale order and the coefficients on;
  // the state is then no longer this one's.
  AnalysedRun Analysed(const std::string& data) {
    data_.OpenText(data, "d.txt");
    ScriptedConsole console("");
    const PooledEstimates pooled = ReadData(*st_, data_);
    ItemOrdering ordering = OrderItems(*st_);
    Report();
    return {std::move(st_), pooled, std::move(ordering.coefficients), std::move(ordering.scale)};
  }

 private:
  std::string path_;
  std::unique_ptr<HeldState> st_ = std::make_unique<HeldState>();
  OutputFile report_;
  InputFile data_;
};

// Reads the header of the open table and takes its first column as the
// object codes and every other column as an item, into the answers `a` that
// `st` reads.
inline void ReadHeaderAllItems(SetUpAnswers& a, AnalysisState& st, InputFile& file) {
  TableHeader header = ReadHeader(st, file);
  a.columnNames = std::move(header.columnNames);
  a.firstDataLine = header.firstDataLine;
  a.objectColumn = 0;
  st.nItemsInFile = static_cast<int32_t>(a.columnNames.size()) - 1;
  st.nItems = st.nItemsInFile;
  for (int32_t k = 1; k <= st.nItems; ++k) a.itemColumn[static_cast<size_t>(k)] = k;
}

// The autonomy data of the tests: 14 teachers, 259 pupils, 7 items scored 1 to 5.
inline std::string Autonomy() { return ReadFile(NESCAL_SOURCE_DIR "/tests/data/autonomy.txt"); }
