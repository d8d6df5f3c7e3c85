// Whole command-line runs in a temporary folder on the names their outputs
// are given: symbolic links, names of open descriptors and FIFOs, earlier
// files of other modes and owners, closed standard descriptors, and a limit
// on the size of files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"

namespace {

// Three objects of two subjects, three items: a complete run.
const std::string kData = "1 1 0 1\n1 0 0 1\n2 1 1 1\n2 0 1 0\n3 1 1 0\n3 0 1 1\n";
// The same with a missing answer (9) on line 2: a note on standard error.
const std::string kMissingData = "1 1 0 1\n1 0 9 1\n2 1 1 1\n2 0 1 0\n3 1 1 0\n3 0 1 1\n";
const std::string kEarlier = "earlier\n";
// The first line of every report.
const std::string kHeaderStart = "                   ****************** \n";

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// Runs `script` with the shell in `dir`; "$N" in it is the program. The
// result holds the status of the script's last command.
int RunScript(const TempDir& dir, const std::string& script) {
  const std::string command =
      "cd '" + dir.path() + "' && N='" NESCAL_BINARY "' && " + script + "; echo $? > .status";
  if (std::system(command.c_str()) != 0) return -1;
  const int status = std::stoi(dir.Read(".status"));
  unlink(dir.File(".status").c_str());
  return status;
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// True when no hidden file of the program is left in `dir` or its folder `sub`.
bool NoHiddenFile(const TempDir& dir, const std::string& sub = "") {
  for (const auto& entry : std::filesystem::directory_iterator(dir.File(sub))) {
    if (entry.path().filename().string().rfind(".nescal-", 0) == 0) return false;
  }
  return true;
}

bool IsFifo(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A FIFO made under `path` and read to its end by a thread of the test while
// a run writes into it. No open waits for another process: the reading end
// is opened first (at once, as no writer is needed for that), then an end for
// writing held by the test, so the run's open finds a reader and the reader
// sees the end of the text only once the test lets go after the run.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    const int in = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return;
    hold_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (hold_ < 0 || fcntl(in, F_SETFL, 0) != 0) {
      close(in);
      return;
    }
    reader_.emplace([this, in] {
      char buffer[4096];
      for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text_.append(buffer, static_cast<size_t>(got));
      }
      close(in);
    });
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  ~FifoReader() { Text(); }

  bool Ready() const { return reader_.has_value(); }

  // Everything written into the FIFO, once every writer has closed it.
  const std::string& Text() {
    if (hold_ >= 0) close(hold_);
    hold_ = -1;
    if (reader_ && reader_->joinable()) reader_->join();
    return text_;
  }

 private:
  int hold_ = -1;
  std::string text_;
  std::optional<std::thread> reader_;
};

// An output name that is a link, or that names an open descriptor or a FIFO:
// the report goes to what it stands for, and the name stays what it was.
struct LinkCase {
  const char* name;
  const char* setUp;     // shell commands before the run
  const char* run;       // the run, "$N" the program
  const char* written;   // the file that must hold the report, or the FIFO the test reads
  const char* unlinked;  // a name that must still be a symbolic link, or null
  bool fifo = false;     // `written` is a FIFO made and read by the test
};

TEST(OutputFiles, NamesThatAreLinksAreWrittenThrough) {
  const std::string run = "\"$N\" --cut-off=0 -q d.in -o ";
  const std::vector<LinkCase> cases = {
      {"a relative link to a file in another folder",
       "mkdir shared && echo old > shared/report.txt && ln -s shared/report.txt r.lnk", "r.lnk",
       "shared/report.txt", "r.lnk"},
      {"a link whose target does not exist yet", "mkdir shared && ln -s shared/new.txt r.lnk",
       "r.lnk", "shared/new.txt", "r.lnk"},
      {"a chain of links, one of them absolute",
       "mkdir shared && echo old > shared/report.txt && ln -s \"$PWD/shared/report.txt\" b.lnk "
       "&& ln -s b.lnk a.lnk",
       "a.lnk", "shared/report.txt", "b.lnk"},
      {"a link to a link inside a folder",
       "mkdir shared && echo old > shared/report.txt && ln -s report.txt shared/r.lnk && "
       "ln -s shared/r.lnk a.lnk",
       "a.lnk", "shared/report.txt", "shared/r.lnk"},
      {"a link to this run's standard output", "ln -s /proc/self/fd/1 out.lnk",
       "out.lnk > captured.txt", "captured.txt", "out.lnk"},
      {"/proc/self/fd/1", "true", "/proc/self/fd/1 > captured.txt", "captured.txt", nullptr},
      {"/dev/fd/3", "true", "/dev/fd/3 3> captured.txt", "captured.txt", nullptr},
      {"a FIFO", "true", "fifo", "fifo", nullptr, true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("d.in", kData);
    ASSERT_EQ(RunScript(dir, c.setUp), 0);
    std::optional<FifoReader> reader;
    if (c.fifo) {
      reader.emplace(dir.File(c.written));
      ASSERT_TRUE(reader->Ready()) << std::strerror(errno);
    }
    EXPECT_EQ(RunScript(dir, run + c.run), 0);
    const std::string written = c.fifo ? reader->Text() : dir.Read(c.written);
    EXPECT_TRUE(StartsWith(written, kHeaderStart)) << written;
    if (c.unlinked != nullptr) {
      EXPECT_TRUE(IsLink(dir.File(c.unlinked)));
    }
    if (c.fifo) {
      EXPECT_TRUE(IsFifo(dir.File(c.written))) << dir.Listing();
    }
    EXPECT_TRUE(NoHiddenFile(dir)) << dir.Listing();
    if (dir.Exists("shared")) {
      EXPECT_TRUE(NoHiddenFile(dir, "shared"));
    }
  }
}

// A replaced file keeps its permission bits; a new one takes the umask's.
TEST(OutputFiles, ReplacedFileKeepsItsModeNewFileTakesTheUmask) {
  struct ModeCase {
    const char* name;
    const char* setUp;
    mode_t want;
  };
  const std::vector<ModeCase> cases = {
      {"a private earlier file", "echo x > r.out && chmod 600 r.out", 0600},
      {"an earlier file for its group", "echo x > r.out && chmod 640 r.out", 0640},
      {"a write-protected earlier file", "echo x > r.out && chmod 444 r.out", 0444},
      {"an executable earlier file", "echo x > r.out && chmod 751 r.out", 0751},
      {"a new file under umask 077", "umask 077", 0600},
      {"a new file under umask 022", "umask 022", 0644},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("d.in", kData);
    EXPECT_EQ(RunScript(dir, std::string(c.setUp) + " && \"$N\" --cut-off=0 -q -o r.out d.in"), 0);
    struct stat info {};
    ASSERT_EQ(stat(dir.File("r.out").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.want);
    EXPECT_TRUE(StartsWith(dir.Read("r.out"), kHeaderStart));
  }
}

// The new file is a new file under the name: another hard link of the
// earlier one keeps the earlier text; the owner and group stay where the run
// may set them (as root).
TEST(OutputFiles, ReplacedFileKeepsItsOwnerAndLeavesOtherLinks) {
  TempDir dir;
  dir.Write("d.in", kData);
  dir.Write("r.out", kEarlier);
  ASSERT_EQ(link(dir.File("r.out").c_str(), dir.File("h.out").c_str()), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.File("r.out").c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(RunScript(dir, "\"$N\" --cut-off=0 -q -o r.out d.in"), 0);
  EXPECT_TRUE(StartsWith(dir.Read("r.out"), kHeaderStart));
  EXPECT_EQ(dir.Read("h.out"), kEarlier);
  if (root) {
    struct stat info {};
    ASSERT_EQ(stat(dir.File("r.out").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
}

// A standard descriptor closed at the start is taken by no file of the run:
// output to it fails as on the closed descriptor, and the files stay apart.
TEST(OutputFiles, ClosedStandardDescriptorsMixNoOutputs) {
  struct DescriptorCase {
    const char* name;
    const std::string& data;
    const char* run;  // after the program and its options
    int status;
    bool reportNew;           // r.out holds a new report (else still the earlier text)
    const char* stderrStart;  // the start of standard error, or null when it is closed
  };
  const std::vector<DescriptorCase> cases = {
      {"JSON on a closed standard output", kData, "--json=- d.in <&- >&- 2> err.txt", 2, false,
       "nescal: cannot write standard output: "},
      {"a note on a closed standard error", kMissingData, "-q --missing=9 d.in <&- 2>&-", 2, false,
       nullptr},
      {"a closed standard input", kData, "--json=- d.in <&- > out.txt 2> err.txt", 0, true, ""},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("d.in", c.data);
    dir.Write("r.out", kEarlier);
    EXPECT_EQ(RunScript(dir, std::string("\"$N\" --cut-off=0 -o r.out ") + c.run), c.status);
    const std::string report = dir.Read("r.out");
    if (c.reportNew) {
      EXPECT_TRUE(StartsWith(report, kHeaderStart)) << report;
      EXPECT_EQ(report.find("\"program\""), std::string::npos);
      EXPECT_EQ(dir.Read("out.txt").substr(0, 1), "{");
    } else {
      EXPECT_EQ(report, kEarlier);
    }
    if (c.stderrStart != nullptr) {
      EXPECT_TRUE(StartsWith(dir.Read("err.txt"), c.stderrStart)) << dir.Read("err.txt");
    }
    EXPECT_TRUE(NoHiddenFile(dir)) << dir.Listing();
  }
}

// A write beyond the limit on the size of a file is an output error, not a
// death by signal: no hidden file, every earlier output as it was.
TEST(OutputFiles, WriteBeyondTheFileSizeLimitIsAnOutputError) {
  TempDir dir;
  dir.Write("NESCAL.IN", ReadFile(NESCAL_SOURCE_DIR "/examples/NESCAL.IN"));
  dir.Write("r.out", kEarlier);
  dir.Write("f.svg", kEarlier);
  EXPECT_EQ(RunScript(dir,
                      "(ulimit -f 4; exec \"$N\" --cut-off=2 -q --scores --se -o r.out "
                      "--figure=f.svg NESCAL.IN 2> err.txt)"),
            2);
  EXPECT_TRUE(StartsWith(dir.Read("err.txt"), "nescal: cannot write output file "))
      << dir.Read("err.txt");
  EXPECT_EQ(dir.Read("r.out"), kEarlier);
  EXPECT_EQ(dir.Read("f.svg"), kEarlier);
  EXPECT_TRUE(NoHiddenFile(dir)) << dir.Listing();
}

}  // namespace
