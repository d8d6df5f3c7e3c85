// Number fields of the console and the report.
#include "report/field.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

namespace {

// `digits` right-aligned in `width` columns.
std::string Aligned(std::string_view digits, int width) {
  std::string text;
  if (width > 0 && digits.size() < static_cast<size_t>(width)) {
    text.assign(static_cast<size_t>(width) - digits.size(), ' ');
  }
  text += digits;
  return text;
}

}  // namespace

std::string IntField(int64_t n, int width) {
  std::array<char, 24> text;
  const auto end = std::to_chars(text.data(), text.data() + text.size(), n).ptr;
  return Aligned(std::string_view(text.data(), static_cast<size_t>(end - text.data())), width);
}

std::string RealField(double x, int width, int decimals) {
  // The digits of printf's "%.*f", which to_chars gives without a format to read.
  std::array<char, 128> text;
  const auto [end, error] =
      std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::fixed, decimals);
  if (error == std::errc{}) {
    return Aligned(std::string_view(text.data(), static_cast<size_t>(end - text.data())), width);
  }
  const int size = std::snprintf(nullptr, 0, "%*.*f", width, decimals, x);  // a huge number
  std::vector<char> wide(static_cast<size_t>(size) + 1);
  std::snprintf(wide.data(), wide.size(), "%*.*f", width, decimals, x);
  return wide.data();
}
