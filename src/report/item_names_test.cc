// Item names as the outputs shorten and show them.
#include "report/item_names.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_util.h"

// Widths count characters, not bytes: Größe takes 7 bytes but 5 characters, so it fits width 5
// whole.
TEST(ItemNames, ShortenedByCharactersWithATilde) {
  const struct {
    const char* name;
    size_t width;
    const char* shown;
  } cases[] = {
      {"Listen", 6, "Listen"},
      {"Explain", 6, "Expla~"},
      {"Encourage", 8, "Encoura~"},
      {"Größe", 5, "Größe"},
      {"Größenklasse", 6, "Größe~"},
      {"", 6, ""},
      {"\xC3\xA9t\xC3\xA9s", 2, "\xC3\xA9~"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, ShortName(c.name, c.width)) << c.name;
}

TEST(ItemNames, TablesNameTheirItemsAndPlainFilesNumberThem) {
  auto st = std::make_unique<HeldState>();
  st->nItems = 2;
  st->answers.columnNames = {"", "Teacher", "Opinion\tnow", "Encouragement"};
  st->answers.itemColumn[1] = 3, st->answers.itemColumn[2] = 2;
  // The data format alone decides here: the column names are already set, yet the item is shown by
  // number only.
  EXPECT_EQ("item 2", ItemShown(*st, 2));  // a plain file
  st->answers.dataFormat = DataFormat::kCsv;
  // itemColumn counts columns from 0, so item 1 with column 3 takes the fourth name; the table
  // below shows that column as 4.
  EXPECT_EQ("item 1 (Encouragement)", ItemShown(*st, 1));
  // A tab inside a name is shown as a blank, which keeps the tables aligned.
  EXPECT_EQ("item 2 (Opinion now)", ItemShown(*st, 2));
  EXPECT_EQ("     Encou~ Opini~", NameRow(*st, "    ", 7));
  EXPECT_EQ(
      "Items in the scale:\n  item  column  name\n     1       4  Encouragement\n"
      "     2       3  Opinion now\n",
      ItemTableLines(*st));
}
