// Valid UTF-8 in file names, titles and entries that are bytes: the result
// files (JSON, the figure) and the messages escape whatever is not part of it.
#pragma once

#include <cstddef>
#include <string_view>

// The length of the valid UTF-8 sequence at s[i], or 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, a code point
// beyond U+10FFFF, or a sequence cut short).
size_t Utf8Length(std::string_view s, size_t i);
