// Fuzz target: the console's number entry.
//
// The input is what the user types. It is read as a run of number entries
// until the input ends; the first byte chooses, bit by bit, whether each
// entry is a whole number entry (the rest of its line discarded) or a bare
// integer (several on one line, as for a typed scale order). Every value the
// console returns, and every entry it rejects, is checked against an
// independent reading of the same bytes. An input error is the normal end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "fuzz_checks.h"
#include "state/run_end.h"

namespace {

// An optional sign, then decimal digits or "$" and hexadecimal digits, in the
// signed 32-bit range.
std::optional<int32_t> Expected(std::string_view entry) {
  size_t pos = 0;
  bool negative = false;
  if (pos < entry.size() && (entry[pos] == '-' || entry[pos] == '+'))
    negative = entry[pos++] == '-';
  const bool hex = pos < entry.size() && entry[pos] == '$';
  if (hex) ++pos;
  if (pos == entry.size()) return std::nullopt;
  int64_t magnitude = 0;
  for (; pos < entry.size(); ++pos) {
    const char c = entry[pos];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    if (magnitude > int64_t{1} << 31) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Walks the typed bytes the way the number entry is meant to read them.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The next entry after separators; false when the input ends first.
  bool NextEntry(std::string_view& entry) {
    while (pos_ < text_.size() && IsSeparator(text_[pos_])) ++pos_;
    if (pos_ == text_.size()) return false;
    const size_t start = pos_;
    while (pos_ < text_.size() && !IsSeparator(text_[pos_])) ++pos_;
    entry = text_.substr(start, pos_ - start);
    return true;
  }
  void SkipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    if (pos_ < text_.size()) ++pos_;
  }

 private:
  static bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' '; }
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned modes = data[0];
  std::string typed(reinterpret_cast<const char*>(data) + 1, size - 1);
  // fmemopen refuses an empty buffer; an empty input is /dev/null.
  FILE* in =
      typed.empty() ? std::fopen("/dev/null", "r") : fmemopen(typed.data(), typed.size(), "r");
  FILE* out = std::fopen("/dev/null", "w");
  if (in == nullptr || out == nullptr) std::abort();
  {
    Console console(in, out, false, false);
    Reader reader(typed);
    for (unsigned n = 0;; ++n) {
      const bool whole = ((modes >> (n % 8)) & 1) == 0;
      std::string_view entry;
      const bool present = reader.NextEntry(entry);
      const std::optional<int32_t> expected = present ? Expected(entry) : std::nullopt;
      try {
        const int32_t got = whole ? console.ReadNumber("number") : console.ReadInteger("number");
        Check(expected.has_value(), "an entry that is not an integer was accepted");
        Check(got == *expected, "the value read differs from the entry");
      } catch (const RunError& error) {
        Check(error.status == kExitInputError, "a number entry failed with a status other than 1");
        Check(!expected.has_value(), "a valid integer entry was rejected");
        const bool namesEntry = error.message.find(" is not an integer") != std::string::npos ||
                                error.message.find(" is out of range") != std::string::npos;
        const bool atEnd = error.message.find("end of input") != std::string::npos;
        Check(present ? namesEntry : atEnd, "the error does not say what went wrong");
        break;
      }
      if (whole) reader.SkipLine();
    }
  }
  std::fclose(in);
  std::fclose(out);
  return 0;
}
