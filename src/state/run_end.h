// The two ways a run ends early: an orderly stop and an input or output error.
#pragma once

#include <cstdint>
#include <string>

// Exit statuses of the program.
inline constexpr int kExitNormal = 0;       // normal end and every orderly stop
inline constexpr int kExitInputError = 1;   // bad or missing input
inline constexpr int kExitOutputError = 2;  // a file that cannot be written
inline constexpr int kExitUsageError = 2;   // a command line that cannot be run
inline constexpr int kExitStop = 3;         // a command-line run that stopped in an orderly way

// A condition the run cannot continue from. The driver writes `lines` to the
// console, waits for a key, closes the files and ends with status 0.
struct OrderlyStop {
  std::string lines;       // complete console lines, each ending in '\n'
  bool keepReport = true;  // false: the report must not replace an existing file
};

// An input or output error. The driver writes `message` as one line to
// standard error and ends with `status`, without a key wait.
struct RunError {
  int status;
  std::string message;
};

// The message line of an orderly stop at a table limit, e.g.
// "Adapt constant kmax (now equal to 20).".
inline std::string LimitLine(const char* name, int32_t value) {
  return std::string("Adapt constant ") + name + " (now equal to " + std::to_string(value) + ").\n";
}

[[noreturn]] void ThrowInputError(std::string message);
[[noreturn]] void ThrowOutputError(std::string message);
