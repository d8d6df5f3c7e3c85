// nescal_simulate: writes a simulated two-level data set to standard output.
//
//   nescal_simulate [--objects N] [--min-subjects A] [--max-subjects B]
//                   [--items K] [--categories C] [--seed S] [--tau T]
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simulation.h"

namespace {

constexpr const char* kUsage =
    "usage: nescal_simulate [--objects N] [--min-subjects A] [--max-subjects B]\n"
    "                       [--items K] [--categories C] [--seed S] [--tau T]\n"
    "Writes a data file of N objects (codes 1..N), each with A..B subjects, who\n"
    "answer K items on a 1..C scale; S seeds the generator, T is the standard\n"
    "deviation of the object levels (subject spread is 1).\n"
    "Defaults: N 60, A 5, B 40, K 8, C 5, S 1, T 1.5.\n";

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "nescal_simulate: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

long long ParseWhole(const char* option, const char* text, long long lo, long long hi) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < lo || value > hi) {
    Fail(std::string(option) + " needs a whole number from " + std::to_string(lo) + " to " +
         std::to_string(hi) + ", not \"" + text + "\"");
  }
  return value;
}

double ParseReal(const char* option, const char* text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(value >= 0.0) || value > 100.0) {
    Fail(std::string(option) + " needs a number from 0 to 100, not \"" + text + "\"");
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  SimulationOptions opt;
  constexpr long long kBig = 1000000;
  for (int a = 1; a < argc; ++a) {
    const std::string name = argv[a];
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a + 1 >= argc) Fail(name == "" ? "empty argument" : name + " needs a value");
    const char* value = argv[++a];
    const char* option = name.c_str();
    if (name == "--objects") {
      opt.objects = static_cast<int32_t>(ParseWhole(option, value, 1, kBig));
    } else if (name == "--min-subjects") {
      opt.minSubjects = static_cast<int32_t>(ParseWhole(option, value, 1, kBig));
    } else if (name == "--max-subjects") {
      opt.maxSubjects = static_cast<int32_t>(ParseWhole(option, value, 1, kBig));
    } else if (name == "--items") {
      opt.items = static_cast<int32_t>(ParseWhole(option, value, 1, 1000));
    } else if (name == "--categories") {
      opt.categories = static_cast<int32_t>(ParseWhole(option, value, 2, 1000));
    } else if (name == "--seed") {
      opt.seed = static_cast<uint64_t>(ParseWhole(option, value, 0, INT64_MAX));
    } else if (name == "--tau") {
      opt.tau = ParseReal(option, value);
    } else {
      Fail("unknown option " + name);
    }
  }
  if (opt.minSubjects > opt.maxSubjects) Fail("--min-subjects is above --max-subjects");

  std::string text;
  SimulateDataSet(opt, text);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "nescal_simulate: cannot write standard output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
