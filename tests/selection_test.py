#!/usr/bin/env python3
"""The test-guided selection of items into scales (--select), whole runs.

  1. The reference table of the selection on tests/data/autonomy.txt: the
     assignments exactly, the scale figures to the digits given.
  2. A table of small files, each made to show one edge case (one item, no
     eligible start pair, standard errors of 0, items whose E is 0, two
     scales, ties), and random files: the JSON `selection`, the report's
     section and the console lines against the independent computation of
     tests/reference/selection_ref.py.
  3. Without --select nothing changes: the report and the console are those of
     the run without it up to the selection's own lines, and the JSON has
     `selection` null.

Usage: python3 tests/selection_test.py --binary BUILD/nescal [--random N] [--seed S]
Exit status 0 when every check passes, 1 otherwise (each failure is named).
"""

from __future__ import annotations

import argparse
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.append(os.path.join(HERE, "reference"))  # PYTHONPATH may name another reference
import harness  # noqa: E402
import selection_ref  # noqa: E402
import steps_ref  # noqa: E402

checks = harness.Checks("selection_test")
failures = checks.failures
fail = checks.fail
AUTONOMY = os.path.join(HERE, "data", "autonomy.txt")


def run(binary, args, folder):
    proc = harness.run(binary, args, folder)
    return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


def read(folder, name):
    return harness.read(folder, name).decode("latin-1")


# ------------------------------------------------------- the reference table

# Run options, assignment, and per scale: items, within H (SE), between H (SE),
# None where the issue gives no figure; figures as the issue writes them.
REFERENCE_TABLE = [
    (["--polytomous"], [0, 0, 0, 0, 1, 1, 0],
     [([5, 6], "0.4871660403", "0.06263600328", None, None)]),
    (["--polytomous", "--weighting=subjects"], [0, 0, 0, 0, 1, 1, 1],
     [([5, 6, 7], "0.4791521207", "0.03747920486", "0.09649184325", "0.0672729056")]),
    (["--cut-off=2"], [1, 0, 0, 1, 1, 0, 1],
     [([1, 7, 4, 5], "0.5805709813", "0.0488960172", "0.1426526991", "0.08884673248")]),
    (["--cut-off=2", "--weighting=subjects"], [0, 0, 0, 1, 2, 2, 1],
     [([4, 7], "0.6155844156", None, None, None), ([5, 6], "0.4772202999", None, None, None)]),
]


def agrees(got, given: str) -> bool:
    """`got` rounds to `given`: within half a unit of its last digit."""
    decimals = len(given.split(".")[1])
    return got is not None and abs(got - float(given)) <= 0.5 * 10.0 ** -decimals


def check_reference_table(binary, workdir) -> None:
    folder = os.path.join(workdir, "table")
    os.makedirs(folder)
    shutil.copy(AUTONOMY, folder)
    for options, assignment, scales in REFERENCE_TABLE:
        where = "nescal " + " ".join(options) + " --select"
        status, _, err = run(binary, options + ["--select", "--json=r.json", "-q",
                                                "autonomy.txt"], folder)
        if status != 0:
            fail(f"{where}: status {status}, {err!r}")
            continue
        sel = json.loads(read(folder, "r.json"))["selection"]
        if sel["assignment"] != assignment:
            fail(f"{where}: assignment {sel['assignment']}, the issue's {assignment}")
        if [s["items"] for s in sel["scales"]] != [s[0] for s in scales]:
            fail(f"{where}: scales {[s['items'] for s in sel['scales']]}")
            continue
        for got, (_, hw, sew, hb, seb) in zip(sel["scales"], scales):
            for kind, key, given in (("within", "value", hw), ("within", "se", sew),
                                     ("between", "value", hb), ("between", "se", seb)):
                if given is not None and not agrees(got[kind][key], given):
                    fail(f"{where}: {kind} {key} {got[kind][key]!r}, the issue's {given}")


# ---------------------------------------------------------- small files

def lines_of(objects) -> str:
    return "".join(f"{code} " + " ".join(map(str, row)) + "\n"
                   for code, rows in enumerate(objects, start=1) for row in rows)


def simulate(seed, n_objects, n_subjects, blocks, noise=0.7, object_sd=0.8):
    """0/1 answers: each block of thresholds is a scale of its own latent trait,
    an object effect plus a subject effect; a subject passes an item when its
    trait plus noise exceeds the item's threshold."""
    rng = random.Random(seed)
    objects = []
    for _ in range(n_objects):
        effects = [rng.gauss(0, object_sd) for _ in blocks]
        rows = []
        for _ in range(n_subjects):
            traits = [e + rng.gauss(0, 1) for e in effects]
            rows.append([int(t + rng.gauss(0, noise) > c)
                         for t, block in zip(traits, blocks) for c in block])
        objects.append(rows)
    return objects


def columns(objects, picks):
    """The file with response columns `picks` (0-based) of `objects`."""
    return [[[row[p] for p in picks] for row in rows] for rows in objects]


def permuted_copy(objects, seed):
    """Columns 1, 2 followed by the same two columns with each object's
    subjects shuffled: the two pairs have the same counts in every object."""
    rng = random.Random(seed)
    out = []
    for rows in objects:
        order = list(range(len(rows)))
        rng.shuffle(order)
        out.append([row[:2] + rows[order[j]][:2] for j, row in enumerate(rows)])
    return out


def small_cases():
    """(name, objects, what the reference must show for the case to stand)."""
    guttman = simulate(3, 10, 15, [[-1.0, -0.3, 0.4, 1.1]], noise=0.4)
    alike = [[[0, 0, 0], [1, 0, 0], [1, 1, 0], [1, 1, 1], [1, 1, 1], [0, 1, 0], [1, 0, 0],
              [1, 1, 0]]] * 5
    everybody = [[row + [1] for row in rows] for rows in guttman]
    return [
        ("one item", columns(guttman, [1]), lambda r: r["assignment"] == [0]),
        ("no eligible start pair", simulate(5, 3, 4, [[0.0], [0.2], [-0.2]], noise=2.0),
         lambda r: not r["scales"]),
        ("objects alike: standard errors of 0", alike,
         lambda r: any(s["z"] == math.inf for sc in r["scales"] for s in sc["steps"])),
        ("an item everybody passes: E = 0", everybody,
         lambda r: r["assignment"][-1] == 0 and r["reasons"][-1] == "answered_alike"),
        ("every item failed by every subject", [[[0, 0, 0]] * 4] * 3,
         lambda r: r["reasons"] == ["answered_alike"] * 3),
        ("every item but one answered alike",
         [[[0, 1, row[0]] for row in rows] for rows in guttman],
         lambda r: r["reasons"] == ["answered_alike", "answered_alike", "not_significant"]),
        ("two scales in one pool",
         simulate(7, 12, 12, [[-0.8, 0.0, 0.8], [-0.6, 0.1, 0.9]], noise=0.4),
         lambda r: len(r["scales"]) == 2),
        # Start pair (1, 2), H = 1 as item 1 implies item 2; then copies 3 and 4.
        ("tie of candidates: two copies of an item",
         [[[row[0] * row[1], row[1], row[2], row[2]] for row in rows] for rows in guttman],
         lambda r: any("tie of the scale's H" in b for b in r["borderline"])),
        ("tie of start pairs: one pair's counts twice", permuted_copy(guttman, 9),
         lambda r: any("start pair: a tie" in b for b in r["borderline"])),
        ("a negative pair keeps an item out",
         [[row[:3] + [1 - row[1]] for row in rows] for rows in guttman],
         lambda r: r["assignment"][3] == 0),
    ]


def random_cases(count, seed):
    rng = random.Random(seed)
    for i in range(count):
        n_blocks = rng.choice([1, 1, 2])
        blocks = [[rng.uniform(-1.2, 1.2) for _ in range(rng.randint(1, 4))]
                  for _ in range(n_blocks)]
        if sum(map(len, blocks)) < 2:
            blocks[0].append(0.3)
        objects = simulate(seed * 1000 + i, rng.randint(2, 9), rng.randint(1, 14), blocks,
                           noise=rng.uniform(0.2, 1.5), object_sd=rng.uniform(0, 1.2))
        objects[0] = objects[0] + objects[0][:1]  # one object with two subjects at least
        yield f"random {i}", objects, None


def cell(x) -> str:
    if x is None:
        return "    ---"
    return "    ***" if x == math.inf else "%7.3f" % x


def cells_near(x) -> set[str]:
    """The cells a value may print as: its own, and where it lies within a
    few units of the last place of a rounding border, the cell on either side
    (the program's and the reference's arithmetic may round it apart)."""
    if x is None or x == math.inf:
        return {cell(x)}
    nudge = 1e-9 * max(1.0, abs(x))
    return {cell(x), cell(x - nudge), cell(x + nudge)}


def lines_agree(got: str, want: str, values) -> bool:
    """A report line against the reference's: its label exactly, each cell
    as one of the cells its reference value may print as."""
    width = 7
    label = len(want) - width * len(values)
    if len(got) != len(want) or got[:label] != want[:label]:
        return False
    return all(got[label + width * c:label + width * (c + 1)] in cells_near(v)
               for c, v in enumerate(values))


def expected_section_lines(ref, sel) -> tuple[list[str], dict]:
    """The report's lines of every scale's steps and figures, and the
    unscalable items, from the reference."""
    lines = []
    figures = {}  # the reference values behind the cells of a line, by line
    for s, scale in enumerate(sel["scales"]):
        lines.append(f"Scale {s + 1} : items" + "".join(f" {k}" for k in ref["scales"][s]["items"]))
        steps = scale["steps"]
        shown = [steps[:2]] + [[st] for st in steps[2:]]  # the start pair is one step
        for group in shown:
            label = "".join("%4d" % (st["item"] + 1) for st in group)
            st = group[0]
            lines.append(label.ljust(12) + cell(float(st["h"])) + cell(st["z"]) + cell(st["z_star"]))
        for kind, name in (("within", "Within"), ("between", "Between"), ("ratio", "Ratio")):
            e = ref["scales"][s][kind]
            values = [e["value"], e["se"], e["lower"], e["upper"]]
            lines.append(name.ljust(12) + "".join(cell(v) for v in values))
            figures[len(lines) - 1] = values
    if not sel["scales"]:
        lines.append("No scale found.")
    unscalable = ref["unscalable"]
    lines.append("Unscalable items :" + ("".join(f" {k}" for k in unscalable)
                                          if unscalable else " none"))
    words = {"no_other_item": "no other item is left to pair it with",
             "below_bound": "its H with every other item left is below C",
             "not_significant": "its H with another item left reaches C, but not significantly",
             "answered_alike": "every subject passes it or every subject fails it, so its "
                               "coefficients are 1 or undefined by construction, not by fit"}
    for k, why in zip(unscalable, ref["unscalable_reasons"]):
        lines.append(f"  item {k}: {words[why]}")
    return lines, figures


def expected_console_lines(ref) -> list[str]:
    def number(x):
        return "---" if x is None else "%.3f" % x
    lines = []
    for s, scale in enumerate(ref["scales"], start=1):
        w, b = scale["within"], scale["between"]
        lines.append(f"Scale {s} : H within {number(w['value'])} (s.e. {number(w['se'])}), "
                     f"between {number(b['value'])} (s.e. {number(b['se'])}); items"
                     + "".join(f" {k}" for k in scale["items"]))
    lines.append("Unscalable items :" + ("".join(f" {k}" for k in ref["unscalable"])
                                          if ref["unscalable"] else " none"))
    return lines


def close(got, want, where) -> None:
    """The JSON selection against the reference's: structure exactly, numbers
    to 1e-9 relative."""
    if isinstance(want, dict):
        if not isinstance(got, dict) or set(got) != set(want):
            fail(f"{where}: keys {sorted(got) if isinstance(got, dict) else got!r}, "
                 f"expected {sorted(want)}")
            return
        for k in want:
            close(got[k], want[k], f"{where}.{k}")
    elif isinstance(want, list):
        if not isinstance(got, list) or len(got) != len(want):
            fail(f"{where}: {got!r}, expected {want!r}")
            return
        for i, (g, w) in enumerate(zip(got, want)):
            close(g, w, f"{where}[{i}]")
    elif isinstance(want, float) and isinstance(got, (int, float)):
        if abs(got - want) > 1e-9 * max(1.0, abs(want)):
            fail(f"{where}: {got!r}, expected {want!r}")
    elif got != want:
        fail(f"{where}: {got!r}, expected {want!r}")


def check_case(binary, folder, name, objects, stands, kind="--cut-off=0", weighting="objects",
               bound=0.3, alpha=0.05):
    """One run of `kind` (a cut-off option or --polytomous) under `weighting`
    against the reference; False where the reference leaves it undecided."""
    os.makedirs(folder)
    with open(os.path.join(folder, "d.txt"), "w") as f:
        f.write(lines_of(objects))
    polytomous = kind == "--polytomous"
    cut = None if polytomous else int(kind.split("=")[1])
    analysis = steps_ref.Analysis(objects, polytomous=polytomous, cut=cut, weighting=weighting)
    sel = selection_ref.select(analysis, bound, alpha)
    if stands is not None and not stands(sel):
        fail(f"{name}: the file does not show its case: {sel['assignment']} {sel['borderline']}")
    # A decision that exact and double arithmetic may take apart: a random
    # file is left out, a file of the table must not rest on one.
    doubtful = [b for b in sel["borderline"] if "tie" not in b or stands is None]
    if doubtful:
        if stands is not None:
            fail(f"{name}: the file rests on a borderline decision: {doubtful}")
        return False
    ref = selection_ref.selection_results(analysis, bound, alpha, sel=sel)
    options = [kind, f"--weighting={weighting}", f"--select={bound}", f"--alpha={alpha}",
               "--json=r.json", "d.txt"]
    status, out, err = run(binary, options, folder)
    if status != 0:
        fail(f"{name}: status {status}, {err!r}")
        return True
    close(json.loads(read(folder, "r.json"))["selection"], ref, name + ": selection")
    report = read(folder, "NESCAL.OUT")
    if {"nan", "inf"} & set(report.lower().split()):
        fail(f"{name}: the report shows nan or inf")
    # The section's lines after its opening paragraph, headings aside.
    section = report[report.find("Test-guided selection of items into scales :"):]
    body = section.split("\n\n", 2)[2].split("\n")
    got = [line for line in body if line and line.split()[0] not in ("Steps", "H")]
    want, figures = expected_section_lines(ref, sel)
    if len(got) != len(want) or not all(
            g == w or (i in figures and lines_agree(g, w, figures[i]))
            for i, (g, w) in enumerate(zip(got, want))):
        fail(f"{name}: the report's selection lines\n" + "\n".join(got) + "\nexpected\n"
             + "\n".join(want))
    console = out.split("\n")
    tail = console[console.index("Output is on file NESCAL.OUT .") - 2 - len(ref["scales"]):
                   console.index("Output is on file NESCAL.OUT .") - 1]
    if tail != expected_console_lines(ref):
        fail(f"{name}: console lines {tail!r}, expected {expected_console_lines(ref)!r}")
    return True


def check_small_cases(binary, workdir, count, seed) -> tuple[int, int]:
    """The runs compared, and the random files left out."""
    objects = steps_ref.load(AUTONOMY)
    if "borderline" not in selection_ref.select(steps_ref.Analysis(objects, cut=2)):
        fail("tests/reference/selection_ref.py does not name its borderline decisions")
        return 0, 0
    compared = tried = 0
    for i, (name, objects, stands) in enumerate(list(small_cases()) +
                                                list(random_cases(count, seed))):
        compared += check_case(binary, os.path.join(workdir, f"case{i}"), name, objects, stands)
        tried += 1
    # The random files with subjects weighted alike, and as items of two
    # categories, each of whose edge cases may fall elsewhere.
    for i, (name, objects, _) in enumerate(random_cases(count // 2, seed + 1)):
        kind, weighting = (("--polytomous", "objects"), ("--cut-off=0", "subjects"),
                           ("--polytomous", "subjects"))[i % 3]
        if polytomous_refused(kind, objects):
            continue
        compared += check_case(binary, os.path.join(workdir, f"other{i}"),
                               f"{name} {kind} --weighting={weighting}", objects, None, kind,
                               weighting)
        tried += 1
    # Other bounds and levels, cut-off points and weightings on the real data.
    runs = [("--cut-off=3", "objects", 0.3, 0.05), ("--cut-off=2", "objects", 0.45, 0.01),
            ("--cut-off=1", "subjects", 0.2, 0.2), ("--polytomous", "objects", 0.2, 0.1),
            ("--polytomous", "subjects", 0.4, 0.05), ("--cut-off=2", "objects", 0, 0.05)]
    for j, (kind, weighting, bound, alpha) in enumerate(runs):
        compared += check_case(binary, os.path.join(workdir, f"autonomy{j}"),
                               f"autonomy {kind} --weighting={weighting} --select={bound} "
                               f"--alpha={alpha}", objects, None, kind, weighting, bound, alpha)
        tried += 1
    return compared, tried - compared


def polytomous_refused(kind, objects) -> bool:
    """A polytomous run needs two different answers in the file."""
    return kind == "--polytomous" and len({v for rows in objects for r in rows for v in r}) < 2


# ------------------------------------------------ nothing else changes

def check_unchanged(binary, workdir) -> None:
    folder = os.path.join(workdir, "unchanged")
    os.makedirs(folder)
    shutil.copy(AUTONOMY, folder)
    base = ["--cut-off=2", "--scores", "--se", "autonomy.txt"]
    _, plain_out, _ = run(binary, base + ["-o", "plain.out", "--json=plain.json"], folder)
    status, out, err = run(binary, base + ["-o", "sel.out", "--json=sel.json", "--select"],
                           folder)
    if status != 0:
        fail(f"--select: status {status}, {err!r}")
        return
    plain = read(folder, "plain.out").split("\n")
    selected = read(folder, "sel.out").split("\n")
    for lines in (plain, selected):
        lines[14:19] = []  # the report's name, the date and the hour
    if selected[:len(plain) - 1] != plain[:-1] or \
            not selected[len(plain) - 1].startswith("Test-guided selection"):
        fail("--select changes the report before its own section, or the section is not last")
    summary = plain_out.replace("plain.out", "sel.out")
    cut = summary.index("\nOutput is on file")
    if not out.startswith(summary[:cut]) or not out.endswith(summary[cut:]):
        fail(f"--select changes the console beyond its own lines: {out[-400:]!r}")
    if json.loads(read(folder, "plain.json"))["selection"] is not None:
        fail("JSON without --select: selection is not null")
    with_sel = json.loads(read(folder, "sel.json"))
    without = json.loads(read(folder, "plain.json"))
    del with_sel["selection"], without["selection"]
    with_sel["report_file"] = without["report_file"]
    if with_sel != without:
        fail("--select changes the other JSON results")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--random", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    workdir = tempfile.mkdtemp(prefix="nescal-selection-")
    try:
        check_reference_table(binary, workdir)
        compared, left_out = check_small_cases(binary, workdir, args.random, args.seed)
        check_unchanged(binary, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"selection_test: {len(REFERENCE_TABLE)} reference rows, {compared} runs against "
          f"the independent selection ({left_out} random files left out: a decision at a "
          f"border); {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
