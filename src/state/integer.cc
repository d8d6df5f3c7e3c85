// The integer syntax of the data file and of the console's number entry.
#include "state/integer.h"

#include <algorithm>
#include <string>

#include "state/files.h"
#include "state/utf8.h"

namespace {

// The value of an entry written as an integer, or nothing for any other
// entry; `beyond` is set (and the value is then meaningless) when it lies
// beyond the range of a signed 32-bit integer.
std::optional<int64_t> Scan(std::string_view entry, bool& beyond) {
  size_t pos = 0;
  bool negative = false;
  if (pos < entry.size() && (entry[pos] == '+' || entry[pos] == '-')) {
    negative = entry[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < entry.size() && entry[pos] == '$') {
    base = 16;
    ++pos;
  }
  if (pos == entry.size()) return std::nullopt;
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t value = 0;
  beyond = false;
  for (; pos < entry.size(); ++pos) {
    const char c = entry[pos];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (!beyond) value = value * base + digit;
    beyond = beyond || value > limit;
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<int32_t> ParseInteger(std::string_view entry) {
  bool beyond = false;
  const std::optional<int64_t> value = Scan(entry, beyond);
  if (!value || beyond) return std::nullopt;
  return static_cast<int32_t>(*value);
}

bool IsIntegerText(std::string_view entry) {
  bool beyond = false;
  return Scan(entry, beyond).has_value();
}

std::string ShowEntry(std::string_view entry) {
  constexpr size_t kShown = 40;
  size_t cut = 0;  // behind the first kShown characters, a byte of no UTF-8 one counted as one
  for (size_t n = 0; n < kShown && cut < entry.size(); ++n)
    cut += std::max<size_t>(1, Utf8Length(entry, cut));
  std::string shown = "\"";
  shown += ShownText(entry.substr(0, cut));
  shown += cut < entry.size() ? "\"..." : "\"";
  return shown;
}
