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

// The state of an analysis after reading and ordering, the pooled estimates
// the reading handed on and the scale order and coefficients of the
// ordering.
struct AnalysedRun {
  std::unique_ptr<AnalysisState> st;
  PooledEstimates pooled;
  ScaleCoefficients h;
  ScaleOrder order;
  AnalysisState& operator*() const { return *st; }
  AnalysisState* operator->() const { return st.get(); }
};

// An analysis state whose report goes to a temporary file.
class ReportedState {
 public:
  ReportedState() {
    char name[] = "/tmp/nescal-unit-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    st_ = std::make_unique<AnalysisState>();
    report_.Create(path_);
  }
  ~ReportedState() {
    report_.Discard();
    std::remove(path_.c_str());
  }
  AnalysisState& operator*() { return *st_; }
  AnalysisState* operator->() { return st_.get(); }
  // The report, open until Report() closes it, and the data file.
  OutputFile& report() { return report_; }
  InputFile& data() { return data_; }
  // Closes the report and returns what was written to it.
  std::string Report() {
    report_.Commit();
    return ReadFile(path_);
  }
  // Reads `data` as the data file d.txt with the set-up answers already in
  // the state, orders the items, closes the report, and hands the state, the
  // pooled estimates, the scale order and the coefficients on.
  AnalysedRun Analysed(const std::string& data) {
    data_.OpenText(data, "d.txt");
    ScriptedConsole console("");
    const PooledEstimates pooled = ReadData(*st_, data_);
    ItemOrdering ordering = OrderItems(*st_);
    Report();
    AnalysedRun out{std::make_unique<AnalysisState>(), pooled, std::move(ordering.coefficients),
                    std::move(ordering.scale)};
    *out.st = std::move(*st_);
    return out;
  }

 private:
  std::string path_;
  std::unique_ptr<AnalysisState> st_;
  OutputFile report_;
  InputFile data_;
};

// Reads the header of the open table and takes its first column as the
// object codes and every other column as an item.
inline void ReadHeaderAllItems(AnalysisState& st, InputFile& file) {
  TableHeader header = ReadHeader(st, file);
  st.setUp.columnNames = std::move(header.columnNames);
  st.setUp.firstDataLine = header.firstDataLine;
  st.setUp.objectColumn = 0;
  st.nItemsInFile = static_cast<int32_t>(st.setUp.columnNames.size()) - 1;
  st.nItems = st.nItemsInFile;
  for (int32_t k = 1; k <= st.nItems; ++k) st.setUp.itemColumn[static_cast<size_t>(k)] = k;
}

// The autonomy data of the tests: 14 teachers, 259 pupils, 7 items scored 1 to 5.
inline std::string Autonomy() { return ReadFile(NESCAL_SOURCE_DIR "/tests/data/autonomy.txt"); }
