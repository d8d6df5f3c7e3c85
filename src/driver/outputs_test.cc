// Publishing the outputs of a command-line run: the console names the report
// only once every file is in place, and a run whose last line fails changes
// no file.
#include "driver/outputs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "e2e.h"
#include "state/run_end.h"

namespace {

struct Published {
  TempDir dir;
  RunFiles files;
  CommandLine cl;
  RunOutputs out;

  // The report and the JSON file written over earlier files, and a console
  // that holds `room` bytes.
  explicit Published(size_t room) : console_(room + 1, '\0') {
    dir.Write("r.out", "earlier report");
    dir.Write("r.json", "earlier json");
    cl.reportFileName = dir.File("r.out");
    files.report.Create(cl.reportFileName);
    files.report.Write("new report");
    out.json.Create(dir.File("r.json"));
    out.json.Write("new json");
    file_ = fmemopen(console_.data(), room, "w");
    std::setvbuf(file_, nullptr, _IONBF, 0);
    out.console = TextOut(file_, "standard output");
  }
  ~Published() {
    out.console = TextOut();
    std::fclose(file_);
  }
  std::string Console() const { return console_.c_str(); }

 private:
  std::string console_;
  FILE* file_;
};

TEST(PublishOutputs, NamesTheReportOnceEveryFileIsInPlace) {
  Published p(4096);
  PublishOutputs(p.files.report, p.cl, p.out);
  EXPECT_EQ("\nOutput is on file " + p.cl.reportFileName + " .\n", p.Console());
  EXPECT_EQ("new report", p.dir.Read("r.out"));
  EXPECT_EQ("new json", p.dir.Read("r.json"));
  EXPECT_EQ("r.json\nr.out\n", p.dir.Listing());
}

TEST(PublishOutputs, AFailedLastLinePutsBackTheEarlierFiles) {
  Published p(8);  // too small for the line that names the report
  EXPECT_THROW(PublishOutputs(p.files.report, p.cl, p.out), RunError);
  EXPECT_EQ("earlier report", p.dir.Read("r.out"));
  EXPECT_EQ("earlier json", p.dir.Read("r.json"));
  EXPECT_EQ("r.json\nr.out\n", p.dir.Listing());
}

}  // namespace
