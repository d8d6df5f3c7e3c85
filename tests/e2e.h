// Runs the built program scripted, in a fresh temporary folder, for whole-run tests.
#pragma once

#include <string>

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output (the console)
  std::string err;  // standard error
};

// A temporary folder, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& contents) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Names of the entries of the folder, sorted, one per line.
  std::string Listing() const;

 private:
  std::string path_;
};

// The whole contents of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Runs the program in `dir` with `answers` as standard input and `args` after its name.
RunResult RunNescal(const TempDir& dir, const std::string& answers, const std::string& args = "");

// The report without its date and time lines (lines 18 and 19 of the header).
std::string WithoutClock(const std::string& report);
