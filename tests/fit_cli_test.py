#!/usr/bin/env python3
"""Command-line runs with --fit: the options' usage errors, the JSON member
`fit` in the shape documented in the README (null without --fit), the report
section and console lines, and the fit figure, which must parse as XML and,
where rsvg-convert exists, render.

Each kind of item (yes/no, --polytomous), both weightings, a plain file and a
CSV table, and --select (one entry per scale found after the whole scale).
The groups' sizes are checked against the file: within subjects they add up
to the subjects kept, between subjects to the objects.

Usage: python3 tests/fit_cli_test.py --binary NESCAL
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

failures = []

MONO = {"item", "H", "minsize", "groups", "steps", "total", "crit"}
GROUP = {"low", "high", "n", "counts", "mean", "p"}
STEP = {"ac", "vi", "maxvi", "sum", "zmax", "zsig"}
TOTAL = {"ac", "vi", "vi_per_ac", "maxvi", "sum", "sum_per_ac", "zmax", "zsig"}
PAIR = {"items", "groups", "ac", "vi", "maxvi", "sum", "tmax", "tsig"}
PAIR_GROUP = {"low", "high", "n", "mean_i", "mean_j", "sd_i", "sd_j"}
SUMMARY = {"item", "H", "ac", "vi", "vi_per_ac", "maxvi", "sum", "sum_per_ac", "tmax", "tsig", "crit"}
ICC = {"icc", "tau2", "sigma2", "F", "df1", "df2", "p"}


def check(ok, what):
    if not ok:
        failures.append(what)


NAMES = ("Trust in neighbours {}", "q{}")  # a table's item names by turns: long, short


def short_name(name):
    """A name as the report's tables shorten it: at most 8 characters."""
    return name if len(name) <= 8 else name[:7] + "~"


def check_names(report, table, items, label):
    """A table run's fit tables name each item, shortened, after its number;
    the lists name them in full."""
    section = report[report.find("\nModel fit\n"):]
    if not table:
        check("Trust" not in section, label + ": a plain file's items have no names")
        return
    names = [NAMES[k % 2].format(k + 1) for k in range(items)]
    listed = ", ".join(f"{k + 1} {n}" for k, n in enumerate(names))
    check(f"Scale of every used item: {listed}\n" in section, label + ": the scale's items named")
    for k, n in enumerate(names):
        row = f"{k + 1:6d}  {short_name(n):8s}"
        # a row in each summary (two monotonicity, two ordering) and the ICC table
        check(sum(line.startswith(row) for line in section.split("\n")) >= 5,
              label + f": item {k + 1} named in the tables")


def check_figure(root, fit, m, label):
    """The fit figure shows every scale of the checks: for each (data-scale
    from 0) a point per item, level, group and step as the JSON has them."""
    points = [e for e in root.iter() if e.get("class") == "srf-point"]
    for s, scale in enumerate(fit["scales"]):
        mine = [e for e in points if e.get("data-scale") == str(s)]
        check({int(e.get("data-item")) for e in mine} == set(scale["items"]),
              label + f": figure scale {s}: its items")
        for level in ("within", "between"):
            for entry in scale["monotonicity"][level]:
                want = sorted((g + 1, a + 1, p) for g, grp in enumerate(entry["groups"])
                              for a, p in enumerate(grp["p"]))
                got = sorted((int(e.get("data-group")), int(e.get("data-step")),
                              float(e.get("data-p"))) for e in mine
                             if e.get("data-level") == level and
                             int(e.get("data-item")) == entry["item"])
                check(len(got) == len(want) and all(
                    w[:2] == g[:2] and abs(w[2] - g[2]) <= 1e-12 for w, g in zip(want, got)),
                    label + f": figure scale {s} item {entry['item']} {level}: its points")
    check(len(points) == sum(
        len(grp["p"]) for scale in fit["scales"] for level in ("within", "between")
        for entry in scale["monotonicity"][level] for grp in entry["groups"]),
        label + ": no other points")


def write_file(path, rng, objects, items, categories, table):
    lines = []
    for o in range(1, objects + 1):
        level = rng.gauss(0, 1)
        for _ in range(rng.randint(1, 12)):
            theta = level + rng.gauss(0, 1)
            row = [min(categories - 1, max(0, int(round(theta + rng.gauss(0, 1) + k * 0.3))))
                   for k in range(items)]
            lines.append((o, row))
    with open(path, "w") as out:
        if table:
            out.write("obj," + ",".join(NAMES[k % 2].format(k + 1) for k in range(items)) + "\n")
            for o, row in lines:
                out.write(f"o{o}," + ",".join(map(str, row)) + "\n")
        else:
            for o, row in lines:
                out.write(f"{o} " + " ".join(map(str, row)) + "\n")
    return len(lines), objects


def check_scale(scale, n_subjects, n_objects, m, label):
    check(set(scale) == {"items", "monotonicity", "iio", "icc"}, label + ": scale keys")
    items = scale["items"]
    check(items == sorted(items), label + ": items ascending")
    for level, total in (("within", n_subjects), ("between", n_objects)):
        entries = scale["monotonicity"][level]
        check([e["item"] for e in entries] == items, f"{label}: {level} items")
        for e in entries:
            check(set(e) == MONO, f"{label}: monotonicity keys")
            check(set(e["total"]) == TOTAL and all(set(s) == STEP for s in e["steps"]),
                  f"{label}: step keys")
            check(len(e["steps"]) == m, f"{label}: one step entry per step")
            if e["groups"]:
                check(all(set(g) == GROUP and len(g["counts"]) == m + 1 for g in e["groups"]),
                      f"{label}: group keys")
                check(sum(g["n"] for g in e["groups"]) == total,
                      f"{label}: {level} groups hold every unit")
        iio = scale["iio"][level]
        check(set(iio) == {"items", "pairs", "HT"}, f"{label}: iio keys")
        check(all(set(s) == SUMMARY for s in iio["items"]), f"{label}: summary keys")
        check(len(iio["pairs"]) == len(items) * (len(items) - 1) // 2, f"{label}: every pair")
        for p in iio["pairs"]:
            check(set(p) == PAIR and all(set(g) == PAIR_GROUP for g in p["groups"]),
                  f"{label}: pair keys")
            order = scale["iio"]["order"]
            check(order.index(p["items"][0]) < order.index(p["items"][1]), f"{label}: pair order")
    check(sorted(scale["iio"]["order"]) == items, f"{label}: order")
    check(set(scale["iio"]["removed"]) <= set(items), f"{label}: removed")
    check(all(set(c) == ICC | {"item"} for c in scale["icc"]["items"]) and
          set(scale["icc"]["scale"]) == ICC, f"{label}: icc keys")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    rsvg = shutil.which("rsvg-convert")
    rng = random.Random(5)
    with tempfile.TemporaryDirectory() as folder:
        def run(*options):
            return subprocess.run([binary, *options], cwd=folder, capture_output=True, text=True)

        n, s = write_file(os.path.join(folder, "d.in"), rng, 40, 5, 4, False)
        nt, st = write_file(os.path.join(folder, "d.csv"), rng, 30, 4, 3, True)
        # Usage errors name the option.
        for bad, name in ((["--minvi=-1"], "--minvi"), (["--minvi=x"], "--minvi"),
                          (["--minsize=0"], "--minsize"), (["--minsize=1.5"], "--minsize"),
                          (["--fit-figure=f.svg"], "--fit-figure")):
            r = run("--cut-off=1", *bad, "d.in")
            check(r.returncode == 2 and name in r.stderr, f"usage error for {bad}: {r.stderr!r}")
        r = run("--cut-off=1", "--json=o.json", "-q", "d.in")
        check(r.returncode == 0 and json.load(open(os.path.join(folder, "o.json")))["fit"] is None,
              "fit is null without --fit")
        cases = [
            (["--cut-off=1"], "d.in", n, s, 1),
            (["--polytomous"], "d.in", n, s, 3),
            (["--polytomous", "--weighting=subjects", "--select=0.1"], "d.in", n, s, 3),
            (["--cut-off=0", "--weighting=subjects", "--select=0.1"], "d.in", n, s, 1),
            (["--format=csv", "--polytomous"], "d.csv", nt, st, 2),
            (["--format=csv", "--cut-off=0", "--minvi=0.1", "--minsize=7"], "d.csv", nt, st, 1),
            (["--format=csv", "--polytomous", "--select=0.1"], "d.csv", nt, st, 2),
        ]
        for options, data, subjects, objects, m in cases:
            label = " ".join(options)
            r = run(*options, "--fit", "--json=o.json", "--fit-figure=f.svg", "-o", "r.out", data)
            if r.returncode != 0:
                failures.append(f"{label}: status {r.returncode}: {r.stderr}")
                continue
            results = json.load(open(os.path.join(folder, "o.json")))
            fit = results["fit"]
            check(set(fit) == {"minvi_monotonicity", "minvi_iio", "minsize", "scales"},
                  label + ": fit keys")
            scales = 1 + (len(results["selection"]["scales"]) if results["selection"] else 0)
            check(len(fit["scales"]) == scales, label + ": one entry per scale")
            check(fit["scales"][0]["items"] == list(range(1, len(results["items_used"]) + 1)),
                  label + ": the first scale holds every item")
            for scale in fit["scales"]:
                check_scale(scale, subjects, objects, m, label)
            if "--minvi=0.1" in options:
                check(fit["minvi_monotonicity"] == 0.1 and fit["minvi_iio"] == 0.1 and
                      fit["minsize"] == 7, label + ": settings")
            else:
                check(fit["minvi_monotonicity"] == 0.03 and abs(fit["minvi_iio"] - 0.03 * m) < 1e-15,
                      label + ": default minvi")
            report = open(os.path.join(folder, "r.out"), encoding="latin-1").read()
            check("\nModel fit\n" in report, label + ": report section")
            check(r.stdout.count("monotonicity within subjects") == scales, label + ": console")
            check_names(report, data.endswith(".csv"), len(results["items_used"]), label)
            svg = os.path.join(folder, "f.svg")
            try:
                root = ET.parse(svg).getroot()
                points = [e for e in root.iter() if e.get("class") == "srf-point"]
                check(len(points) > 0, label + ": figure points")
                check_figure(root, fit, m, label)
            except ET.ParseError as error:
                failures.append(f"{label}: figure does not parse: {error}")
            if rsvg:
                png = subprocess.run([rsvg, svg, "-o", os.path.join(folder, "f.png")])
                check(png.returncode == 0, label + ": figure renders")
    for f in failures:
        print("fit_cli_test: FAIL: " + f, file=sys.stderr)
    print(f"fit_cli_test: {'FAIL' if failures else 'ok'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
