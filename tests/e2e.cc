// Runs the built program scripted, in a fresh temporary folder.
#include "e2e.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "nescal-test-XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself, so path_ is taken only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code reports failure without throwing, which would end the test
  // program from a destructor.
  fs::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& contents) const {
  // The temporary stream closes at the end of the statement, so the contents are in the file
  // before a program run reads it.
  std::ofstream(File(name), std::ios::binary) << contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(File(name)); }

bool TempDir::Exists(const std::string& name) const { return fs::exists(File(name)); }

std::string TempDir::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
  // Directory order is unspecified, so sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& n : names) text += n + "\n";
  return text;
}

RunResult RunNescal(const TempDir& dir, const std::string& answers, const std::string& args) {
  dir.Write(".answers", answers);
  // args is unquoted, so the shell splits it into separate arguments.
  const std::string command = "cd '" + dir.path() + "' && '" NESCAL_BINARY "' " + args +
                              " < .answers > .stdout 2> .stderr; echo $? > .status";
  RunResult result;
  // The shell's own status is that of the final echo, not the program's, so a program that fails
  // still gets its status read below. If the shell fails, status stays -1.
  if (std::system(command.c_str()) != 0) return result;
  result.status = std::stoi(dir.Read(".status"));
  result.out = dir.Read(".stdout");
  result.err = dir.Read(".stderr");
  // Removing the helper files leaves Listing only what the test and the program wrote.
  for (const char* name : {".answers", ".stdout", ".stderr", ".status"}) fs::remove(dir.File(name));
  return result;
}

std::string WithoutClock(const std::string& report) {
  std::istringstream in(report);
  std::string line;
  std::string kept;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 18 || number == 19) continue;
    // Each kept line gets a line end, so a missing one at the end of a report makes no difference.
    kept += line + "\n";
  }
  return kept;
}
