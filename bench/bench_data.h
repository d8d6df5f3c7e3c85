// The data file of the benchmarks: the largest data set the limits allow
// (imax objects of jmax subjects, kmax items), in a temporary file.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "simulation.h"
#include "state/limits.h"
#include "state/state.h"

inline SimulationOptions LargestDataSet() {
  SimulationOptions opt;
  opt.objects = imax;
  opt.minSubjects = opt.maxSubjects = jmax;
  opt.items = kmax;
  opt.categories = 5;
  opt.seed = 1;
  return opt;
}

// The set-up answers of the benchmarks' runs: every item, cut-off point 2,
// the popularity order.
inline void AnswerForBenchmarks(SetUpAnswers& a) {
  a.useAllItems = true;
  a.useItem.fill(true);
  a.sameCutOff = true;
  a.cutOff.fill(2);
  a.orderOption = 2;
}

// Writes `text` to a new temporary file; its name, or empty when that fails.
inline std::string WriteTemporaryFile(const std::string& text) {
  std::string name = (std::filesystem::temp_directory_path() / "nescal-bench-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) return "";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put <= 0) {
      close(fd);
      unlink(name.c_str());
      return "";
    }
    done += static_cast<size_t>(put);
  }
  close(fd);
  return name;
}
