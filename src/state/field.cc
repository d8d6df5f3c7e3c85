// Number fields of the console and the report.
#include "state/field.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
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

int DigitsOf(int32_t n) { return static_cast<int>(std::to_string(n).size()); }

}  // namespace

int ItemNumberWidth(int32_t nItems, int width) { return std::max(width, DigitsOf(nItems) + 1); }

int ItemLabelWidth(int32_t nItems, int width) { return std::max(width, DigitsOf(nItems)); }

std::string IntField(int64_t n, int width) {
  std::array<char, 24> text;
  const auto end = std::to_chars(text.data(), text.data() + text.size(), n).ptr;
  return Aligned(std::string_view(text.data(), static_cast<size_t>(end - text.data())), width);
}

std::string IntCell(int64_t n, int width) {
  std::string text = IntField(n, width);
  if (text.empty() || text.front() != ' ') text.insert(text.begin(), ' ');
  return text;
}

namespace {

// The digits of printf's "%.*f" for a number of the report's size, which
// needs no more than a product and a rounding: |x| 10^decimals is below 1e8,
// so the product is within 1e-8 of its exact value, and it is not within
// 1e-7 of a tie, so both round alike. Empty where that does not hold.
std::string_view ShortFixed(double x, int decimals, std::array<char, 32>& text) {
  constexpr std::array<double, 10> kPowers = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals < 0 || decimals >= static_cast<int>(kPowers.size())) return {};
  const double scaled = std::fabs(x) * kPowers[static_cast<size_t>(decimals)];
  if (!(scaled < 1e8)) return {};  // also NaN
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-7) return {};
  auto units = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  // The digits from the last, with the point `decimals` digits in.
  char* const end = text.data() + text.size();
  char* at = end;
  for (int place = 0; place <= decimals || units > 0; ++place) {
    if (place == decimals && decimals > 0) *--at = '.';
    *--at = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  if (std::signbit(x)) *--at = '-';
  return std::string_view(at, static_cast<size_t>(end - at));
}

}  // namespace

std::string RealField(double x, int width, int decimals) {
  std::array<char, 32> digits;
  const std::string_view fixed = ShortFixed(x, decimals, digits);
  if (!fixed.empty()) return Aligned(fixed, width);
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

std::string CellField(double x, int width, int decimals) {
  std::string text = RealField(x, width, decimals);
  if (text.empty() || text.front() != ' ') text.insert(text.begin(), ' ');
  return text;
}

std::string ShortestReal(double x) {
  std::array<char, 32> text;
  const auto end = std::to_chars(text.data(), text.data() + text.size(), x).ptr;
  return std::string(text.data(), end);
}

std::string PlainReal(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", x);
  return text;
}

std::string ReportText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  }
  return shown;
}

std::string TextField(std::string_view text, int width) {
  int characters = 0;  // bytes that begin a character
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  const std::string shown = ReportText(text);
  return characters >= width ? shown
                             : std::string(static_cast<size_t>(width - characters), ' ') + shown;
}
