#!/usr/bin/env python3
"""Whole runs of nescal against the bare read-and-convert loop.

Generates data files with the project's simulator, then times whole
processes, each command paired run by run with the bare loop on the same file
(command, loop, command, loop, ...), and prints for each command the medians
of its time, of the loop's and of the ratios of the pairs, and the peak memory
of one more run (measured by /usr/bin/time where it exists). The commands:

  dialogue    the scripted dialogue on the largest file the dialogue allows
              (500 objects of 200 subjects, 20 items: 100,000 lines): all
              items, one cut-off point 2, popularity order, scores;
  options     the command-line run of the same analysis on that file;
  options-json  --cut-off=0 --scores --json=FILE -q on that file;
  large-json  the same on 5,000 objects of 200 subjects (1,000,000 lines),
              with --large; also its time per line over options-json's;
  polytomous  --polytomous -q on the 100,000-line file, paired with the
              dichotomous run --cut-off=2 -q instead of the bare loop, and
  polytomous-se  the same with --se on both sides;
  poly-json   --polytomous --se --json=FILE -q on the 100,000-line file
              against the bare loop, and with --large large-poly-json on the
              1,000,000-line file, with its time per line over poly-json's;
  fit         --polytomous --se --fit -q on the 100,000-line file, paired
              with --polytomous --se -q on it: the ratio is what the checks
              of fit add;
  csv         the options run on the same data written as a CSV table with a
              header (--format=csv), paired with the options run on the plain
              file rather than with the loop: the ratio is CSV over plain.

  python3 bench/whole_run.py [--build DIR] [--pairs N] [--large]

DIR is a build folder holding nescal, bench/nescal_simulate and
bench/nescal_read_and_convert (default: build). Time is wall-clock and
processor time (user + system) of the process. Runs are short: pin the script
to one processor (taskset -c 2 python3 ...) for steadier figures.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ANSWERS = "\n\ny\ny\n2\n2\ny\nx\n"  # report and data file by default, all items,
# one cut-off point, 2, popularity order, scores, the closing key


def run(argv, cwd, stdin_path=None):
    """Runs argv once in cwd, standard output and error to /dev/null; returns
    (wall seconds, cpu seconds)."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin_path or os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    here = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.chdir(here)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"whole_run.py: {' '.join(argv)} ended with status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def peak_memory(argv, cwd, stdin_path=None):
    """The largest resident size of one run in MiB, as GNU time reports it
    (a process started from this one would count this one's memory too);
    None without /usr/bin/time."""
    if not os.access("/usr/bin/time", os.X_OK):
        return None
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, stdin=stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    finally:
        if stdin_path:
            stdin.close()
    return int(done.stderr.strip().splitlines()[-1]) / 1024


def pair(command, bare, pairs):
    """Times command and bare in turn, after a warm-up run of each."""
    run(*command)
    run(*bare)
    rows = []
    for _ in range(pairs):
        rows.append((run(*command), run(*bare)))
    return rows


def report(name, rows, command, against="bare loop"):
    wall = statistics.median(a[0] for a, _ in rows)
    bare = statistics.median(b[0] for _, b in rows)
    wall_ratio = statistics.median(a[0] / b[0] for a, b in rows)
    cpu_ratio = statistics.median(a[1] / b[1] for a, b in rows if b[1] > 0)
    peak = peak_memory(*command)
    shown = "n/a" if peak is None else f"{peak:5.1f} MiB"
    print(f"{name:13} {wall * 1e3:8.2f} ms  {against} {bare * 1e3:8.2f} ms  "
          f"ratio wall {wall_ratio:5.2f}  cpu {cpu_ratio:5.2f}  peak {shown}")
    return wall


def simulate(simulator, objects, path):
    with open(path, "wb") as out:
        subprocess.run([simulator, "--objects", str(objects), "--min-subjects", "200",
                        "--max-subjects", "200", "--items", "20", "--categories", "5",
                        "--seed", "1"], stdout=out, check=True)


def write_csv(plain, path):
    """The plain file as a CSV table: a header line, then the fields of every
    line separated by commas."""
    with open(plain) as source, open(path, "w") as out:
        lines = [line.split() for line in source if line.strip()]
        out.write(",".join(["object"] + ["q%d" % k for k in range(1, len(lines[0]))]) + "\n")
        for fields in lines:
            out.write(",".join(fields) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--pairs", type=int, default=21, help="pairs per command (default 21)")
    parser.add_argument("--large", action="store_true", help="also the 1,000,000-line file")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    nescal = os.path.join(build, "nescal")
    simulator = os.path.join(build, "bench", "nescal_simulate")
    loop = os.path.join(build, "bench", "nescal_read_and_convert")
    for binary in (nescal, simulator, loop):
        if not os.access(binary, os.X_OK):
            sys.exit(f"whole_run.py: {binary} is missing; build the project first")

    with tempfile.TemporaryDirectory(prefix="nescal-whole-run-") as folder:
        data = os.path.join(folder, "NESCAL.IN")
        simulate(simulator, 500, data)
        answers = os.path.join(folder, "answers.txt")
        with open(answers, "w") as out:
            out.write(ANSWERS)
        bare = ([loop, data], folder)
        print(f"{'':13} {'median':>11}  {'':9} {'median':>11}  {'median of pairs':>21}")
        dialogue = ([nescal], folder, answers)
        report("dialogue", pair(dialogue, bare, args.pairs), dialogue)
        options = ([nescal, "--cut-off=2", "--scores", "-q", data], folder)
        report("options", pair(options, bare, args.pairs), options)
        json = [nescal, "--cut-off=0", "--scores", "--json=out.json", "-q"]
        small = (json + [data], folder)
        small_wall = report("options-json", pair(small, bare, args.pairs), small)
        for name, extra in (("polytomous", []), ("polytomous-se", ["--se"])):
            poly = ([nescal, "--polytomous", "-q"] + extra + [data], folder)
            dich = ([nescal, "--cut-off=2", "-q"] + extra + [data], folder)
            report(name, pair(poly, dich, args.pairs), poly, against="dichotom.")
        poly_json = [nescal, "--polytomous", "--se", "--json=out.json", "-q"]
        small_poly = (poly_json + [data], folder)
        small_poly_wall = report("poly-json", pair(small_poly, bare, args.pairs), small_poly)
        fit = ([nescal, "--polytomous", "--se", "--fit", "-q", data], folder)
        se = ([nescal, "--polytomous", "--se", "-q", data], folder)
        report("fit", pair(fit, se, args.pairs), fit, against="--se")
        table = os.path.join(folder, "table.csv")
        write_csv(data, table)
        csv = ([nescal, "--format=csv", "--cut-off=2", "--scores", "-q", table], folder)
        report("csv", pair(csv, options, args.pairs), csv, against="plain run")
        if args.large:
            path = os.path.join(folder, "large.txt")
            simulate(simulator, 5000, path)
            large = (json + [path], folder)
            large_wall = report("large-json", pair(large, ([loop, path], folder), args.pairs),
                                large)
            print(f"large-json time per line over options-json's: "
                  f"{large_wall / small_wall / 10:.2f}")
            large_poly = (poly_json + [path], folder)
            large_poly_wall = report("large-poly-json",
                                     pair(large_poly, ([loop, path], folder), args.pairs),
                                     large_poly)
            print(f"large-poly-json time per line over poly-json's: "
                  f"{large_poly_wall / small_poly_wall / 10:.2f}")


if __name__ == "__main__":
    main()
