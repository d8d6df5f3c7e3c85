// The integer syntax of the data file and of the console's number entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// An optional sign followed by decimal digits, or by "$" and hexadecimal digits,
// whose value fits a signed 32-bit integer; nothing else.
std::optional<int32_t> ParseInteger(std::string_view entry);

// True when `entry` is written as an integer (sign, "$", digits), whatever
// its value: ParseInteger refuses it only for lying beyond 32 bits.
bool IsIntegerText(std::string_view entry);

// An entry as an error message shows it: quoted, cut after 40 characters,
// its characters as ShownText shows them.
std::string ShowEntry(std::string_view entry);
