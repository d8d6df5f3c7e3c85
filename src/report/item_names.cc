// Item names, shortened by characters of UTF-8 rather than bytes.
#include "report/item_names.h"

#include "state/field.h"

std::string ItemName(const AnalysisState& st, size_t k) {
  // An empty name means that the data have no table, and callers test for it.
  if (!ReadsTable(st)) return {};
  return ReportText(st.setUp.columnNames[static_cast<size_t>(st.setUp.itemColumn[k])]);
}

std::string ItemShown(const AnalysisState& st, size_t k) {
  const std::string name = ItemName(st, k);
  return "item " + IntField(static_cast<int64_t>(k)) + (name.empty() ? "" : " (" + name + ")");
}

std::string NameRow(const AnalysisState& st, std::string_view lead, int width) {
  std::string row(lead);
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    // Cuts to one character less than the column, leaving a blank between neighbours. ShortName
    // subtracts one more, so width must be at least 2.
    row += TextField(ShortName(ItemName(st, k), static_cast<size_t>(width) - 1), width);
  }
  return row;
}

std::string ItemTableLines(const AnalysisState& st) {
  std::string text = "Items in the scale:\n  item  column  name\n";
  for (size_t k = 1; k <= static_cast<size_t>(st.nItems); ++k) {
    // Columns are stored from 0 and shown from 1.
    const auto c = static_cast<size_t>(st.setUp.itemColumn[k]);
    text += IntField(static_cast<int64_t>(k), 6) + IntField(static_cast<int64_t>(c + 1), 8) + "  " +
            ReportText(st.setUp.columnNames[c]) + "\n";
  }
  return text;
}

std::string ShortName(std::string_view name, size_t width) {
  size_t characters = 0;
  size_t cut = name.size();  // where the first width - 1 characters end
  for (size_t i = 0; i < name.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character. Skipping them counts characters and lets
    // cut fall only where one begins.
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    if (characters == width - 1) cut = i;
    ++characters;
  }
  // A name that fits is returned whole. With width 4, "wards" has 5 characters, so cut is 3 and
  // the result "war~".
  if (characters <= width) return std::string(name);
  return std::string(name.substr(0, cut)) + "~";
}

std::string PadCharacters(std::string text, size_t width) {
  size_t characters = 0;  // bytes that begin a character
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // Text already at or beyond the width is returned unchanged, never cut.
  if (characters < width) text.append(width - characters, ' ');
  return text;
}

std::string NumbersAndNames(const AnalysisState& st, const std::vector<int32_t>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto k = static_cast<size_t>(items[i]);
    // A comma separates entries only when names follow the numbers, since names may contain
    // blanks. The first entry also starts with a blank, so the result can directly follow a word.
    text += i > 0 && ReadsTable(st) ? ", " : " ";
    text += IntField(items[i]);
    if (ReadsTable(st)) {
      text += ' ';
      text += ItemName(st, k);
    }
  }
  return text;
}
