// What the fuzz targets share: a broken invariant ends the run loudly, and a
// console that reads and writes nothing.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "console/console.h"

// Aborts with `what` on standard error unless `ok`: the fuzzer keeps the input.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// A console on /dev/null, for stages that write to one.
inline Console& NullConsole() {
  static FILE* in = std::fopen("/dev/null", "r");
  static FILE* out = std::fopen("/dev/null", "w");
  static Console console(in, out, false, false);
  return console;
}
