#!/usr/bin/env python3
"""Tables exported the way spreadsheets write them, held against plain files.

Each random case draws two-level data and writes them twice:

  * as a spreadsheet would export them: a header line, a UTF-8 byte order
    mark and CR LF line ends (csv) or LF (tsv), text codes such as "T12",
    "ward-3" or "x, y" (quoted in csv as spreadsheets quote them), text
    columns, the object column anywhere, the rows sorted by subject so that
    the lines of an object stand apart, and missing answers as empty cells,
    NA, "." or a code given with --missing;
  * as the equivalent plain file: the subjects with a missing answer on a used
    item removed, the lines of each object together, the objects in the order
    of their first line in the table, integer codes, the used items alone.

Some drawings are analysed by their items' steps (--polytomous), with scores
from a lowest one other than 0; the others are cut into yes and no.

The table's run must end as the plain run does and, when it gets through,
give the same JSON figures to the last digit and the same report from the
counts of items on; the codes, the item names and the counts of left-out
subjects must be those of the drawing. The plain file with the missing answers
put back as codes, read with --missing, must give the plain run's figures too:
in a polytomous run those codes widen no range of scores.

Usage: python3 tests/table_test.py --binary BUILD/nescal [--cases N] [--seed S]
Exit status 0 when every check passes, 1 otherwise (each failure is named).
"""

import argparse
import json
import re
import os
import random
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
import harness  # noqa: E402

checks = harness.Checks("table_test")
failures = checks.failures
fail = checks.fail

CODES = ["T{}", "ward-{}", "x, y {}", "say \"{}\"", "Zo\u00eb {}", "{}", " {} lead"]
MISSING_CODES = [9, -99]
SCORE_WIDTH = 56  # the columns of a scores line after its code


def run(binary, args, folder):
    proc = harness.run(binary, args, folder)
    return proc.returncode, proc.stdout, proc.stderr


class Case:
    """One drawing: objects, subjects, items, text columns, missing cells."""

    def __init__(self, rng, index, fmt):
        self.index = index
        self.fmt = fmt
        self.separator = rng.choice([",", ";"]) if fmt == "csv" else "\t"
        n_items = rng.randint(2, 9)
        n_objects = rng.randint(1, 14)
        pattern = rng.choice(CODES if fmt == "csv" else ["T{}", "ward-{}", "{}"])
        self.codes = [pattern.format(rng.randint(1, 99) * 100 + o) for o in range(n_objects)]
        self.item_names = ["q%d" % (k + 1) for k in range(n_items)]
        everything = rng.random() < 0.25  # no text columns, no --items: every column used
        names = ["teacher"] + self.item_names + ([] if everything else ["age", "class"])
        rng.shuffle(names)
        self.header = names
        self.missing_codes = rng.sample(MISSING_CODES, rng.randint(0, 2))
        marks = ["", "NA", "."] + [str(c) for c in self.missing_codes]
        self.polytomous = rng.random() < 0.4
        top = rng.randint(1, 5)
        low = rng.choice([0, 1, 3]) if self.polytomous else 0  # scores low..low + top
        rows = []  # (code, answers by item name, missing flags)
        for o, code in enumerate(self.codes):
            gone = rng.random() < 0.1  # every subject of this object misses an answer
            for _ in range(rng.choice([1, 2, 3, rng.randint(2, 25)])):
                answers = {name: str(rng.randint(low, low + top)) for name in self.item_names}
                if gone or rng.random() < 0.15:
                    answers[rng.choice(self.item_names)] = rng.choice(marks)
                rows.append((code, answers))
        rng.shuffle(rows)  # sorted by subject: the objects' lines apart
        self.rows = rows
        # The used items: all, or some by names or positions in any order.
        if everything:
            self.used = [n for n in names if n != "teacher"]
            self.items_option = None
        else:
            self.used = rng.sample(self.item_names, rng.randint(2, n_items))
            item_columns = [n for n in names if n != "teacher"]
            self.items_option = ",".join(
                n if rng.random() < 0.5 else str(item_columns.index(n) + 1) for n in self.used)
        self.object_option = None if names[0] == "teacher" else "teacher"
        if self.object_option is None and rng.random() < 0.3:
            self.object_option = "teacher"
        cut_offs = [rng.randint(0, top - 1) if top > 1 else 0 for _ in self.used]
        self.cut_option = ("--cut-off=%d" % cut_offs[0] if rng.random() < 0.5
                           else "--cut-offs=" + ",".join(map(str, cut_offs)))
        order = list(range(1, len(self.used) + 1))
        rng.shuffle(order)
        self.order_option = rng.choice(["--order=input", "--order=popularity",
                                        "--order=" + ",".join(map(str, order))])
        if self.polytomous:
            self.cut_option = "--polytomous"
            self.order_option = "--order=popularity"
        self.more = rng.sample(["--scores", "--se", "--weighting=subjects"], rng.randint(0, 3))

    def is_missing(self, cell):
        return cell.strip() in ("", "NA", ".") or int(cell) in self.missing_codes

    def table(self):
        """The table's bytes, as the spreadsheet exports it."""
        end = "\r\n" if self.fmt == "csv" else "\n"

        def field(text, quote):
            if self.fmt == "csv" and quote:
                return '"' + text.replace('"', '""') + '"'
            return text

        lines = [self.separator.join(field(n, False) for n in self.header)]
        for number, (code, answers) in enumerate(self.rows):
            cells = {"teacher": code, "age": "%d years" % (20 + number % 50), "class": "4b"}
            cells.update(answers)
            lines.append(self.separator.join(
                field(cells[n], n in ("teacher", "class")) for n in self.header))
        text = end.join(lines) + end
        return (b"\xef\xbb\xbf" if self.fmt == "csv" else b"") + text.encode("utf-8")

    def options(self):
        args = ["--format=" + self.fmt]
        if self.separator not in (",", "\t"):
            args.append("--separator=" + self.separator)
        if self.object_option:
            args.append("--object=" + self.object_option)
        if self.items_option:
            args.append("--items=" + self.items_option)
        if self.missing_codes:
            args.append("--missing=" + ",".join(map(str, self.missing_codes)))
        return args + self.common()

    def common(self):
        return [self.cut_option, self.order_option] + self.more

    def objects(self):
        """Per object in the order of its first line: code, kept rows, left-out count."""
        order = []
        kept, left = {}, {}
        for code, answers in self.rows:
            if code not in kept:
                order.append(code)
                kept[code], left[code] = [], 0
            if any(self.is_missing(answers[n]) for n in self.used):
                left[code] += 1
            else:
                kept[code].append(answers)
        return [(c, kept[c], left[c]) for c in order]

    def plain(self, with_codes):
        """The equivalent plain file; with_codes keeps the left-out subjects, every
        missing cell written as the first missing code."""
        lines = []
        number = 0
        for code, kept, _ in self.objects():
            rows = kept
            if with_codes:
                rows = [a for c, a in self.rows if c == code]
            if not rows:
                continue
            number += 1
            for answers in rows:
                cells = [answers[n] for n in self.used]
                cells = [str(self.missing_codes[0]) if self.is_missing(c) else c for c in cells]
                lines.append(" ".join([str(number)] + cells))
        return ("\n".join(lines) + "\n").encode()


def unnamed(text):
    """A warning without the item names that a table's warnings add."""
    return re.sub(r"(item \d+) \([^)\n]*\)", r"\1", text)


def from_counts(report):
    """The report from the line after the counts of items on; a scores line
    without its code."""
    lines = unnamed(report.decode("utf-8", "replace")).split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Scale consists of"))
    kept = []
    labelled = False  # in the standard errors, whose labels name a table's items
    for line in lines[start + 1:]:
        if line.startswith("Subjects left out for a missing answer"):
            continue
        labelled = labelled or line.startswith("Standard errors and")
        if labelled:
            if line.startswith(("Items by their", "them whole")):
                continue
            cells = [t for t in line.split() if t == "---" or re.fullmatch(r"-?\d+\.\d+", t)]
            if cells or line.lstrip().startswith(("H ", "ratio ")):
                line = " ".join(cells) if cells else line.strip()
        kept.append(line[-SCORE_WIDTH:] if len(line) > SCORE_WIDTH and line.endswith(
            tuple("0123456789")) and "." in line[-9:] else line)
    return kept


def figures(results):
    """The JSON results without what names the files, the items and the objects."""
    drop = ("data_file", "report_file", "items_in_file", "items_used", "item_names",
            "subjects_left_out")
    out = {k: v for k, v in results.items() if k not in drop}
    out["scores"] = [{k: v for k, v in s.items() if k not in ("code", "subjects_left_out")}
                     for s in results["scores"]]
    out["warnings"] = [dict(w, text=unnamed(w["text"])) for w in results.get("warnings", [])]
    return out


def check_case(binary, case, workdir):
    folder = os.path.join(workdir, "case%03d" % case.index)
    os.makedirs(folder)
    with open(os.path.join(folder, "t.tab"), "wb") as f:
        f.write(case.table())
    with open(os.path.join(folder, "p.txt"), "wb") as f:
        f.write(case.plain(False))
    if case.missing_codes:
        with open(os.path.join(folder, "m.txt"), "wb") as f:
            f.write(case.plain(True))
    table_args = case.options() + ["-q", "--json=t.json", "-o", "t.out", "t.tab"]
    where = "case %d: nescal %s" % (case.index, " ".join(table_args))
    plain_status, _, plain_err = run(binary, case.common() + ["-q", "--json=p.json", "-o", "p.out",
                                                              "p.txt"], folder)
    status, _, err = run(binary, table_args, folder)
    # The table's warnings name its items beside their numbers; the plain file's cannot.
    err = unnamed(err.decode("utf-8", "replace")).encode()
    objects = case.objects()
    left_out = sum(left for _, _, left in objects)
    note = b"" if left_out == 0 else ("%d subject%s left out for a missing answer on a used "
                                      "item.\n" % (left_out, "" if left_out == 1 else "s")).encode()
    if not any(kept for _, kept, _ in objects):
        # No subject is kept: the plain file is empty, and the table's run
        # stops, or names a used column that never holds a whole number.
        if not ((status == 3 and b"No object is left" in err) or
                (status == 1 and b"no line holds a whole number" in err)):
            fail("%s: every subject left out, yet status %d, stderr %r" % (where, status, err))
        return
    if status != plain_status or err != note + plain_err:
        fail("%s: status %d, stderr %r; the plain run's %d, %r" % (where, status, err,
                                                                   plain_status, plain_err))
        return
    if case.missing_codes:
        m_args = case.common() + ["--missing=" + ",".join(map(str, case.missing_codes)), "-q",
                                  "--json=m.json", "-o", "m.out", "m.txt"]
        m_status, _, m_err = run(binary, m_args, folder)
        if m_status != plain_status or m_err != note + plain_err:
            fail("case %d: plain with --missing: status %d, stderr %r; without, %d, %r"
                 % (case.index, m_status, m_err, plain_status, plain_err))
        elif m_status == 0:
            with open(os.path.join(folder, "m.json"), "rb") as f, \
                    open(os.path.join(folder, "p.json"), "rb") as g:
                if figures(json.load(f)) != figures(json.load(g)):
                    fail("case %d: plain with --missing gives other figures" % case.index)
    if status != 0:
        return
    with open(os.path.join(folder, "t.json"), "rb") as f:
        table = json.load(f)
    with open(os.path.join(folder, "p.json"), "rb") as f:
        plain = json.load(f)
    if figures(table) != figures(plain):
        diff = [k for k in figures(table) if figures(table)[k] != figures(plain).get(k)]
        fail("%s: JSON figures differ from the plain run's in %s" % (where, diff))
    present = [(c, kept, left) for c, kept, left in objects if kept]
    want_codes = [c for c, _, _ in present]
    if [s["code"] for s in table["scores"]] != want_codes:
        fail("%s: codes %r, drawn %r" % (where, [s["code"] for s in table["scores"]], want_codes))
    if [s["subjects_left_out"] for s in table["scores"]] != [left for _, _, left in present]:
        fail("%s: left-out subjects per object differ from the drawing" % where)
    if table["subjects_left_out"] != left_out:
        fail("%s: subjects_left_out %r, drawn %d" % (where, table["subjects_left_out"], left_out))
    if table["item_names"] != case.used:
        fail("%s: item_names %r, used %r" % (where, table["item_names"], case.used))
    item_columns = [n for n in case.header if n != "teacher"]
    if table["items_used"] != [item_columns.index(n) + 1 for n in case.used]:
        fail("%s: items_used %r" % (where, table["items_used"]))
    with open(os.path.join(folder, "t.out"), "rb") as f, \
            open(os.path.join(folder, "p.out"), "rb") as g:
        if from_counts(f.read()) != from_counts(g.read()):
            fail("%s: the report differs from the plain run's after the counts of items" % where)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cases", type=int, default=120)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    binary = os.path.abspath(args.binary)
    with tempfile.TemporaryDirectory() as workdir:
        for index in range(args.cases):
            check_case(binary, Case(rng, index, "csv" if index % 3 else "tsv"), workdir)
    print("table_test: %d cases; %d failures" % (args.cases, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
