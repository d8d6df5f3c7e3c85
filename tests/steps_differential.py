#!/usr/bin/env python3
"""Polytomous and dichotomous runs under both weightings, held against the reference.

Random small two-level data sets (objects with a single subject, 2 to 6 items,
2 to 6 categories, categories that an item never takes, copied and constant
items, equal group sizes, so that equal step popularities are frequent) are
run through `nescal --polytomous` or `--cut-off=C`, with `--weighting`,
optionally `--se`, interval settings and `--select`, writing `--json=FILE -q`.
The JSON results must be those of tests/reference/steps_ref.py and
selection_ref.py to 1e-9 (relative, or absolute near 0): analysis, weighting,
within, between, ratio, standard_errors, lowest_score, steps,
step_popularities, step_order, scale_order, the statistics, the raw scores
and the selection.

Two kinds of case cannot be decided by the reference alone and are counted
apart rather than failed: with objects weighted alike, two steps of different
items whose popularities are equal as fractions but come from different
counts may or may not be equal as doubles (the case passes when the program's
results are the reference's with the ties and the step order of the step
popularities that the program reports); and a selection that differs where
the reference's decision rested on an exact tie, a z at z* or a pair
coefficient at 0. So is the order of two items whose sums of step
popularities are equal as fractions from different step popularities.

With --wide, a few fixed files of 30 to 130 items instead (WIDE_CASES: both
kinds of item, both weightings, --se and --select, a subject's answers
across 64 items, plain files and CSV tables).

Usage: python3 tests/steps_differential.py --binary BUILD/nescal [--cases N] [--seed S] [--wide]
Exit status 0 when every check passes or the program has no --polytomous yet
(said on standard output), 1 otherwise (each failure is named).

`compare_results(results, data_text, options)` is the check of one run, for
other tests: the list of differences between a run's JSON results and the
reference for the same data and options.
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
import selection_ref  # noqa: E402
import steps_ref as ref  # noqa: E402

TOLERANCE = 1e-9  # relative, or absolute near 0
TINY = 1e-9       # a standard error or a within H this close to 0 may go either way

seen = {"cases": 0, "polytomous": 0, "selection": 0, "scales": 0, "tied steps": 0,
        "ambiguous steps": 0, "ambiguous selection": 0}


# ------------------------------------------------------------------ options

class Settings:
    """The options of one run, as the reference needs them."""

    def __init__(self, options: list[str]):
        self.polytomous, self.cut, self.weighting = False, None, "objects"
        self.level, self.interval, self.lower_bound = 0.95, "wald", 0.0
        self.select, self.bound, self.alpha = False, 0.3, 0.05
        for o in options:
            name, _, value = o.partition("=")
            if name == "--polytomous":
                self.polytomous = True
            elif name == "--cut-off":
                self.cut = int(value)
            elif name == "--weighting":
                self.weighting = value
            elif name == "--ci":
                self.level = float(value)
            elif name == "--ci-type":
                self.interval = value
            elif name == "--lower-bound":
                self.lower_bound = float(value)
            elif name == "--select":
                self.select = True
                self.bound = float(value) if value else 0.3
            elif name == "--alpha":
                self.alpha = float(value)


# -------------------------------------------------------------- comparison

def close(want: float, got: float) -> bool:
    return abs(want - got) <= TOLERANCE * max(1.0, abs(want))


class Differences:
    def __init__(self):
        self.found: list[str] = []

    def add(self, message: str) -> None:
        self.found.append(message)

    def same(self, where: str, want, got) -> None:
        """Numbers to the tolerance, None as null, lists and dicts element-wise."""
        if isinstance(want, dict):
            if not isinstance(got, dict):
                self.add(f"{where}: {got!r}, reference an object")
                return
            for key, value in want.items():
                if key not in got:
                    self.add(f"{where}: no key {key!r}")
                else:
                    self.same(f"{where}.{key}", value, got[key])
        elif isinstance(want, list):
            if not isinstance(got, list) or len(got) != len(want):
                self.add(f"{where}: {got!r}, reference {want!r}")
                return
            for i, (w, g) in enumerate(zip(want, got)):
                self.same(f"{where}[{i}]", w, g)
        elif want is None or isinstance(want, (str, bool)):
            if got != want:
                self.add(f"{where}: {got!r}, reference {want!r}")
        elif not isinstance(got, (int, float)) or isinstance(got, bool) \
                or not close(float(want), float(got)):
            self.add(f"{where}: {got!r}, reference {want!r}")


def error_entry(d: Differences, where: str, kind: str, want, got, hw) -> None:
    """One {se, lower, upper, z, p}; ratios of a within H near 0 and the tests
    of a standard error near 0 may go either way."""
    if want is None:
        if got is not None:
            d.add(f"{where}: {got!r} where the reference has no entry")
        return
    if not isinstance(got, dict):
        d.add(f"{where}: {got!r}, reference {want!r}")
        return
    if kind == "ratio" and hw is not None and abs(hw) < TINY:
        return
    if want["se"] is None:
        d.same(where + ".se", None, got.get("se"))
        return
    if want["se"] < TINY:
        if got.get("se") is None or got["se"] > TINY:
            d.add(f"{where}.se: {got.get('se')!r}, reference {want['se']!r}")
        return
    d.same(where, {k: want[k] for k in ("se", "lower", "upper")}, got)
    if kind == "ratio":
        d.same(where + ".z", None, got.get("z"))
        d.same(where + ".p", None, got.get("p"))
    else:
        d.same(where, {k: want[k] for k in ("z", "p")}, got)


def coefficients(d: Differences, want: dict, got: dict) -> None:
    K = len(want["scale_order"])
    hw = want["within"]
    for kind in ("within", "between", "ratio"):
        for k in range(K):
            for l in range(K):
                if kind == "ratio" and hw["pairs"][k][l] is not None and abs(hw["pairs"][k][l]) < TINY:
                    continue
                d.same(f"{kind}.pairs[{k}][{l}]", want[kind]["pairs"][k][l],
                       got[kind]["pairs"][k][l])
        for k in range(K):
            if not (kind == "ratio" and hw["items"][k] is not None and abs(hw["items"][k]) < TINY):
                d.same(f"{kind}.items[{k}]", want[kind]["items"][k], got[kind]["items"][k])
        if not (kind == "ratio" and hw["scale"] is not None and abs(hw["scale"]) < TINY):
            d.same(f"{kind}.scale", want[kind]["scale"], got[kind]["scale"])
        w_se, g_se = want["standard_errors"][kind], got["standard_errors"][kind]
        for k in range(K):
            for l in range(K):
                error_entry(d, f"standard_errors.{kind}.pairs[{k}][{l}]", kind,
                            w_se["pairs"][k][l], g_se["pairs"][k][l], hw["pairs"][k][l])
            error_entry(d, f"standard_errors.{kind}.items[{k}]", kind, w_se["items"][k],
                        g_se["items"][k], hw["items"][k])
        error_entry(d, f"standard_errors.{kind}.scale", kind, w_se["scale"], g_se["scale"],
                    hw["scale"])


_expected: dict = {}  # the reference's results of the last data and settings


def expected(data_text: str, s: Settings, step_keys=None):
    key = (data_text, s.polytomous, s.cut, s.weighting, s.level, s.interval, s.lower_bound)
    if step_keys is None and _expected.get("key") == key:
        return _expected["value"]
    a = ref.Analysis(ref.parse(data_text), polytomous=s.polytomous, cut=s.cut,
                     weighting=s.weighting, step_keys=step_keys)
    value = a, a.results(s.level, s.interval, s.lower_bound)
    if step_keys is None:
        _expected.update(key=key, value=value)
    return value


def compare_analysis(got: dict, a: ref.Analysis, want: dict, s: Settings,
                     lenient_scale_order: bool) -> list[str]:
    d = Differences()
    d.same("analysis", want["analysis"], got.get("analysis"))
    d.same("weighting", want["weighting"], got.get("weighting"))
    if not (lenient_scale_order and got.get("scale_order") != want["scale_order"]):
        d.same("scale_order", want["scale_order"], got.get("scale_order"))
        d.same("scale_rank", want["scale_rank"], got.get("scale_rank"))
    if s.polytomous:
        for key in ("lowest_score", "steps", "step_popularities", "step_order"):
            d.same(key, want[key], got.get(key))
        d.same("cut_offs", None, got.get("cut_offs"))
        d.same("item_probabilities", None, got.get("item_probabilities"))
    else:
        d.same("item_probabilities", want["item_probabilities"], got.get("item_probabilities"))
        d.same("cut_offs", [s.cut] * a.K, got.get("cut_offs"))
    for key in ("mean_raw_score", "nu", "sigma0_squared", "rho", "c"):
        d.same(key, want[key], got.get(key))
    # An alpha whose denominator (n - 1) rho + 1 is exactly 0 has none, however
    # the program's rho, a double, rounds.
    d.same("reliability", want["reliability"], got.get("reliability"))
    st = a.statistics()
    d.same("raw scores", [float(v) for v in st["raw_scores"]],
           [e.get("raw_score") for e in got.get("scores", [])])
    d.same("raw variances", [None if v is None else float(v) for v in st["raw_variances"]],
           [e.get("raw_variance") for e in got.get("scores", [])])
    settings = got.get("standard_errors", {})
    d.same("standard_errors settings", [s.level, s.interval, s.lower_bound],
           [settings.get("level"), settings.get("interval_type"), settings.get("lower_bound")])
    try:
        coefficients(d, want, got)
    except (KeyError, TypeError, IndexError) as e:
        d.add(f"coefficients: the results have another shape ({e!r})")
    return d.found


def compare_selection(got: dict, a: ref.Analysis, s: Settings):
    """Differences of the `selection` key, and whether the reference's
    selection had a borderline decision."""
    d = Differences()
    if not s.select:
        d.same("selection", None, got.get("selection"))
        return d.found, False
    sel = selection_ref.select(a, s.bound, s.alpha)
    want = selection_ref.selection_results(a, s.bound, s.alpha, s.level, s.interval, sel)
    g = got.get("selection")
    if not isinstance(g, dict):
        d.add(f"selection: {g!r}")
        return d.found, bool(sel["borderline"])
    for key in ("lower_bound", "alpha", "unscalable", "assignment"):
        d.same(f"selection.{key}", want[key], g.get(key))
    gs = g.get("scales")
    if not isinstance(gs, list) or len(gs) != len(want["scales"]):
        d.add(f"selection.scales: {gs!r}, reference {want['scales']!r}")
        return d.found, bool(sel["borderline"])
    for i, (w, x) in enumerate(zip(want["scales"], gs)):
        d.same(f"selection.scales[{i}].items", w["items"], x.get("items"))
        for kind in ("within", "between", "ratio"):
            if kind == "ratio" and abs(w["within"]["value"]) < TINY:
                continue
            entry = w[kind]
            if entry["se"] is not None and entry["se"] < TINY:
                entry = dict(value=entry["value"])      # interval of an SE near 0: either way
            d.same(f"selection.scales[{i}].{kind}", entry, x.get(kind))
    return d.found, bool(sel["borderline"])


def fragile_ties(a: ref.Analysis) -> bool:
    """Steps of different items, popularity strictly between 0 and 1, equal as
    fractions from different counts per object (objects weighted alike)."""
    if not a.polytomous or a.weighting != "objects":
        return False
    steps = [(k, x) for k in range(a.K) for x in range(1, a.m + 1) if 0 < a.pop[k][x - 1] < 1]
    passed = {(k, x): [sum(a.cat[o][k][x:]) for o in range(a.N)] for k, x in steps}
    return any(a.pop[k][x - 1] == a.pop[l][y - 1] and passed[k, x] != passed[l, y]
               for i, (k, x) in enumerate(steps) for l, y in steps[i + 1:] if k != l)


def fragile_item_ties(a: ref.Analysis) -> bool:
    """Items whose sums of step popularities are equal from different step popularities."""
    sums = [sum(a.pop[k]) for k in range(a.K)]
    return a.polytomous and any(sums[k] == sums[l] and a.pop[k] != a.pop[l]
                                for k in range(a.K) for l in range(k + 1, a.K))


def has_tied_steps(a: ref.Analysis) -> bool:
    if not a.polytomous:
        return False
    values = [a.pop_real[k][x] for k in range(a.K) for x in range(a.m) if 0 < a.pop[k][x] < 1]
    return len(set(values)) < len(values)


def compare_results(results: dict, data_text: str, options: list[str]) -> list[str]:
    """The differences between a run's JSON results and the reference."""
    found, _ = check_results(results, data_text, options)
    return found


def check_results(results: dict, data_text: str, options: list[str]):
    """Differences, and which allowance (if any) the case needed."""
    s = Settings(options)
    a, want = expected(data_text, s)
    lenient = fragile_item_ties(a)
    found = compare_analysis(results, a, want, s, lenient)
    allowance = None
    if found and fragile_ties(a):
        try:   # the ties and the step order of the program's own doubles
            b, own_want = expected(data_text, s, step_keys=results["step_popularities"])
            again = compare_analysis(results, b, own_want, s, lenient)
        except (ValueError, TypeError, KeyError, IndexError):
            again = found
        if not again:
            found, allowance, a = [], "ambiguous steps", b
    sel_found, borderline = compare_selection(results, a, s)
    if sel_found and borderline:
        allowance = allowance or "ambiguous selection"
    else:
        found += sel_found
    return found, allowance


# ------------------------------------------------------------------- cases

def make_case(rng: random.Random, with_select: bool):
    """Data text and command-line options of one random run."""
    while True:
        K = rng.randint(2, 6)
        C = rng.randint(2, 6)
        low = rng.choice([0, 1, 1, -2])
        N = rng.randint(2, 12)
        if rng.random() < 0.3:
            sizes = [rng.choice([2, 3, 4])] * N
        else:
            sizes = [rng.choice([1, 1, 2, 2, 3, 4, 6]) for _ in range(N)]
        if max(sizes) < 2:
            sizes[rng.randrange(N)] = 2
        difficulty = [rng.uniform(-1.2, 1.2) for _ in range(K)]
        narrow = rng.randrange(K) if rng.random() < 0.2 else None    # takes part of the range
        rows = []
        for n in sizes:
            level = rng.gauss(0, 1)
            for _ in range(n):
                theta = level + rng.gauss(0, 0.8)
                row = []
                for k in range(K):
                    x = theta - difficulty[k] + rng.gauss(0, 0.7)
                    v = min(C - 1, max(0, int(round((x + 1.5) * C / 3))))
                    if k == narrow:
                        v = min(v, 1) if C > 2 else v
                    row.append(v + low)
                rows.append(row)
        if rng.random() < 0.35:                                        # a copied item
            a, b = rng.sample(range(K), 2)
            for row in rows:
                row[b] = row[a]
        if rng.random() < 0.12:                                        # a constant item
            k = rng.randrange(K)
            value = rng.randint(low, low + C - 1)
            for row in rows:
                row[k] = value
        values = {v for row in rows for v in row}
        if len(values) >= 2:
            break
    lines, code = [], 0
    for n in sizes:
        code += rng.randint(1, 3)
        for _ in range(n):
            lines.append(f"{code} " + " ".join(map(str, rows.pop(0))))
    data = "\n".join(lines) + "\n"
    if rng.random() < 0.6:
        options = ["--polytomous"]
    else:
        options = [f"--cut-off={rng.randint(min(values), max(values) - 1)}"]
    weighting = rng.choice(["objects", "subjects", None])
    if weighting:
        options.append(f"--weighting={weighting}")
    if rng.random() < 0.5:
        options.append("--se")
    if rng.random() < 0.3:
        options.append(f"--ci={rng.choice([0.8, 0.9, 0.99])}")
    if rng.random() < 0.3:
        options.append(f"--ci-type={rng.choice(['wald', 'range-preserving'])}")
    if rng.random() < 0.3:
        options.append(f"--lower-bound={rng.choice([0.3, -0.2])}")
    if with_select and rng.random() < 0.5:
        options.append(rng.choice(["--select", "--select=0.1", "--select=0.2", "--select=0.4"]))
        if rng.random() < 0.5:
            options.append(f"--alpha={rng.choice([0.1, 0.25, 0.5])}")
    return data, options


def run(binary: str, folder: str, data: str, options: list[str]):
    harness.write(folder, "data.txt", data)
    for name in ("results.json", "report.txt"):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    return harness.run(binary, [*options, "--json=results.json", "-q", "-o", "report.txt",
                                "data.txt"], folder, timeout=60)


def supports(binary: str, folder: str, options: list[str]) -> bool:
    """False only when the program says one of these options is unknown. Any
    other failure, a usage error or an output error alike, is left to the cases,
    which then fail."""
    proc = run(binary, folder, "1 1 2\n1 2 1\n2 1 1\n2 2 2\n", options)
    if proc.returncode != 2:
        return True
    said = proc.stderr.decode(errors="replace")
    return not any(f"unknown option {option.split('=')[0]}" in said for option in options)


# Files of many items: a subject's answers across 64 items, pair tables far
# beyond the dialogue's: (items, categories, subjects per object, options,
# seed, and whether the answers are also read as a CSV table).
WIDE_CASES = (
    (30, 4, [15, 20, 1, 18, 12], ["--polytomous", "--se", "--select"], 1, False),
    (70, 3, [20, 25, 22, 18], ["--polytomous", "--weighting=subjects", "--se", "--select=0.2"], 2,
     True),
    (130, 2, [15, 1, 20, 12], ["--polytomous", "--se", "--ci-type=range-preserving"], 3, False),
    (70, 3, [20, 1, 25, 18], ["--cut-off=1", "--se", "--select"], 4, True),
    (129, 3, [20, 15, 18], ["--cut-off=0", "--weighting=subjects", "--se"], 5, False),
)


def make_wide_data(rng: random.Random, K: int, C: int, sizes: list[int]) -> str:
    """Answers of K items on C categories (0..C-1) that a common trait orders,
    by objects of the given sizes."""
    difficulty = [rng.uniform(-1.2, 1.2) for _ in range(K)]
    lines = []
    for code, n in enumerate(sizes, start=1):
        level = rng.gauss(0, 1)
        for _ in range(n):
            theta = level + rng.gauss(0, 0.8)
            row = [min(C - 1, max(0, int(round((theta - difficulty[k] + rng.gauss(0, 0.7) + 1.5)
                                               * C / 3)))) for k in range(K)]
            lines.append(f"{code} " + " ".join(map(str, row)))
    return "\n".join(lines) + "\n"


def check_wide_case(binary: str, index: int) -> tuple[list[str], dict]:
    """One of WIDE_CASES in a folder of its own: its failures and what it saw."""
    K, C, sizes, options, seed, table = WIDE_CASES[index]
    data = make_wide_data(random.Random(seed), K, C, sizes)
    failures: list[str] = []
    for key in seen:
        seen[key] = 0
    with tempfile.TemporaryDirectory(prefix="nescal-steps-wide-") as folder:
        check_run(binary, folder, f"{K} items ({' '.join(options)})", data, options, failures)
        if table:   # the same answers as a CSV table with a header
            rows = [line.split() for line in data.splitlines()]
            text = ",".join(["object"] + [f"q{k}" for k in range(1, K + 1)]) + "\n"
            text += "".join(",".join(row) + "\n" for row in rows)
            check_run(binary, folder, f"{K} items as a table ({' '.join(options)})", data,
                      ["--format=csv", *options], failures, written=text)
    return failures, dict(seen)


def check_case(binary: str, folder: str, index: int, rng: random.Random, with_select: bool,
               failures: list[str]) -> None:
    data, options = make_case(rng, with_select)
    case = f"case {index} ({' '.join(options)})"
    if not check_run(binary, folder, case, data, options, failures):
        with open(os.path.join(folder, f"failed-{index}.txt"), "w") as f:
            f.write(data)


def check_run(binary: str, folder: str, case: str, data: str, options: list[str],
              failures: list[str], written: str | None = None) -> bool:
    """One run of the program against the reference; false when it failed.
    The program reads `written` where it is given, the same answers as `data`
    in another form."""
    proc = run(binary, folder, data if written is None else written, options)
    if proc.returncode != 0:
        failures.append(f"{case}: exit status {proc.returncode}: "
                        f"{proc.stderr.decode(errors='replace').strip()}")
        return False
    with open(os.path.join(folder, "results.json")) as f:
        results = json.load(f)
    with open(os.path.join(folder, "report.txt")) as f:
        report = f.read().lower()
    if "nan" in report.split() or "inf" in report.split():
        failures.append(f"{case}: the report shows nan or inf")
    found, allowance = check_results(results, data, options)
    s = Settings(options)
    seen["cases"] += 1
    seen["polytomous"] += s.polytomous
    a, _ = expected(data, s)
    seen["tied steps"] += has_tied_steps(a)
    if s.select:
        seen["selection"] += 1
        seen["scales"] += len((results.get("selection") or {}).get("scales") or [])
    if allowance:
        seen[allowance] += 1
    for message in found[:12]:
        failures.append(f"{case}: {message}")
    if len(found) > 12:
        failures.append(f"{case}: and {len(found) - 12} more differences")
    return not found


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--cases", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", help="a folder that keeps the data of failed cases")
    ap.add_argument("--wide", action="store_true",
                    help="the files of 30 to 130 items instead of the random small ones")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    rng = random.Random(args.seed)
    failures: list[str] = []
    if args.wide:
        return check_wide(binary)
    with tempfile.TemporaryDirectory(prefix="nescal-steps-") as folder:
        work = args.keep or folder
        os.makedirs(work, exist_ok=True)
        if not supports(binary, work, ["--polytomous"]):
            print("steps_differential: skipped: the program does not know --polytomous")
            return 0
        with_select = supports(binary, work, ["--polytomous", "--select"])
        if not with_select:
            print("steps_differential: the program does not know --select: runs without it")
        for index in range(1, args.cases + 1):
            check_case(binary, work, index, rng, with_select, failures)
    for message in failures:
        print("steps_differential: FAIL: " + message, file=sys.stderr)
    print(f"steps_differential: {seen['cases']} cases ({seen['polytomous']} polytomous, "
          f"{seen['tied steps']} with tied steps, {seen['selection']} with a selection finding "
          f"{seen['scales']} scales); allowed as undecidable: {seen['ambiguous steps']} "
          f"step orders, {seen['ambiguous selection']} selections; {len(failures)} failures")
    return 1 if failures else 0


def check_wide(binary: str) -> int:
    """WIDE_CASES, side by side in processes of their own."""
    failures, totals = harness.check_side_by_side(check_wide_case, binary, len(WIDE_CASES), seen)
    for message in failures:
        print("steps_differential: FAIL: " + message, file=sys.stderr)
    print(f"steps_differential: {totals['cases']} files of 30 to 130 items "
          f"({totals['polytomous']} polytomous, {totals['selection']} with a selection finding "
          f"{totals['scales']} scales); allowed as undecidable: {totals['ambiguous steps']} "
          f"step orders, {totals['ambiguous selection']} selections; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
