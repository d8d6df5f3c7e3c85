// Item names, shortened by characters of UTF-8 rather than bytes.
#include "report/item_names.h"

#include "report/field.h"

std::string ItemName(const AnalysisState& st, size_t k) {
  if (!ReadsTable(st)) return {};
  return ReportText(st.columnNames[static_cast<size_t>(st.itemColumn[k])]);
}

std::string ItemShown(const AnalysisState& st, size_t k) {
  const std::string name = ItemName(st, k);
  return "item " + IntField(static_cast<int64_t>(k)) + (name.empty() ? "" : " (" + name + ")");
}

std::string ShortName(std::string_view name, size_t width) {
  size_t characters = 0;
  size_t cut = name.size();  // where the first width - 1 characters end
  for (size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    if (characters == width - 1) cut = i;
    ++characters;
  }
  if (characters <= width) return std::string(name);
  return std::string(name.substr(0, cut)) + "~";
}
