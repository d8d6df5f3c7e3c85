#!/usr/bin/env python3
"""What --select adds to a whole run.

Times `nescal --select` against the same run without it, paired run by run on
the same file (with, without, with, without, ...; 21 pairs after a warm-up
run of each), and prints the median time of each, the median of the pairs'
ratios (wall clock and processor time) and the peak memory of one more run of
each (where /usr/bin/time exists). The runs:

  select      --cut-off=2 -q on the largest dialogue-size file (500 objects of
              200 subjects, 20 items of 5 categories: 100,000 lines), with and
              without --select;
  select-poly --polytomous -q on that file;
  large       with --large: --cut-off=2 --se --json=FILE -q on 5,000 objects
              of 200 subjects (1,000,000 lines), with and without --select,
              and the time per line of the run with --select over that of the
              same run on the 100,000-line file (small);
  large-poly  the same with --polytomous (small-poly on the smaller file).

  python3 bench/select_run.py [--build DIR] [--pairs N] [--large]

DIR is a build folder holding nescal and bench/nescal_simulate (default:
build). Pin the script to one processor (taskset -c 2 python3 ...) for
steadier figures.
"""

import argparse
import os
import statistics
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_run  # noqa: E402


def compare(name, selected, plain, pairs):
    """Prints the medians of the run with --select and without, their ratio
    and both peaks; returns the median time with --select."""
    rows = whole_run.pair(selected, plain, pairs)
    wall = statistics.median(a[0] for a, _ in rows)
    without = statistics.median(b[0] for _, b in rows)
    wall_ratio = statistics.median(a[0] / b[0] for a, b in rows)
    cpu_ratio = statistics.median(a[1] / b[1] for a, b in rows if b[1] > 0)
    peaks = [whole_run.peak_memory(*command) for command in (selected, plain)]
    shown = "n/a" if None in peaks else f"{peaks[0]:5.1f} MiB (without {peaks[1]:5.1f} MiB)"
    print(f"{name:11} with --select {wall * 1e3:8.2f} ms  without {without * 1e3:8.2f} ms  "
          f"ratio wall {wall_ratio:5.2f}  cpu {cpu_ratio:5.2f}  peak {shown}")
    return wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--pairs", type=int, default=21, help="pairs per run (default 21)")
    parser.add_argument("--large", action="store_true", help="also the 1,000,000-line file")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    nescal = os.path.join(build, "nescal")
    simulator = os.path.join(build, "bench", "nescal_simulate")
    for binary in (nescal, simulator):
        if not os.access(binary, os.X_OK):
            sys.exit(f"select_run.py: {binary} is missing; build the project first")

    with tempfile.TemporaryDirectory(prefix="nescal-select-run-") as folder:
        data = os.path.join(folder, "NESCAL.IN")
        whole_run.simulate(simulator, 500, data)
        kinds = (("", "--cut-off=2"), ("-poly", "--polytomous"))
        for suffix, kind in kinds:
            plain = [nescal, kind, "-q", data]
            compare("select" + suffix, (plain + ["--select"], folder), (plain, folder), args.pairs)
        if args.large:
            path = os.path.join(folder, "large.txt")
            whole_run.simulate(simulator, 5000, path)
            for suffix, kind in kinds:
                json = [nescal, kind, "--se", "--json=out.json", "-q"]
                small = compare("small" + suffix, (json + ["--select", data], folder),
                                (json + [data], folder), args.pairs)
                large = compare("large" + suffix, (json + ["--select", path], folder),
                                (json + [path], folder), args.pairs)
                print(f"large{suffix} time per line over small{suffix}'s, with --select: "
                      f"{large / small / 10:.2f}")


if __name__ == "__main__":
    main()
