#!/usr/bin/env python3
"""The model-fit checks of whole runs, held against the independent computation.

Random two-level data sets (yes/no items cut at a cut-off point and ordered
categories, 2 to 6 items, from a few subjects to a few hundred, objects of a
single subject, copied and constant items, items nobody passes, items whose
curves are flat or fall and cross the others) are written as
plain files or csv tables (objects' lines apart, missing answers) and run as

    nescal <options> --fit --json=FILE -q -o REPORT DATA

with either weighting, with and without --select, with --minvi and --minsize
given (some of them above half the subjects) or left to their defaults. Every
figure of the JSON key `fit` must be that of tests/reference/fit_ref.py:
counts (and crit) exactly, reals to 1e-9 (relative, or absolute near 0), null
against null; the report must list each step with a violation and the two
groups where its zmax occurs. A run must also give `fit` null without --fit, and refuse bad
values of --minvi and --minsize and --fit-figure without --fit as usage errors
naming the option.

A case whose reference had a decision at a border that doubles may put on
either side (a z at 1.6449, a p at 0.05, crit at a whole number, a level-2
rest score at a rounding half, an H at a rounding half, a near tie of the backward
selection, a selection decision at its border, tied step popularities that
doubles may or may not tell apart) and that differs is counted apart, not
failed.

Before the random cases, a few files of twin items (answered alike by every
subject) whose removals tie in exact arithmetic but not as doubles: the
backward selection is held to the reference there.

With --wide, a few fixed files of 32 to 130 items instead (WIDE_CASES: both
kinds of item, more than 7 steps, both weightings, --select, a subject's
answers across 32, 64 and 128 items, plain files and CSV tables with the
objects' lines apart).

Usage: python3 tests/fit_differential.py --binary BUILD/nescal [--cases N] [--seed S] [--wide]
Exit status 0 when every check passes, 1 otherwise (each failure is named);
a program that refuses --fit fails.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import random
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "reference"))
sys.path.insert(0, HERE)
import fit_ref  # noqa: E402
import harness  # noqa: E402
import selection_ref  # noqa: E402
import steps_differential  # noqa: E402
import steps_ref  # noqa: E402

TOLERANCE = 1e-9  # relative, or absolute near 0

seen = {"cases": 0, "polytomous": 0, "csv": 0, "selection": 0, "scales": 0, "given minvi": 0,
        "given minsize": 0, "minsize above N/2": 0, "violations": 0, "significant": 0,
        "removed": 0, "undecidable": 0, "subjects": 0, "at minvi": 0}


# ------------------------------------------------------------------ options

class Settings:
    """The options of one run, as the reference needs them."""

    def __init__(self, options: list[str]):
        self.polytomous, self.cut, self.weighting = False, None, "objects"
        self.select, self.alpha = None, 0.05
        self.minvi, self.minsize, self.format = None, None, "plain"
        for o in options:
            name, _, value = o.partition("=")
            if name == "--polytomous":
                self.polytomous = True
            elif name == "--cut-off":
                self.cut = int(value)
            elif name == "--cut-offs":
                self.cut = [int(v) for v in value.split(",")]
            elif name == "--weighting":
                self.weighting = value
            elif name == "--select":
                self.select = float(value) if value else 0.3
            elif name == "--alpha":
                self.alpha = float(value)
            elif name == "--minvi":
                self.minvi = value
            elif name == "--minsize":
                self.minsize = int(value)
            elif name == "--format":
                self.format = value


# --------------------------------------------------------------- comparison

def compare(found: list[str], where: str, want, got) -> None:
    """Whole numbers exactly, reals to the tolerance, None as null, lists and
    objects element by element (every key of the reference's must be there)."""
    if isinstance(want, dict):
        if not isinstance(got, dict):
            found.append(f"{where}: {got!r}, reference an object")
            return
        for key, value in want.items():
            if key not in got:
                found.append(f"{where}: no key {key!r}")
            else:
                compare(found, f"{where}.{key}", value, got[key])
    elif isinstance(want, list):
        if not isinstance(got, list) or len(got) != len(want):
            found.append(f"{where}: {short(got)}, reference {short(want)}")
            return
        for i, (w, g) in enumerate(zip(want, got)):
            compare(found, f"{where}[{i}]", w, g)
    elif want is None:
        if got is not None:
            found.append(f"{where}: {got!r}, reference null")
    elif not isinstance(got, (int, float)) or isinstance(got, bool):
        found.append(f"{where}: {got!r}, reference {want!r}")
    elif isinstance(want, int):
        if got != want:
            found.append(f"{where}: {got!r}, reference {want!r}")
    elif not abs(want - got) <= TOLERANCE * max(1.0, abs(want)):
        found.append(f"{where}: {got!r}, reference {want!r}")


def short(v) -> str:
    text = json.dumps(v)
    return text if len(text) < 160 else text[:160] + "..."


def reference(data: str, s: Settings, results: dict, own_steps: bool = False):
    """The reference `fit` and its borderline decisions, for the program's
    results. With `own_steps` the step popularities are the program's (where
    they tie as fractions but may not as doubles, the program's ties and step
    order are taken, and the case counts as borderline); else the exact ones.
    Where the selection rested on a border, the program's scales are taken."""
    if s.format == "csv":
        objects = fit_ref.parse_table(data, "csv")
    else:
        objects = steps_ref.parse(data)
    a = steps_ref.Analysis(objects, polytomous=s.polytomous, cut=s.cut, weighting=s.weighting)
    border = []
    if own_steps:
        border.append("step popularities tied as fractions")
        a = steps_ref.Analysis(objects, polytomous=s.polytomous, cut=s.cut, weighting=s.weighting,
                               step_keys=results["step_popularities"])
    f = fit_ref.Fit(a, s.minvi, s.minsize)
    scales = [list(range(a.K))]
    if s.select is not None:
        sel = selection_ref.select(a, s.select, s.alpha)
        found = [sc["items"] for sc in sel["scales"]]
        got = [[k - 1 for k in sc.get("items", [])]
               for sc in (results.get("selection") or {}).get("scales", [])]
        if sel["borderline"] and got != found:
            border.append("selection at a border")
            found = got
        scales += found
    want = dict(minvi_monotonicity=fit_ref.fl(f.minvi_mono), minvi_iio=fit_ref.fl(f.minvi_iio),
                minsize=f.minsize, scales=[f.scale(sc) for sc in scales])
    return want, f.borderline + border, f, a


def differences(data: str, s: Settings, results: dict, report: str):
    """The differences of a run's `fit` and report from the reference, its
    borderline decisions and the reference. Against the exact step
    popularities first; where those tie as fractions but may not as doubles
    and the run differs, against the program's own as well."""
    want, border, f, a = reference(data, s, results)
    found: list[str] = []
    compare(found, "fit", want, results.get("fit"))
    check_zmax_groups(found, report, want, f)
    if found and steps_differential.fragile_ties(a) and \
            isinstance(results.get("step_popularities"), list):
        want, border, f, _ = reference(data, s, results, own_steps=True)
        found = []
        compare(found, "fit", want, results.get("fit"))
        check_zmax_groups(found, report, want, f)
    return found, border, want, f


# -------------------------------------------------------------------- cases

def make_case(rng: random.Random, items: tuple[int, int] = (2, 6)):
    """Data text, options (without --fit) and the format of one random run of
    items[0] to items[1] items."""
    while True:
        K = rng.randint(*items)
        polytomous = rng.random() < 0.5
        C = rng.randint(2, 5)
        low = rng.choice([0, 1, 1, -2])
        shape = rng.random()
        if shape < 0.25:      # a few subjects
            sizes = [rng.choice([1, 2, 2, 3]) for _ in range(rng.randint(2, 5))]
        elif shape < 0.75:    # dozens
            sizes = [rng.choice([1, 2, 3, 4, 5, 8]) for _ in range(rng.randint(4, 20))]
        else:                 # a few hundred
            sizes = [rng.choice([1, 3, 5, 7, 10, 15, 25]) for _ in range(rng.randint(10, 30))]
        if max(sizes) < 2:
            sizes[rng.randrange(len(sizes))] = 2
        spread = rng.choice([0.3, 1.0, 1.5])
        difficulty = [rng.uniform(-1.2, 1.2) for _ in range(K)]
        # Mostly rising items; some flat or falling ones cross the others, so
        # that violations, significant ones and removals occur.
        slope = [rng.choice([1, 1, 1, 1, 2, 0.3, -0.6]) for _ in range(K)]
        rows = []
        for n in sizes:
            level = rng.gauss(0, spread)
            for _ in range(n):
                theta = level + rng.gauss(0, 1)
                row = []
                for k in range(K):
                    x = slope[k] * theta - difficulty[k] + rng.gauss(0, 0.9)
                    row.append(min(C - 1, max(0, int(round((x + 1.5) * C / 3)))) + low)
                rows.append(row)
        if rng.random() < 0.25:                                  # a copied item
            a, b = rng.sample(range(K), 2)
            for row in rows:
                row[b] = row[a]
        if rng.random() < 0.1:                                   # a constant item
            k, value = rng.randrange(K), rng.randint(low, low + C - 1)
            for row in rows:
                row[k] = value
        values = sorted({v for row in rows for v in row})
        if len(values) >= 2:
            break
    options = []
    if polytomous:
        options.append("--polytomous")
    elif rng.random() < 0.8:
        options.append(f"--cut-off={rng.randint(values[0], values[-1] - 1)}")
    else:
        options.append("--cut-offs=" + ",".join(str(rng.randint(values[0], values[-1] - 1))
                                                 for _ in range(K)))
    if rng.random() < 0.6:
        options.append(f"--weighting={rng.choice(['objects', 'subjects'])}")
    if rng.random() < 0.35:
        options.append(rng.choice(["--select", "--select=0.1", "--select=0.2"]))
    N = len(rows)
    if rng.random() < 0.4:
        options.append("--minvi=" + rng.choice(["0", "0.01", "0.05", "0.1", "0.2", "0.3", "0.5"]))
    if rng.random() < 0.5:
        options.append(f"--minsize={rng.choice([1, 2, max(1, N // 6), max(1, N // 3), N // 2 + 1])}")
    fmt = "csv" if rng.random() < 0.35 else "plain"
    if fmt == "csv":
        options.insert(0, "--format=csv")
        codes = [f"ob{o}" for o in range(len(sizes))]
        lines, owners = [], [o for o, n in enumerate(sizes) for _ in range(n)]
        table = list(zip(owners, rows))
        if rng.random() < 0.5:
            rng.shuffle(table)                                   # objects' lines apart
        missing = rng.random() < 0.3
        lines.append(",".join(["object"] + [f"q{k + 1}" for k in range(K)]))
        extra = []
        for o, row in table:
            cells = [str(v) for v in row]
            lines.append(",".join([codes[o]] + cells))
            if missing and rng.random() < 0.1:                   # a subject left out
                cells[rng.randrange(K)] = rng.choice(["", "NA", "."])
                extra.append(",".join([codes[rng.randrange(len(sizes))]] + cells))
        lines += extra
        data = "\n".join(lines) + "\n"
    else:
        lines, code = [], 0
        it = iter(rows)
        for n in sizes:
            code += rng.randint(1, 3)
            for _ in range(n):
                lines.append(f"{code} " + " ".join(map(str, next(it))))
        data = "\n".join(lines) + "\n"
    return data, options, fmt


def run(binary: str, folder: str, data: str, options: list[str], fmt: str = "plain"):
    name = "data.csv" if fmt == "csv" else "data.txt"
    harness.write(folder, name, data)
    for out in ("results.json", "report.txt"):
        if os.path.exists(os.path.join(folder, out)):
            os.remove(os.path.join(folder, out))
    return harness.run(binary, [*options, "--json=results.json", "-q", "-o", "report.txt", name],
                       folder, timeout=300)


def results_of(folder: str) -> dict:
    with open(os.path.join(folder, "results.json")) as f:
        return json.load(f)


def count(fit: dict) -> None:
    for sc in fit["scales"]:
        for level in ("within", "between"):
            for e in sc["monotonicity"][level]:
                seen["violations"] += e["total"]["vi"]
                seen["significant"] += e["total"]["zsig"]
            for e in sc["iio"][level]["items"]:
                seen["significant"] += e["tsig"]
        seen["removed"] += len(sc["iio"]["removed"])


def report_steps(report: str) -> dict:
    """The report's steps with violations: (scale from 0, level 1 or 2) ->
    {(item, step): the groups where zmax occurs, as written}."""
    out: dict = {}
    scale, level, rows = -1, 0, False
    for line in report[report.find("\nModel fit\n"):].split("\n"):
        if line.startswith("Scale "):
            scale += 1
        elif line.startswith("Monotonicity within"):
            level, rows = 1, False
        elif line.startswith("Monotonicity between"):
            level, rows = 2, False
        elif line.startswith("  Steps with violations"):
            rows = True
            out[(scale, level)] = {}
        elif rows and (not line.strip() or line.strip() == "none"):
            rows = False
        elif rows and not line.startswith("  Item"):
            fields = line.split()
            out[(scale, level)][(int(fields[0]), int(fields[-8]))] = fields[-2]
    return out


def check_zmax_groups(found: list[str], report: str, want: dict, f) -> None:
    """Each step with a violation in the report, with the groups where the
    reference's zmax occurs."""
    steps = report_steps(report)
    for i, sc in enumerate(want["scales"]):
        scale = tuple(k - 1 for k in sc["items"])
        for level in (1, 2):
            shown = steps.get((i, level))
            if shown is None:
                found.append(f"report: scale {i + 1} level {level}: no steps with violations")
                continue
            expected = {}
            for item in sc["items"]:
                for a, where in enumerate(f.zmax_where[(scale, level, item)], start=1):
                    if where is not None:
                        expected[(item, a)] = where
            if set(shown) != set(expected):
                found.append(f"report: scale {i + 1} level {level}: steps with violations "
                             f"{sorted(shown)}, reference {sorted(expected)}")
                continue
            for key, where in expected.items():
                if where != "near" and shown[key] != f"{where[0]}-{where[1]}":
                    found.append(f"report: scale {i + 1} level {level} item {key[0]} step "
                                 f"{key[1]}: zmax at groups {shown[key]}, reference {where}")


def check_case(binary: str, folder: str, index: int, rng: random.Random,
               failures: list[str]) -> None:
    data, options, fmt = make_case(rng)
    options = options + ["--fit"]
    case = f"case {index} ({' '.join(options)})"
    proc = run(binary, folder, data, options, fmt)
    if proc.returncode != 0:
        failures.append(f"{case}: exit status {proc.returncode}: "
                        f"{proc.stderr.decode(errors='replace').strip()}")
        return
    results = results_of(folder)
    s = Settings(options)
    with open(os.path.join(folder, "report.txt"), encoding="latin-1") as r:
        found, border, want, f = differences(data, s, results, r.read())
    seen["cases"] += 1
    seen["subjects"] += f.N
    seen["polytomous"] += s.polytomous
    seen["csv"] += fmt == "csv"
    seen["given minvi"] += s.minvi is not None
    seen["given minsize"] += s.minsize is not None
    seen["minsize above N/2"] += s.minsize is not None and 2 * s.minsize > f.N
    if s.select is not None:
        seen["selection"] += 1
    seen["scales"] += len(want["scales"])
    count(want)
    seen["at minvi"] += f.at_minvi
    if found and border:
        seen["undecidable"] += 1
        return
    for message in found[:12]:
        failures.append(f"{case}: {message}")
    if len(found) > 12:
        failures.append(f"{case}: and {len(found) - 12} more differences")
    if found:
        with open(os.path.join(folder, f"failed-{index}.{fmt}"), "w") as out:
            out.write(data)


SMALL = "1 1 2 3\n1 2 1 3\n1 3 3 2\n2 1 1 1\n2 2 3 3\n3 3 2 2\n"


def check_options(binary: str, folder: str, failures: list[str]) -> bool:
    """False when the program refuses --fit (then nothing else is checked)."""
    proc = run(binary, folder, SMALL, ["--cut-off=1", "--fit"])
    if proc.returncode != 0:
        failures.append("the program refuses --fit: exit status "
                        f"{proc.returncode}: {proc.stderr.decode(errors='replace').strip()}")
        return False
    proc = run(binary, folder, SMALL, ["--cut-off=1"])
    if proc.returncode != 0 or results_of(folder).get("fit", "absent") is not None:
        failures.append("without --fit the JSON `fit` is not null")
    for bad, option in ((["--fit", "--minvi=-0.1"], "--minvi"), (["--fit", "--minvi=x"], "--minvi"),
                        (["--fit", "--minsize=0"], "--minsize"),
                        (["--fit", "--minsize=2.5"], "--minsize"),
                        (["--fit", "--minsize=-3"], "--minsize"),
                        (["--fit-figure=fit.svg"], "--fit-figure")):
        proc = run(binary, folder, SMALL, ["--cut-off=1", *bad])
        if proc.returncode != 2 or option not in proc.stderr.decode(errors="replace"):
            failures.append(f"{' '.join(bad)}: exit status {proc.returncode}, "
                            f"not a usage error naming {option}")
    return True


def make_twin_data(rng: random.Random) -> tuple[str, int]:
    """Answers on K items of 3 categories where two pairs of twin items (each
    subject answers both twins alike) cross each other: the removal of either
    twin leaves the same coefficient in exact arithmetic, formed of its pairs'
    sums in another order. The data and K."""
    K = rng.randint(5, 9)
    rows = []
    for o in range(rng.randint(8, 30)):
        level = rng.gauss(0, 1)
        for _ in range(rng.choice([1, 2, 3, 5, 7])):
            t = level + rng.gauss(0, 1)
            a = min(2, max(0, int(round(t + rng.gauss(0, .7) + .5))))
            b = min(2, max(0, int(round(-.8 * t + rng.gauss(0, .7) + .5))))
            rest = [min(2, max(0, int(round(t - rng.uniform(-1, 1) + rng.gauss(0, .8) + .5))))
                    for _ in range(K - 4)]
            rows.append([o + 1, a, a, b, b] + rest)
    perm = list(range(K))
    rng.shuffle(perm)
    return "".join(" ".join(map(str, [r[0]] + [r[1 + perm[k]] for k in range(K)])) + "\n"
                   for r in rows), K


# Twin files whose twins' coefficients part as doubles: (seed, weighting).
TWIN_CASES = ((15, "subjects"), (52, "objects"), (61, "objects"), (13, "subjects"))


def check_twins(binary: str, folder: str, failures: list[str]) -> None:
    """The backward selection's exact ties held to the reference: of twins the later goes."""
    for seed, weighting in TWIN_CASES:
        data, _ = make_twin_data(random.Random(seed))
        options = ["--polytomous", f"--weighting={weighting}", "--fit"]
        case = f"twins {seed} ({' '.join(options)})"
        proc = run(binary, folder, data, options)
        if proc.returncode != 0:
            failures.append(f"{case}: exit status {proc.returncode}")
            continue
        with open(os.path.join(folder, "report.txt"), encoding="latin-1") as r:
            found, _, want, _ = differences(data, Settings(options), results_of(folder), r.read())
        if not want["scales"][0]["iio"]["removed"]:
            failures.append(f"{case}: the reference removes nothing: no tie to decide")
        failures += [f"{case}: {message}" for message in found[:12]]


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--cases", type=int, default=150)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", help="a folder that keeps the data of failed cases")
    ap.add_argument("--wide", action="store_true",
                    help="the files of 32 to 130 items instead of the random small ones")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    if args.wide:
        return check_wide(binary)
    rng = random.Random(args.seed)
    failures: list[str] = []
    with tempfile.TemporaryDirectory(prefix="nescal-fit-") as folder:
        work = args.keep or folder
        os.makedirs(work, exist_ok=True)
        if check_options(binary, work, failures):
            check_twins(binary, work, failures)
            for index in range(1, args.cases + 1):
                check_case(binary, work, index, rng, failures)
    for message in failures:
        print("fit_differential: FAIL: " + message, file=sys.stderr)
    print(f"fit_differential: {seen['cases']} cases ({seen['subjects']} subjects, "
          f"{seen['polytomous']} polytomous, {seen['csv']} csv, {seen['selection']} with a "
          f"selection, {seen['scales']} scales, {seen['given minvi']} with --minvi, "
          f"{seen['given minsize']} with --minsize ({seen['minsize above N/2']} above N/2)); "
          f"{seen['violations']} violations of monotonicity, {seen['significant']} significant "
          f"violations, {seen['removed']} items removed, {seen['at minvi']} differences at exactly "
          f"minvi; counted apart as undecidable: "
          f"{seen['undecidable']}; {len(failures)} failures")
    return 1 if failures else 0


# Files of many items, few subjects (the reference's pairs grow as the items'
# squares): (items, categories, subjects per object, options, seed, format).
WIDE_CASES = (
    (33, 9, [5, 1, 5, 4], ["--polytomous", "--minsize=3"], 1, "plain"),
    (32, 2, [9, 8, 1, 7], ["--cut-off=0", "--weighting=subjects", "--select"], 2, "csv"),
    (65, 3, [6, 7, 1, 5], ["--polytomous", "--weighting=subjects", "--select=0.2"], 3, "csv"),
    (66, 2, [8, 1, 7, 6], ["--cut-off=0", "--select", "--minvi=0.05"], 4, "plain"),
    (129, 2, [4, 1, 3, 2], ["--cut-off=0", "--weighting=subjects"], 5, "csv"),
    (130, 3, [4, 3, 1, 2], ["--polytomous", "--minsize=2"], 6, "plain"),
)


def make_wide_data(rng: random.Random, K: int, C: int, sizes: list[int], fmt: str) -> str:
    """Answers of K items on C categories (0..C-1) by objects of the given
    sizes: mostly rising items, some flat or falling ones that cross the
    others. A CSV table has a header and its objects' lines apart."""
    difficulty = [rng.uniform(-1.2, 1.2) for _ in range(K)]
    slope = [rng.choice([1, 1, 1, 1, 2, 0.3, -0.6]) for _ in range(K)]
    rows = []
    for o, n in enumerate(sizes, start=1):
        level = rng.gauss(0, 1)
        for _ in range(n):
            theta = level + rng.gauss(0, 1)
            rows.append([o] + [min(C - 1, max(0, int(round((slope[k] * theta - difficulty[k]
                                                           + rng.gauss(0, 0.9) + 1.5) * C / 3))))
                               for k in range(K)])
    if fmt == "plain":
        return "".join(" ".join(map(str, row)) + "\n" for row in rows)
    rng.shuffle(rows)
    text = ",".join(["object"] + [f"q{k}" for k in range(1, K + 1)]) + "\n"
    return text + "".join(",".join([f"ob{row[0]}"] + [str(v) for v in row[1:]]) + "\n"
                          for row in rows)


def check_wide_case(binary: str, index: int) -> tuple[list[str], dict]:
    """One of WIDE_CASES in a folder of its own: its failures and what it saw."""
    K, C, sizes, options, seed, fmt = WIDE_CASES[index]
    data = make_wide_data(random.Random(seed), K, C, sizes, fmt)
    options = (["--format=csv"] if fmt == "csv" else []) + options + ["--fit"]
    case = f"{K} items ({' '.join(options)})"
    failures: list[str] = []
    for key in seen:
        seen[key] = 0
    with tempfile.TemporaryDirectory(prefix="nescal-fit-wide-") as folder:
        proc = run(binary, folder, data, options, fmt)
        if proc.returncode != 0:
            return [f"{case}: exit status {proc.returncode}: "
                    f"{proc.stderr.decode(errors='replace').strip()}"], dict(seen)
        results = results_of(folder)
        with open(os.path.join(folder, "report.txt"), encoding="latin-1") as r:
            found, border, want, f = differences(data, Settings(options), results, r.read())
    seen["cases"] += 1
    seen["subjects"] += f.N
    seen["scales"] += len(want["scales"])
    count(want)
    if found and border:
        seen["undecidable"] += 1
        return failures, dict(seen)
    failures += [f"{case}: {message}" for message in found[:12]]
    if len(found) > 12:
        failures.append(f"{case}: and {len(found) - 12} more differences")
    return failures, dict(seen)


def check_wide(binary: str) -> int:
    """WIDE_CASES, side by side in processes of their own."""
    failures, totals = harness.check_side_by_side(check_wide_case, binary, len(WIDE_CASES), seen)
    for message in failures:
        print("fit_differential: FAIL: " + message, file=sys.stderr)
    print(f"fit_differential: {totals['cases']} files of 32 to 130 items ({totals['subjects']} "
          f"subjects, {totals['scales']} scales); {totals['violations']} violations of "
          f"monotonicity, {totals['significant']} significant violations, {totals['removed']} "
          f"items removed; counted apart as undecidable: {totals['undecidable']}; "
          f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
