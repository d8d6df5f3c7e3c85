// Number fields of the console and the report: n:w and x:w:d.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// n:w, the integer right-aligned in `width` columns (0: just its digits).
std::string IntField(int64_t n, int width = 0);

// The width of a field of item numbers or scale positions of a scale of
// `nItems` items: `width`, or where the largest number would fill it, one
// more than its digits, so that a blank stands in front of every number.
int ItemNumberWidth(int32_t nItems, int width);

// The width of a label of item numbers or scale positions that blanks
// follow: `width`, or the digits of the largest where they need more.
int ItemLabelWidth(int32_t nItems, int width);

// n:w as a cell of a table: a number as wide as its field or wider keeps a
// blank before it.
std::string IntCell(int64_t n, int width);

// A text of the data file (an object code, a column name) as a report line
// shows it: every byte below code 32 as a blank.
std::string ReportText(std::string_view text);

// The text right-aligned in `width` characters of UTF-8 (a longer text widens it).
std::string TextField(std::string_view text, int width);

// The shortest decimal form of x that reads back as the same double.
std::string ShortestReal(double x);

// x in as few digits as it needs, up to 10 significant ones, as in 95 or 0.3.
std::string PlainReal(double x);

// x:w:d, the real in fixed-point notation with `decimals` decimals,
// right-aligned in `width` columns. A number that needs more columns widens it.
std::string RealField(double x, int width, int decimals);

// x:w:d as a cell of a table: a number as wide as its field or wider keeps a
// blank before it, so that it never runs into the cell on its left.
std::string CellField(double x, int width, int decimals);
