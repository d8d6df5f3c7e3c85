// The command-line fuzz target as the fuzzer runs it, in a process of its
// own: it works in a folder of the temporary directory and leaves nothing
// there when it ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size);

namespace {

TEST(CommandLineFuzz, RemovesItsFolderAtExit) {
  char top[] = "/tmp/nescal-fuzz-test-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TMPDIR", top, 1);
    LLVMFuzzerInitialize(nullptr, nullptr);
    // The target works in a folder of the temporary directory.
    if (std::filesystem::current_path().string().rfind(top, 0) != 0) std::_Exit(3);
    const std::string input = std::string("--cut-off=0") + '\0' + "--json=r.json";
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(std::filesystem::is_empty(top));
  std::filesystem::remove_all(top);
}

}  // namespace
