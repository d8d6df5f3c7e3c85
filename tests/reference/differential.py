"""Differential test: nescal against the reference model on random cases.

Each case is a small data file plus a scripted console dialogue.  The
binary runs in a fresh folder with the script on standard input; its exit
status and report file must equal the reference's (the date and time lines
of the header excepted).  Exit status 0 when every case agrees, 1 on the
first disagreement, which is printed (and dumped with --dump DIR).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import difflib
import os
import random
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nescal_ref as ref  # noqa: E402


@dataclass
class Case:
    index: int
    data: bytes | None          # None: the data file is not created
    data_file: str              # name on disk
    dialogue: ref.Dialogue
    answers: str
    console_error: bool         # a non-integer is typed at a number prompt
    note: str


# ------------------------------------------------------------ data files

def gen_columns(rng: random.Random, groups, n_items: int):
    """Response table per object: groups[i] subjects, n_items columns."""
    lo, hi = rng.choice([(0, 1), (0, 4), (-2, 2), (1, 5), (0, 2)])
    # Per-item tendency so that popularities differ between items.
    bias = [rng.random() for _ in range(n_items)]
    objects = []
    for n in groups:
        level = rng.random()
        rows = []
        for _ in range(n):
            row = []
            for k in range(n_items):
                if rng.random() < 0.6:
                    t = (level + bias[k]) / 2
                    v = lo + int(t * (hi - lo + 1))
                    v = min(hi, max(lo, v + rng.choice([-1, 0, 0, 1])))
                else:
                    v = rng.randint(lo, hi)
                row.append(v)
            rows.append(row)
        objects.append(rows)
    # Designed ties: copied columns, columns shuffled within each object,
    # constant columns.
    if n_items >= 2 and rng.random() < 0.35:
        for _ in range(rng.randint(1, max(1, n_items // 2))):
            src, dst = rng.sample(range(n_items), 2)
            kind = rng.random()
            for rows in objects:
                col = [r[src] for r in rows]
                if kind < 0.5:
                    pass
                elif kind < 0.8:
                    rng.shuffle(col)
                else:
                    col = [rng.choice([lo, hi])] * len(rows)
                for r, v in zip(rows, col):
                    r[dst] = v
    return objects, (lo, hi)


def gen_codes(rng: random.Random, n_objects: int):
    style = rng.random()
    codes = []
    prev = None
    for i in range(n_objects):
        if style < 0.5:
            c = i + 1
        elif style < 0.7:
            c = rng.randint(-50, 50)
        elif style < 0.83:
            c = rng.randint(1, 10**rng.randint(1, 9))
        elif style < 0.85:
            c = rng.choice([-2**31, 2**31 - 1, -99999, 0])
        else:
            c = rng.randint(1, 4)     # codes come back after other codes
        if prev is not None and c == prev:
            c = prev + 1
        codes.append(c)
        prev = c
    return codes


def write_entry(rng: random.Random, v: int, fancy: bool) -> str:
    if fancy and v >= 0 and rng.random() < 0.1:
        return "$" + rng.choice(["%X", "%x"]) % v
    if fancy and v > 0 and rng.random() < 0.1:
        return "+%d" % v
    return "%d" % v


def gen_data(rng: random.Random, n_items: int, shape: str):
    if shape == "one_object":
        groups = [rng.randint(1, 8)]
    elif shape == "no_multi":
        groups = [1] * rng.randint(2, 10)
    elif shape == "many_subjects":
        groups = [rng.randint(1, 3), rng.choice([200, 201]), rng.randint(1, 3)]
    elif shape == "many_objects":
        groups = [rng.choice([1, 2]) for _ in range(rng.choice([500, 501]))]
        groups[0] = 2
    elif shape == "replicated":
        groups = [rng.randint(2, 6)] * rng.randint(2, 10)
    elif shape == "dyadic":
        # Power-of-two counts make many statistics exact binary fractions
        # that sit on a rounding boundary of the printed decimals.
        groups = [rng.choice([2, 4, 8])] * rng.choice([2, 4, 8])
    else:
        n_objects = rng.randint(2, 30)
        single = rng.choice([0.0, 0.15, 0.3])
        groups = [1 if rng.random() < single else rng.randint(2, 12)
                  for _ in range(n_objects)]
        if all(g == 1 for g in groups):
            groups[0] = 2
    objects, rng_range = gen_columns(rng, groups, n_items)
    if shape == "replicated":
        # Every object holds the same subjects: the raw scores of the
        # objects are equal, so rho sits at its lower end.
        first = objects[0]
        objects = [[list(r) for r in first] for _ in groups]
    if rng.random() < 0.03:
        # Extreme responses far from any ordinary cut-off point.
        for rows in objects:
            for r in rows:
                k = rng.randrange(n_items)
                r[k] = rng.choice([-2**31, 2**31 - 1])
    codes = gen_codes(rng, len(groups))
    if shape == "many_objects":
        codes = list(range(1, len(groups) + 1))

    eol = rng.choice(["\n", "\r\n", "\r"])
    fancy = rng.random() < 0.3
    sep_style = rng.random()

    def sep():
        if sep_style < 0.6:
            return " "
        return rng.choice([" ", "  ", "\t", " \t ", "\x0c", " \x0b", "\x00"])

    lines = []
    for code, rows in zip(codes, objects):
        for row in rows:
            line = "%d" % code
            for v in row:
                line += sep() + write_entry(rng, v, fancy)
            if rng.random() < 0.1:
                line += rng.choice([" ", "   ", "\t"])
            if lines and rng.random() < 0.05:
                line += " 9 9"          # surplus entries are skipped
            lines.append(line)
    text = eol.join(lines)
    end = rng.random()
    if end < 0.7:
        text += eol
    elif end < 0.85:
        text += eol * rng.randint(2, 4)
    elif end < 0.92:
        text += eol + "  " + eol
    if rng.random() < 0.05:
        text += "\x1a" + "junk 1 2 3" + eol
    return text.encode("ascii"), rng_range


def gen_bad_data(rng: random.Random):
    kind = rng.choice(["token", "big", "empty", "lone_code"])
    if kind == "token":
        return b"1 0 1\n1 1 x1\n2 0 0\n"
    if kind == "big":
        return b"1 0 1\n1 2147483648 0\n2 0 0\n"
    if kind == "empty":
        return rng.choice([b"", b"\n\n", b"  \r\n"])
    return b"5\n5 1 0\n6 0 1\n"


# ------------------------------------------------------------- dialogue

def answers_for(rng: random.Random, dlg: ref.Dialogue, bad_number: bool):
    """The scripted console input, following the program's questions."""
    out: list[str] = [dlg.report_name, dlg.data_name]

    def key(yes: bool):
        k = rng.choice("Yy") if yes else rng.choice("Nn")
        r = rng.random()
        if r < 0.1:
            out.append(rng.choice(["x", "5", "?"]))
        elif r < 0.15:
            k = "q" + k
        out.append(k)

    def number(v: int):
        r = rng.random()
        if r < 0.1:
            out.append("")
        s = "%d" % v
        r = rng.random()
        if r < 0.1:
            s = "  " + s
        elif r < 0.2:
            s += " 77 rest"
        elif r < 0.25 and v >= 0:
            s = rng.choice(["$%X", "$%x"]) % v
        elif r < 0.28 and v > 0:
            s = "+%d" % v
        out.append(s)

    used_bad = False

    def stop():
        out.append("k")
        return out, used_bad

    count_given = False
    n_items = 0
    key(dlg.use_all)
    if not dlg.use_all:
        number(dlg.n_items_given)
        count_given = True
        if dlg.n_items_given > ref.KMAX:
            return stop()
        for f in dlg.use_flags:
            key(f)
        n_items = sum(dlg.use_flags)
        if n_items < 2:
            return stop()
    key(dlg.same_cutoff)
    if dlg.same_cutoff:
        if bad_number:
            out.append(rng.choice(["1.5", "x3", "4-", "$"]))
            used_bad = True
            return stop()
        number(dlg.cutoff)
    else:
        if not count_given:
            number(dlg.cutoff_count)
            count_given = True
            n_items = dlg.cutoff_count
            if n_items > ref.KMAX:
                return stop()
        for c in dlg.cutoffs:
            number(c)
    if rng.random() < 0.2:
        out.append(rng.choice(["x", "0", "4", "a"]))
    out.append(str(dlg.option))
    if dlg.option == 3:
        if not count_given:
            number(dlg.option_count)
            n_items = dlg.option_count
            if n_items > ref.KMAX:
                return stop()
        for attempt in dlg.positions:
            if not attempt:
                continue
            t = rng.random()
            if t < 0.2:
                out.extend("%d" % r for r in attempt)
            elif t < 0.3:
                for r in attempt:
                    out.extend(["", " %d\t" % r])
            else:
                out.append(" ".join("%d" % r for r in attempt))
    key(dlg.scores)
    return stop()


def gen_case(seed: int, index: int) -> Case:
    rng = random.Random(seed * 1000003 + index)
    notes = []
    roll = rng.random()
    shape = "normal"
    if roll < 0.03:
        shape = "one_object"
    elif roll < 0.06:
        shape = "no_multi"
    elif roll < 0.07:
        shape = "many_subjects"
    elif roll < 0.08:
        shape = "many_objects"
    elif roll < 0.13:
        shape = "replicated"
    elif roll < 0.2:
        shape = "dyadic"
    r = rng.random()
    if r < 0.03:
        n_file = rng.randint(21, 23)
        notes.append("too many items in file")
    elif r < 0.05:
        n_file = 20
    elif shape in ("many_subjects", "many_objects"):
        n_file = rng.randint(1, 3)
    elif shape == "dyadic":
        n_file = rng.choice([1, 2, 4, 8])
    else:
        n_file = rng.choice([1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8])
    data, (lo, hi) = gen_data(rng, n_file, shape)
    if rng.random() < 0.03:
        data = gen_bad_data(rng)
        notes.append("malformed data")
    notes.append(shape)

    dlg = ref.Dialogue()
    dlg.report_name = rng.choice(["", "", "", "out.txt", "Report 1.lst",
                                  "r.out", "trail.out "])
    dlg.data_name = rng.choice(["", "", "", "data.txt", "in 2.dat"])
    data_file = dlg.data_name or ref.DEFAULT_DATA
    if rng.random() < 0.01:
        data = None
        notes.append("missing data file")
    elif rng.random() < 0.01:
        dlg.report_name = "no such folder/r.out"
        notes.append("report cannot be created")

    def count_answer():
        t = rng.random()
        if t < 0.9:
            return n_file
        if t < 0.95:
            return max(1, n_file + rng.choice([-1, 1]))
        if t < 0.98:
            return rng.randint(21, 25)
        return rng.choice([0, -2])

    dlg.use_all = rng.random() < (0.9 if n_file < 2 else 0.6)
    n_items = n_file
    if not dlg.use_all:
        dlg.n_items_given = count_answer()
        g = max(0, min(dlg.n_items_given, 20))
        if rng.random() < 0.06:
            flags = [False] * g
            if g:
                flags[rng.randrange(g)] = True
        else:
            flags = [rng.random() < 0.7 for _ in range(g)]
            if sum(flags) < 2 and g >= 2:
                for p in rng.sample(range(g), 2):
                    flags[p] = True
        dlg.use_flags = flags
        n_items = sum(flags)
    dlg.same_cutoff = rng.random() < 0.55
    mid = (lo + hi) // 2
    dlg.cutoff = rng.choice([lo, mid, mid, mid, hi - 1, hi - 1, lo - 1])
    if rng.random() < 0.02:
        dlg.cutoff = rng.choice([-2**31, 2**31 - 1])
    if not dlg.same_cutoff:
        if dlg.use_all:
            dlg.cutoff_count = count_answer()
            n_items = dlg.cutoff_count
        dlg.cutoffs = [rng.choice([lo, mid, hi - 1, lo - 1, hi])
                       for _ in range(max(0, min(n_items, 20)))]
    dlg.option = rng.choice([1, 2, 2, 3])
    if dlg.option == 3:
        if dlg.use_all and dlg.same_cutoff:
            dlg.option_count = count_answer()
            n_items = dlg.option_count
        m = max(0, min(n_items, 20))
        valid = list(range(1, m + 1))
        rng.shuffle(valid)
        attempts = []
        if m >= 1 and rng.random() < 0.3:
            bad = list(valid)
            t = rng.random()
            i = rng.randrange(m)
            if t < 0.4 and m >= 2:
                bad[i] = bad[(i + rng.randrange(1, m)) % m]
            elif t < 0.6:
                bad[i] = rng.choice([0, -1])
            else:
                bad[i] = m + rng.randint(1, 3)
            attempts.append(bad)
            notes.append("faulty scale order first")
        attempts.append(valid)
        dlg.positions = attempts
    dlg.scores = rng.random() < 0.6
    answers, console_error = answers_for(rng, dlg, rng.random() < 0.01)
    if console_error:
        notes.append("non-integer console number")
    return Case(index, data, data_file, dlg, "\n".join(answers) + "\n",
                console_error, ", ".join(notes))


# ----------------------------------------------------------- comparison

def expected_of(case: Case):
    if case.dialogue.report_name.startswith("no such folder/"):
        return "non-zero", None
    if case.console_error:
        return 1, None
    return ref.run_reference(case.data, case.dialogue)


def normalise(report: bytes):
    """Report lines with the clock lines replaced, and clock-line problems."""
    lines = report.decode("latin-1").split("\n")
    bad = []
    if len(lines) > 18:
        if not lines[17].startswith(ref.DATE_PREFIX):
            bad.append("line 18 does not start with " + repr(ref.DATE_PREFIX))
        if not lines[18].startswith(ref.HOUR_PREFIX):
            bad.append("line 19 does not start with " + repr(ref.HOUR_PREFIX))
        lines[17] = ref.DATE_PREFIX + "<clock>"
        lines[18] = ref.HOUR_PREFIX + "<clock>"
    return lines, bad


def run_case(binary: str, case: Case, workdir: str, timeout: float):
    folder = os.path.join(workdir, "case%04d" % case.index)
    os.makedirs(folder)
    if case.data is not None:
        with open(os.path.join(folder, case.data_file), "wb") as f:
            f.write(case.data)
    answers_path = os.path.join(folder, "answers.txt")
    with open(answers_path, "w", newline="\n") as f:
        f.write(case.answers)
    report_name = case.dialogue.report_name or ref.DEFAULT_REPORT
    try:
        with open(answers_path, "rb") as stdin:
            proc = subprocess.run([binary], stdin=stdin, cwd=folder,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=timeout)
        status = proc.returncode
        console = proc.stdout + proc.stderr
    except subprocess.TimeoutExpired:
        status = "timeout"
        console = b""
    path = os.path.join(folder, report_name)
    report = open(path, "rb").read() if os.path.exists(path) else None
    return status, report, console


def compare(case: Case, status, report):
    """List of problems (empty when the program agrees)."""
    want_status, want_text = expected_of(case)
    problems = []
    if want_status == "non-zero":
        if status in (0, "timeout"):
            problems.append(f"exit status {status!r}, expected non-zero")
        return problems, None
    if status != want_status:
        problems.append(f"exit status {status!r}, expected {want_status}")
    if want_status != 0 or status != 0:
        return problems, None
    if report is None:
        problems.append("no report file")
        return problems, None
    got_lines, bad = normalise(report)
    problems.extend(bad)
    want_lines, _ = normalise(want_text.encode("latin-1"))
    diff = None
    if got_lines != want_lines:
        diff = "".join(difflib.unified_diff(
            [l.replace("\r", "\\r") + "\n" for l in want_lines],
            [l.replace("\r", "\\r") + "\n" for l in got_lines],
            "reference", "program", n=2))
        problems.append("report differs")
    return problems, diff


def describe(case: Case) -> str:
    d = case.dialogue
    text = [f"case {case.index} ({case.note})",
            f"dialogue: {d}",
            f"data file {case.data_file!r}:"]
    if case.data is None:
        text.append("  (not created)")
    else:
        text.append("  " + repr(case.data.decode("latin-1")))
    text.append("answers:")
    text.extend("  | " + line for line in case.answers.split("\n")[:-1])
    return "\n".join(text)


def dump(folder: str, case: Case, report, console: bytes):
    os.makedirs(folder, exist_ok=True)
    if case.data is not None:
        open(os.path.join(folder, "data.in"), "wb").write(case.data)
    open(os.path.join(folder, "answers.txt"), "w").write(case.answers)
    open(os.path.join(folder, "case.txt"), "w").write(describe(case) + "\n")
    status, text = expected_of(case)
    if text is not None:
        open(os.path.join(folder, "expected.out"), "w").write(text)
    if report is not None:
        open(os.path.join(folder, "actual.out"), "wb").write(report)
    open(os.path.join(folder, "console.txt"), "wb").write(console)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=min(16, os.cpu_count() or 2))
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--dump", metavar="DIR",
                    help="write the first failing case to DIR")
    ap.add_argument("--all", action="store_true",
                    help="report every failing case, not only the first")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        print(f"differential: no executable at {binary}")
        return 1

    workdir = tempfile.mkdtemp(prefix="nescal-diff-")
    cases = [gen_case(args.seed, i) for i in range(args.cases)]
    failed = []
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(run_case, binary, c, workdir, args.timeout)
                       for c in cases]
            for case, fut in zip(cases, futures):
                status, report, console = fut.result()
                problems, diff = compare(case, status, report)
                if not problems:
                    continue
                failed.append(case.index)
                if len(failed) == 1 or args.all:
                    print(describe(case))
                    print("problems: " + "; ".join(problems))
                    if diff:
                        print(diff)
                    print("console output (tail):")
                    print(console.decode("latin-1")[-1500:])
                    print("-" * 70)
                    if args.dump and len(failed) == 1:
                        dump(args.dump, case, report, console)
                if not args.all:
                    for f in futures:
                        f.cancel()
                    break
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    passed = args.cases - len(failed) if args.all else \
        (failed[0] if failed else args.cases)
    print(f"differential: {passed} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
