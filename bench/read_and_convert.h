/* The floor for reading a data file: read it whole through a 64 KiB buffer and
 * convert every blank-separated entry to an integer (digits and a minus sign,
 * no checks), counting and summing them. Any program that looks at every
 * entry of the file needs at least this time; every ratio of the benchmarks
 * has it as denominator. C and C++ alike. */
#ifndef NESCAL_BENCH_READ_AND_CONVERT_H_
#define NESCAL_BENCH_READ_AND_CONVERT_H_

#include <stdio.h>

struct EntryTotals {
  long long count;
  long long sum;
};

static inline struct EntryTotals ReadAndConvert(FILE *f) {
  static char buf[1 << 16];
  long long sum = 0, count = 0, v = 0;
  int in = 0, neg = 0;
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    for (size_t i = 0; i < n; i++) {
      unsigned char c = (unsigned char)buf[i];
      if (c > 32) {
        if (c == '-')
          neg = 1;
        else
          v = v * 10 + (c - '0');
        in = 1;
      } else if (in) {
        sum += neg ? -v : v;
        count++;
        v = 0;
        neg = 0;
        in = 0;
      }
    }
  if (in) {
    sum += neg ? -v : v;
    count++;
  }
  struct EntryTotals totals = {count, sum};
  return totals;
}

#endif  // NESCAL_BENCH_READ_AND_CONVERT_H_
