#!/usr/bin/env python3
"""Tables as other programs export them, run as a user would type the run.

The autonomy data (tests/data/autonomy.txt) written as R's write.csv and
write.csv2 write it, with and without row names, as a spreadsheet's ";" CSV
with a byte order mark and CR LF line ends, and as a tab-separated file whose
object column is text. Each is run with only --format and --object (and the
option a message names where it names one) and must give the figures of the
plain file; each file that needs an option says which, in one exact line. The
run also names the items: the console lists them before the summary, the
selection's lines and the standard errors' labels name them.

Usage: python3 tests/exports_test.py --binary BUILD/nescal --source SOURCE_DIR
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

failures = []

NAMES = ["Listen", "Choose", "Explain", "Encourage", "Praise", "Ideas", "Opinion"]
TEACHERS = ["Ms Brown", "Mr de Vries", "Ms O'Neil", "Mr Li", "Ms Jansen", "Mr Smith, Jr.",
            "Ms Bakker", "Mr Visser", "Ms Mulder", "Mr Bos", "Ms Peters", "Mr Dekker",
            "Ms Dijkstra", "Mr Hendriks"]


def fail(message):
    failures.append(message)
    print("exports_test: FAIL: " + message, file=sys.stderr)


def run(binary, args, folder):
    proc = subprocess.run([binary] + args, cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8")


def quoted(text):
    return '"' + text.replace('"', '""') + '"'


def exports(rows):
    """(name, bytes, options as a user types them, the message line that
    names an option still needed or None, that option, row names?)."""
    header = ["Teacher"] + NAMES
    out = []

    def r_csv(sep, row_names):
        # R quotes the header and text, not numbers; write.csv2 uses ";".
        lines = [sep.join(([quoted("")] if row_names else []) + [quoted(n) for n in header])]
        for i, (code, answers) in enumerate(rows, start=1):
            lines.append(sep.join(([quoted(str(i))] if row_names else [])
                                  + [str(code)] + [str(a) for a in answers]))
        return ("\n".join(lines) + "\n").encode()

    hint = ("nescal: data file {}, line 1: the header splits on \";\", not on \",\": "
            "give --separator=';'")
    out.append(("write.csv.csv", r_csv(",", True), ["--format=csv", "--object=Teacher"],
                None, None, True))
    out.append(("write.csv-no-row-names.csv", r_csv(",", False),
                ["--format=csv", "--object=Teacher"], None, None, False))
    # Row names and no --object: the object column is the first named one.
    out.append(("write.csv-default-object.csv", r_csv(",", True), ["--format=csv"],
                None, None, True))
    out.append(("write.csv2.csv", r_csv(";", True), ["--format=csv", "--object=Teacher"],
                hint.format("write.csv2.csv"), "--separator=;", True))
    out.append(("write.csv2-no-row-names.csv", r_csv(";", False),
                ["--format=csv", "--object=Teacher"], hint.format("write.csv2-no-row-names.csv"),
                "--separator=;", False))
    sheet = "\r\n".join([";".join(header)] + [";".join([str(c)] + [str(a) for a in ans])
                                             for c, ans in rows]) + "\r\n"
    out.append(("sheet.csv", b"\xef\xbb\xbf" + sheet.encode(),
                ["--format=csv", "--object=Teacher"], hint.format("sheet.csv"), "--separator=;",
                False))
    tsv = "\n".join(["\t".join(header)]
                    + ["\t".join([TEACHERS[c - 1]] + [str(a) for a in ans])
                       for c, ans in rows]) + "\n"
    out.append(("stats.tsv", tsv.encode(), ["--format=tsv", "--object=Teacher"], None, None,
                False))
    return out


def figures(results):
    """The JSON results without what names the files and the objects."""
    drop = ("data_file", "report_file", "items_in_file", "items_used", "item_names",
            "subjects_left_out")
    out = {k: v for k, v in results.items() if k not in drop}
    out["scores"] = [{k: v for k, v in s.items() if k not in ("code", "subjects_left_out")}
                     for s in results["scores"]]
    return out


def section(report, title):
    start = report.find(title)
    return report[start:] if start >= 0 else ""


def check_names(name, console, report, plain_console):
    """The table run names its items where the plain run numbers them."""
    listing = "Items in the scale:\n  item  column  name\n"
    if listing not in console or console.index(listing) > console.index("SUMMARY OF RESULTS"):
        fail(f"{name}: the console does not list the items before the summary")
    short = [n if len(n) <= 6 else n[:5] + "~" for n in NAMES]
    row = "    " + "".join(s.rjust(7) for s in short) + "\n"
    if console.count(row) != 2:
        fail(f"{name}: the console summary lacks the row of names {row!r}")
    # The selection's console lines: the plain run's numbers, each with its name.
    for line in plain_console.split("\n"):
        if line.startswith(("Scale ", "Unscalable items :")):
            head, _, numbers = line.rpartition("items ") if line.startswith("Scale") else \
                ("Unscalable items :", "", line[len("Unscalable items :"):])
            head = head + "items " if line.startswith("Scale") else head + " "
            named = ", ".join(f"{k} {NAMES[int(k) - 1]}" for k in numbers.split())
            if head + named not in console:
                fail(f"{name}: the console lacks {head + named!r}")
    errors = section(report, "Within-subject scalability coefficients :\n")
    pairs = [line for line in errors.split("\n")[4:] if line and not line.startswith("Items")]
    eight = [n if len(n) <= 8 else n[:7] + "~" for n in NAMES]
    if not pairs or not any(line.startswith(eight[0].ljust(9)) for line in pairs):
        fail(f"{name}: the standard errors' labels do not name the items")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    with open(os.path.join(args.source, "tests", "data", "autonomy.txt")) as f:
        rows = [(int(p[0]), [int(x) for x in p[1:]]) for p in (line.split() for line in f)
                if p]
    analyses = [["--cut-off=2", "--se", "--select"], ["--polytomous"],
                ["--cut-off=3", "--weighting=subjects"]]
    with tempfile.TemporaryDirectory(prefix="nescal-exports-") as folder:
        with open(os.path.join(folder, "plain.txt"), "w") as f:
            f.write("".join(" ".join(map(str, [c] + a)) + "\n" for c, a in rows))
        for analysis in analyses:
            status, plain_console, err = run(binary, analysis + ["--scores", "--json=p.json",
                                                                 "-o", "p.out", "plain.txt"],
                                             folder)
            if status != 0:
                fail(f"plain {analysis}: status {status}, {err!r}")
                continue
            with open(os.path.join(folder, "p.json")) as f:
                plain = figures(json.load(f))
            for name, data, options, hint, needed, row_names in exports(rows):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
                where = f"{name} {' '.join(options + analysis)}"
                outputs = ["--scores", "--json=t.json", "-o", "t.out", name]
                status, console, err = run(binary, options + analysis + outputs, folder)
                if hint is not None:
                    # The message names the option; the user gives it.
                    if status != 1 or err.split("\n")[0] != hint:
                        fail(f"{where}: status {status}, stderr {err!r}; expected 1, {hint!r}")
                    options = options + [needed]
                    where += " " + needed
                    status, console, err = run(binary, options + analysis + outputs, folder)
                note = (f"Column 1 of {name} has no name: read as row names, neither object "
                        "codes nor an item.\n") if row_names else ""
                unwarned = "".join(line for line in err.splitlines(keepends=True)
                                   if not line.startswith("Warning: "))
                if status != 0 or unwarned != note:
                    fail(f"{where}: status {status}, stderr {err!r}")
                    continue
                with open(os.path.join(folder, "t.json")) as f:
                    table = json.load(f)
                if table["item_names"] != NAMES:
                    fail(f"{where}: item_names {table['item_names']}")
                # Positions among the item columns: row names and the object column left out.
                if table["items_used"] != list(range(1, len(NAMES) + 1)):
                    fail(f"{where}: items_used {table['items_used']}")
                got = figures(table)
                got["warnings"] = [dict(w, text=w["text"].replace(f" ({NAMES[w['item'] - 1]})",
                                                                   ""))
                                   for w in got.get("warnings", [])]
                if got != plain:
                    fail(f"{where}: figures differ from the plain file's in "
                         f"{[k for k in plain if got.get(k) != plain[k]]}")
                if "--select" in analysis:
                    with open(os.path.join(folder, "t.out")) as f:
                        check_names(where, console, f.read(), plain_console)
    print(f"exports_test: {len(analyses) * len(exports(rows))} exports compared with the "
          f"plain file; {len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
