// Number fields of the console and the report.
#include "report/field.h"

#include <cstdio>
#include <vector>

std::string IntField(int64_t n, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*lld", width, static_cast<long long>(n));
  return text;
}

std::string RealField(double x, int width, int decimals) {
  const int size = std::snprintf(nullptr, 0, "%*.*f", width, decimals, x);
  std::vector<char> text(static_cast<size_t>(size) + 1);
  std::snprintf(text.data(), text.size(), "%*.*f", width, decimals, x);
  return text.data();
}
