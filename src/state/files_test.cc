// Names in messages, and output files moved into place together or not at all.
#include "state/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e.h"
#include "state/run_end.h"

namespace {

TEST(ShownText, EscapesControlCharactersAndInvalidBytesOnly) {
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a\nb", "a\\nb"},
      {"\tx\t", "\\tx\\t"},
      {"cr\r", "cr\\x0D"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[2J", "\\x1B[2J"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\slash"},
      // Valid UTF-8 stays as it is; C1 controls and bytes of no character are escaped.
      {"Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x98\x80",
       "Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \\xFF"},
      {"nel\xc2\x85", "nel\\xC2\\x85"},
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      {"cut \xc3", "cut \\xC3"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, ShownText(c.text)) << c.shown;
}

// Characters that show nothing, or move the text around them, are escaped as
// their bytes: a data file that begins with a byte order mark is named so in
// the message about its first entry.
TEST(ShownText, EscapesInvisibleCharacters) {
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"\xef\xbb\xbf"
       "1",
       "\\xEF\\xBB\\xBF1"},  // byte order mark
      {"a\xe2\x80\x8b"
       "b",
       "a\\xE2\\x80\\x8Bb"},                  // zero-width space
      {"x\xe2\x80\x8f", "x\\xE2\\x80\\x8F"},  // right-to-left mark
      {"\xe2\x80\xa8"
       "line",
       "\\xE2\\x80\\xA8line"},  // line separator
      {"\xe2\x80\xae"
       "txt.exe",
       "\\xE2\\x80\\xAEtxt.exe"},               // right-to-left override
      {"w\xe2\x81\xa0j", "w\\xE2\\x81\\xA0j"},  // word joiner
      {"\xe2\x81\xa9", "\\xE2\\x81\\xA9"},      // pop directional isolate
      // Visible neighbours of those ranges stay as they are.
      {"\xe2\x80\x90 \xe2\x80\xaf \xe2\x81\xa5 \xef\xbb\xbe",
       "\xe2\x80\x90 \xe2\x80\xaf \xe2\x81\xa5 \xef\xbb\xbe"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, ShownText(c.text)) << c.shown;
}

// Names of one file, whatever their spelling: links to a file not there yet
// included, since writing through them makes that file.
TEST(SameFile, SpellingsAndLinksOfOneFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  dir.Write("there", "x");
  std::filesystem::create_symlink("there", dir.File("there.lnk"));
  std::filesystem::create_symlink("sub/new", dir.File("new.lnk"));
  std::filesystem::create_symlink("../new.lnk", dir.File("sub/chain.lnk"));
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"there", "sub/../there", true}, {"there", "there.lnk", true},
      {"sub/new", "new.lnk", true},    {"sub/new", "sub/chain.lnk", true},
      {"sub/./new", "new.lnk", true},  {"new", "new.lnk", false},
      {"sub/other", "new.lnk", false}, {"there", "sub/there", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.same, SameFile(dir.File(c.a), dir.File(c.b))) << c.a << " " << c.b;
  }
}

// Three output files written in two folders: a and b beside each other, c in
// a subfolder; a and c have earlier files.
struct ThreeOutputs {
  TempDir dir;
  OutputFile a, b, c;

  ThreeOutputs() {
    std::filesystem::create_directory(dir.File("sub"));
    dir.Write("a", "earlier a");
    dir.Write("sub/c", "earlier c");
    for (auto [file, name] : {std::pair{&a, "a"}, {&b, "b"}, {&c, "sub/c"}}) {
      file->Create(dir.File(name));
      file->Write(std::string("new ") + name);
      file->Finish();
    }
  }
  bool Earlier() const {
    return dir.Read("a") == "earlier a" && !dir.Exists("b") && dir.Read("sub/c") == "earlier c";
  }
  bool New() const {
    return dir.Read("a") == "new a" && dir.Read("b") == "new b" && dir.Read("sub/c") == "new sub/c";
  }
  // The names in both folders, hidden ones included.
  std::string Names() const {
    std::string names;
    for (const char* folder : {"", "sub"}) {
      for (const auto& e : std::filesystem::directory_iterator(dir.File(folder)))
        names += e.path().filename().string() + " ";
    }
    return names;
  }
  bool NoHiddenFile() const { return Names().find(".nescal-") == std::string::npos; }
};

TEST(Publication, MovesEveryFileIntoPlaceAndDropsTheEarlierOnes) {
  ThreeOutputs out;
  {
    Publication publication;
    publication.Publish({&out.a, &out.b, &out.c});
    EXPECT_TRUE(out.New());
    EXPECT_FALSE(out.NoHiddenFile()) << "the earlier files are kept until Keep: " << out.Names();
    publication.Keep();
  }
  EXPECT_TRUE(out.New());
  EXPECT_TRUE(out.NoHiddenFile()) << out.Names();
}

TEST(Publication, UndoPutsBackEveryEarlierFile) {
  ThreeOutputs out;
  Publication publication;
  publication.Publish({&out.a, &out.b, &out.c});
  publication.Undo();
  EXPECT_TRUE(out.Earlier());
  EXPECT_TRUE(out.NoHiddenFile()) << out.Names();
}

// The last move fails (its file has gone from beside its name): the two
// files moved before it are put back, and the run changes no file.
TEST(Publication, AFailedMoveUndoesTheMovesBeforeIt) {
  ThreeOutputs out;
  for (const auto& e : std::filesystem::directory_iterator(out.dir.File("sub"))) {
    if (e.path().filename().string().rfind(".nescal-", 0) == 0) std::filesystem::remove(e.path());
  }
  Publication publication;
  try {
    publication.Publish({&out.a, &out.b, &out.c});
    ADD_FAILURE() << "the failed move was not reported";
  } catch (const RunError& error) {
    EXPECT_EQ(kExitOutputError, error.status);
    EXPECT_NE(std::string::npos,
              error.message.find("cannot create output file " + out.dir.File("sub/c") + ": "))
        << error.message;
  }
  out.c.Discard();
  EXPECT_TRUE(out.Earlier());
  EXPECT_TRUE(out.NoHiddenFile()) << out.Names();
}

// A folder in the way of the second file is found before any file is moved.
TEST(Publication, AFolderInTheWayIsFoundBeforeAnyMove) {
  ThreeOutputs out;
  std::filesystem::create_directory(out.dir.File("b"));
  Publication publication;
  EXPECT_THROW(publication.Publish({&out.a, &out.b, &out.c}), RunError);
  for (OutputFile* file : {&out.a, &out.b, &out.c}) file->Discard();
  EXPECT_EQ("earlier a", out.dir.Read("a"));
  EXPECT_EQ("earlier c", out.dir.Read("sub/c"));
  EXPECT_TRUE(out.NoHiddenFile()) << out.Names();
}

}  // namespace
