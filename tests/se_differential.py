#!/usr/bin/env python3
"""Standard errors of command-line runs against the independent computation.

Random two-level data sets (single-subject objects, items that nobody or
everybody answers "yes" to, all three scale order options, one or several
cut-off points, every interval type, several levels and lower bounds) are run
through `nescal --se --json=-`; the `standard_errors` of the JSON results must
be those of tests/reference/standard_errors.py, which computes them from the
subjects' 0/1 answers (its between-subject shares by enumerating the pairs of
two subjects), and the report must end with the standard error section and
show no nan or inf.

Usage: python3 tests/se_differential.py --binary BUILD/nescal [--cases N] [--seed S]
Exit status 0 when every check passes, 1 otherwise (each failure is named).
"""

from __future__ import annotations

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference"))
import harness  # noqa: E402
import standard_errors as ref  # noqa: E402

TOLERANCE = 1e-9  # relative, or absolute near 0
TINY = 1e-9       # a standard error or a within H this close to 0 may go either way

checks = harness.Checks("se_differential")
failures = checks.failures
fail = checks.fail
seen = {"compared": 0, "missing": 0, "untested": 0}  # entries of each sort, for the summary


def make_case(rng: random.Random):
    """Data text, command-line options and what the reference needs."""
    K = rng.randint(2, 6)
    categories = rng.randint(2, 5)
    N = rng.randint(2, 16)
    sizes = [rng.choice([1, 1, 2, 3, 4, 6, 9]) for _ in range(N)]
    if max(sizes) < 2:
        sizes[rng.randrange(N)] = 2
    difficulty = [rng.uniform(-1.5, 1.5) for _ in range(K)]
    constant = rng.randrange(K) if rng.random() < 0.15 else None  # an item everybody answers alike
    lines = []
    for o, n in enumerate(sizes):
        level = rng.gauss(0, 1)
        for _ in range(n):
            theta = level + rng.gauss(0, 1)
            row = []
            for k in range(K):
                if k == constant:
                    row.append(1 if o % 2 == 0 and rng.random() < 0.0 else categories * (k % 2) + 1)
                    continue
                x = theta - difficulty[k] + rng.gauss(0, 0.8)
                row.append(min(categories, max(1, int(round((x + 2) * categories / 4)))))
            lines.append(f"{o + 1} " + " ".join(map(str, row)))
    data = "\n".join(lines) + "\n"
    if rng.random() < 0.3:
        cuts = [rng.randint(1, categories - 1) if categories > 1 else 1 for _ in range(K)]
        cut_option = "--cut-offs=" + ",".join(map(str, cuts))
        cut = cuts
    else:
        cut = rng.randint(1, categories - 1) if categories > 1 else 1
        cut_option = f"--cut-off={cut}"
    order = rng.choice(["popularity", "input", "typed"])
    if order == "typed":
        positions = list(range(1, K + 1))
        rng.shuffle(positions)
        order_option = "--order=" + ",".join(map(str, positions))
    else:
        order_option = "--order=" + order
    level = rng.choice([0.5, 0.8, 0.9, 0.95, 0.99, 0.999])
    kind = rng.choice(["wald", "range-preserving"])
    bound = rng.choice([0, 0.3, -0.2, 0.45])
    options = [cut_option, order_option, "--se", f"--ci={level}", f"--ci-type={kind}",
               f"--lower-bound={bound}"]
    if rng.random() < 0.3:
        options.append("--scores")
    return data, options, cut, level, kind, bound


def close(expected: float, actual: float) -> bool:
    return abs(expected - actual) <= TOLERANCE * max(1.0, abs(expected))


def compare(case: str, name: str, kind: str, want: dict, got: dict | None) -> None:
    where = f"{case}: {kind} {name}"
    if got is None:
        fail(f"{where}: no entry")
        return
    if kind == "ratio" and want["hw_near_zero"]:
        # H_W is 0 up to rounding: the ratio may or may not exist, and its
        # value and spread rest on that rounding.
        if got["z"] is not None or got["p"] is not None:
            fail(f"{where}: a ratio with z or p")
        return
    if want["se"] is None or got["se"] is None:
        seen["missing"] += 1
        if (want["se"] is None) != (got["se"] is None):
            fail(f"{where}: standard error {got['se']} where the reference has {want['se']}")
        if got["se"] is None and any(got[key] is not None for key in ("lower", "upper", "z", "p")):
            fail(f"{where}: numbers beside a missing standard error: {got}")
        return
    seen["compared"] += 1
    if not close(want["se"], got["se"]):
        fail(f"{where}: se {got['se']!r}, reference {want['se']!r}")
    for key in ("lower", "upper"):
        if not close(want[key], got[key]):
            fail(f"{where}: {key} {got[key]!r}, reference {want[key]!r}")
    if kind == "ratio" or want["se"] < TINY:
        seen["untested"] += 1
        if kind == "ratio" and (got["z"] is not None or got["p"] is not None):
            fail(f"{where}: a ratio with z or p")
        return
    for key in ("z", "p"):
        if got[key] is None or not close(want[key], got[key]):
            fail(f"{where}: {key} {got[key]!r}, reference {want[key]!r}")


def check_case(binary: str, folder: str, index: int, rng: random.Random) -> None:
    data, options, cut, level, kind, bound = make_case(rng)
    case = f"case {index} ({' '.join(options)})"
    path = os.path.join(folder, "data.txt")
    harness.write(folder, "data.txt", data)
    proc = harness.run(binary, [*options, "--json=-", "-o", "report.txt", "data.txt"], folder,
                       timeout=60)
    if proc.returncode != 0:
        fail(f"{case}: exit status {proc.returncode}: {proc.stderr.decode(errors='replace')}")
        return
    results = json.loads(proc.stdout)
    with open(os.path.join(folder, "report.txt")) as f:
        report = f.read()
    section = report.rfind("Standard errors and ")
    if section < 0 or not report.endswith("Whole scale" + report.rsplit("Whole scale", 1)[1]):
        fail(f"{case}: the report does not end with the standard error section")
    if "--scores" in options and section < report.find("Estimated scores"):
        fail(f"{case}: the standard error section stands before the scores")
    for word in ("nan", "inf"):
        if word in report[section:].lower():
            fail(f"{case}: the section shows {word}")

    objects = ref.load(path, cut)
    K = len(objects[0][0])
    ranks = [r - 1 for r in results["scale_rank"]]
    # Equally popular items under the popularity order: each order alike.
    ties = ref.tied_items(objects, K) if "--order=popularity" in options else frozenset()
    want = ref.estimates(objects, K, ranks, level, kind, bound, ties)
    se = results["standard_errors"]
    if (se["level"], se["interval_type"], se["lower_bound"]) != (level, kind, bound):
        fail(f"{case}: settings {se['level']}, {se['interval_type']}, {se['lower_bound']}")
    for key in ("within", "between", "ratio"):
        table = se[key]
        for k in range(K):
            for l in range(K):
                cell = table["pairs"][k][l]
                if ranks[k] < ranks[l]:
                    entry = dict(want[key][f"pair {k + 1} {l + 1}"])
                    entry["hw_near_zero"] = abs(want["within"][f"pair {k + 1} {l + 1}"]["value"]) < TINY
                    compare(case, f"pair {k + 1} {l + 1}", key, entry, cell)
                elif cell is not None:
                    fail(f"{case}: {key} pair {k + 1} {l + 1} is not oriented but has {cell}")
        for k in range(K):
            entry = dict(want[key][f"item {k + 1}"])
            entry["hw_near_zero"] = abs(want["within"][f"item {k + 1}"]["value"]) < TINY
            compare(case, f"item {k + 1}", key, entry, table["items"][k])
        entry = dict(want[key]["scale"])
        entry["hw_near_zero"] = abs(want["within"]["scale"]["value"]) < TINY
        compare(case, "scale", key, entry, table["scale"])


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--cases", type=int, default=150)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="nescal-se-") as folder:
        for index in range(1, args.cases + 1):
            check_case(os.path.abspath(args.binary), folder, index, rng)
    print(f"se_differential: {args.cases} cases; entries with a standard error "
          f"{seen['compared']} (without z and p {seen['untested']}), without one "
          f"{seen['missing']}; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
