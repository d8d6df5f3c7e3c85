// Number fields of the console and the report: n:w and x:w:d.
#pragma once

#include <cstdint>
#include <string>

// n:w, the integer right-aligned in `width` columns (0: just its digits).
std::string IntField(int64_t n, int width = 0);

// The shortest decimal form of x that reads back as the same double.
std::string ShortestReal(double x);

// x in as few digits as it needs, up to 10 significant ones, as in 95 or 0.3.
std::string PlainReal(double x);

// x:w:d, the real in fixed-point notation with `decimals` decimals,
// right-aligned in `width` columns. A number that needs more columns widens it.
std::string RealField(double x, int width, int decimals);
