#!/usr/bin/env python3
"""Command-line runs of nescal, held against the dialogue and the reference.

  1. Random cases of the differential test, each turned into the command
     line that gives the same answers as its dialogue: the exit status, the
     report (clock lines aside) and the JSON results must be those of the
     independent reference computation, run without the dialogue's limits on
     objects and subjects; a failed run must leave no file behind and an
     earlier report as it was.
  2. A table of usage errors: message, status 2, no file touched.
  3. Console output, JSON on standard output, names that are not UTF-8, and
     files beyond the dialogue's limits.
  4. Hostile runs: ambiguous abbreviations, --help and --version on outputs
     that fail, a move that fails while the outputs go into place (a folder
     in the way; another user's file in a sticky folder when run as root),
     and runs ended by signals at random moments.

Usage: python3 tests/cli_test.py --binary BUILD/nescal [--cases N] [--seed S]
           [--source ROOT] [--signal-trials N]
Exit status 0 when every check passes, 1 otherwise (each failure is named).
"""

from __future__ import annotations

import argparse
import concurrent.futures
from fractions import Fraction
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "reference"))
import differential as diff  # noqa: E402
import harness  # noqa: E402
import nescal_ref as ref  # noqa: E402

EARLIER = b"an earlier report\n"
checks = harness.Checks("cli_test")
failures = checks.failures
fail = checks.fail
read = harness.read
write = harness.write


def run(binary, args, folder, stdin=b""):
    proc = harness.run(binary, args, folder, stdin)
    return proc.returncode, proc.stdout, proc.stderr


def listing(folder):
    return sorted(os.listdir(folder))


def without_clock(report: bytes) -> list[str]:
    lines, _ = diff.normalise(report)
    return lines


# ------------------------------------------------------ the answers as options

def first_line_items(data: bytes) -> int:
    """Responses on the first data line, as the reference reads them."""
    rd = ref.DataReader(data)
    try:
        rd.read_int(required=True)
    except ref.InputError:
        return 0
    count = 0
    while not rd.at_line_end_skipping_blanks():
        count += 1
        try:
            rd._entry()
        except ref.InputError:
            return count
    return count


def options_of(case) -> list[str] | None:
    """The command line with the answers of the case's dialogue, or None
    when the dialogue answers something the options cannot say (a number of
    items other than the file's)."""
    d = case.dialogue
    n_file = first_line_items(case.data)
    if n_file == 0 or n_file > ref.KMAX:
        return None
    args = []
    if d.report_name:
        args.append("--report=" + d.report_name)
    n_items = n_file
    if not d.use_all:
        if d.n_items_given != n_file:
            return None
        positions = [str(p + 1) for p, used in enumerate(d.use_flags) if used]
        args.append("--items=" + ",".join(positions))
        n_items = len(positions)
    if d.same_cutoff:
        args.append("--cut-off=%d" % d.cutoff)
    else:
        if d.use_all and d.cutoff_count != n_file:
            return None
        args.append("--cut-offs=" + ",".join(str(c) for c in d.cutoffs))
    if d.option == 1:
        args.append("--order=input")
    elif d.option == 3:
        if d.use_all and d.same_cutoff and d.option_count != n_file:
            return None
        args.append("--order=" + ",".join(str(s) for s in d.positions[-1]))
    if d.scores:
        args.append("--scores")
    if n_items < 2:
        return None  # a usage error; the table of usage errors covers it
    args += ["--json=results.json", "-q", case.data_file]
    return args


def check_results(where, results, st, co, d, case) -> None:
    """The JSON results against the reference's state and coefficients."""
    K = st.n_items

    def same(key, got, want):
        if got != want:
            fail(f"{where}: JSON {key}: {got!r}, reference {want!r}")

    same("program", results["program"], "nescal")
    same("data_file", results["data_file"], case.data_file)
    same("report_file", results["report_file"], d.report_name or ref.DEFAULT_REPORT)
    same("objects", results["objects"], st.n_objects)
    same("objects_with_more_than_one_subject",
         results["objects_with_more_than_one_subject"], st.n_multi)
    same("subjects", results["subjects"], st.n_subjects_total)
    same("cut_offs", results["cut_offs"], st.cut_off[1:K + 1])
    same("item_probabilities", results["item_probabilities"], st.p_item[1:K + 1])
    same("scale_order", results["scale_order"], st.scale_order[1:K + 1])
    same("scale_rank", results["scale_rank"], st.scale_rank[1:K + 1])
    same("scale_order_option", results["scale_order_option"],
         {1: "input", 2: "popularity", 3: "typed"}[d.option])

    def matrix(m):
        return [[None if k == l else m[k][l] for l in range(1, K + 1)]
                for k in range(1, K + 1)]

    same("within.pairs", results["within"]["pairs"], matrix(co.w_pair))
    same("within.items", results["within"]["items"], co.w_item[1:K + 1])
    same("within.scale", results["within"]["scale"], co.w_scale)
    same("between.pairs", results["between"]["pairs"], matrix(co.b_pair))
    same("between.items", results["between"]["items"], co.b_item[1:K + 1])
    same("between.scale", results["between"]["scale"], co.b_scale)
    ratio = [[None if k == l else ref.safe_divide(co.b_pair[k][l], co.w_pair[k][l])
              for l in range(1, K + 1)] for k in range(1, K + 1)]
    same("ratio.pairs", results["ratio"]["pairs"], ratio)
    same("ratio.items", results["ratio"]["items"], co.ratio[1:K + 1])
    same("ratio.scale", results["ratio"]["scale"], ref.safe_divide(co.b_scale, co.w_scale))
    same("mean_raw_score", results["mean_raw_score"], st.mean_raw_score)
    same("nu", results["nu"], st.nu_harmonic)
    same("sigma0_squared", results["sigma0_squared"], st.sigma0_sq)
    same("rho", results["rho"], st.rho)
    same("c", results["c"], st.c_param)
    alphas = []
    for n in ref.RELIABILITY_NS:
        den = (n - 1) * st.rho + 1
        alphas.append({"subjects": n, "alpha": None if den == 0 else n * st.rho / den})
    same("reliability", results["reliability"], alphas)
    tau2 = st.sigma0_sq * st.rho
    scores = []
    for i in range(st.n_objects):
        n, X = st.n_subjects[i], st.raw_score[i]
        se, lam, eb, ebse = ref.score_values(st.c_param, n, X, tau2, st.mean_raw_score)
        scores.append({"code": st.object_id[i], "subjects": n, "raw_score": X,
                       "raw_variance": st.raw_var[i] if n > 1 else None,
                       "standard_error": se, "lambda": lam, "eb_score": eb,
                       "eb_standard_error": ebse})
    same("scores", results["scores"], scores)


def check_case(binary, case, workdir) -> None:
    args = options_of(case)
    if args is None:
        return
    where = f"case {case.index} ({case.note}) nescal {' '.join(args)}"
    folder = os.path.join(workdir, "case%04d" % case.index)
    os.makedirs(folder)
    write(folder, case.data_file, case.data)
    report_name = case.dialogue.report_name or ref.DEFAULT_REPORT
    write(folder, report_name, EARLIER)
    before = listing(folder)
    status, out, err = run(binary, args, folder)

    results: dict = {}
    want_status, want_report = ref.run_reference(case.data, case.dialogue, results,
                                                 limits=False)
    if want_status == 0 and "st" not in results:
        want_status = 3  # an orderly stop of the dialogue
    if status != want_status:
        fail(f"{where}: exit status {status}, expected {want_status}; stderr {err!r}")
        return
    if out:
        fail(f"{where}: -q wrote to standard output: {out[:200]!r}")
    if status != 0:
        if listing(folder) != before or read(folder, report_name) != EARLIER:
            fail(f"{where}: a failed run changed files: {listing(folder)}")
        return
    if listing(folder) != sorted(before + ["results.json"]):
        fail(f"{where}: files after the run: {listing(folder)}")
        return
    # An item that every subject passes or fails at its cut-off point is
    # warned of, on standard error and in the report after the counts of items.
    warnings = expected_warnings(results["st"], case.dialogue)
    counts = want_report.index("\n", want_report.index("Scale consists of ")) + 1
    want_report = want_report[:counts] + "".join(w + "\n" for w in warnings) + want_report[counts:]
    if without_clock(read(folder, report_name)) != without_clock(want_report.encode("latin-1")):
        fail(f"{where}: the report differs from the reference's")
        return
    got_warnings = [line for line in err.decode("latin-1").split("\n") if line.startswith("Warning")]
    if got_warnings != warnings:
        fail(f"{where}: warnings {got_warnings}, expected {warnings}")
    results_json = strict_json(read(folder, "results.json"))
    check_results(where, results_json, results["st"], results["co"], case.dialogue, case)


def without_warnings(err: bytes) -> bytes:
    """Standard error without its warning lines."""
    return b"".join(line for line in err.splitlines(keepends=True)
                    if not line.startswith(b"Warning: "))


def expected_warnings(st, dlg) -> list:
    """The warning lines of a dichotomous run from the reference's pooled
    proportions: an item with proportion 1 or 0 at its cut-off point."""
    lines = []
    for k in range(1, st.n_items + 1):
        cut = dlg.cutoff if dlg.same_cutoff else dlg.cutoffs[k - 1]
        p = st.p_item[k]
        if p >= 1 or p <= 0:
            who = "every subject scores" if p >= 1 else "no subject scores"
            lines.append(f"Warning: item {k}: {who} above the cut-off point {cut}, so its "
                         "coefficients are 1 or undefined by construction, not by fit.")
    return lines


def check_differential(binary, cases, seed, workdir) -> int:
    chosen = [diff.gen_case(seed, i) for i in range(cases)]
    chosen = [c for c in chosen if c.data is not None and not c.console_error
              and not c.dialogue.report_name.startswith("no such folder/")]
    with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 2)) as pool:
        list(pool.map(lambda c: check_case(binary, c, workdir), chosen))
    return sum(1 for c in chosen if options_of(c) is not None)


# -------------------------------------------------------------- usage errors

DATA = b"1 1 0 0\n1 1 1 0\n1 1 1 1\n2 0 0 0\n2 1 0 0\n2 1 1 0\n"

USAGE_ERRORS = [
    (["--bogus", "d.in"], "unknown option --bogus"),
    (["-x", "d.in"], "unknown option -x"),
    (["--cut-off=0"], "no data file given"),
    (["--cut-off=0", "d.in", "e.in"], "more than one data file given: d.in, e.in"),
    (["d.in"], "a cut-off point is needed: give --cut-off=N or --cut-offs=LIST"),
    (["--cut-off=0", "--cut-offs=0,0,0", "d.in"], "give either --cut-off or --cut-offs, not both"),
    (["--cut-off=two", "d.in"], '--cut-off=two: "two" is not an integer'),
    (["--cut-off", "1.5", "d.in"], '--cut-off=1.5: "1.5" is not an integer'),
    (["--cut-off=0", "--items=3,2", "d.in"], "--items=3,2: the positions must increase"),
    (["--cut-off=0", "--items=1,1,2", "d.in"], "--items=1,1,2: position 1 is given twice"),
    (["--cut-off=0", "--items=3-1", "d.in"], "--items=3-1: the range 3-1 is reversed"),
    (["--cut-off=0", "--items=2", "d.in"], "--items=2: at least two items are needed"),
    (["--cut-off=0", "--items=1,,2", "d.in"], '--items=1,,2: "" is not an integer'),
    (["--cut-off=0", "--items=1,4", "d.in"],
     "--items=1,4: position 4 is beyond the 3 items of the data file"),
    (["--cut-offs=0,0", "d.in"], "--cut-offs=0,0: 2 cut-off points for 3 items"),
    (["--cut-offs=0,0,0", "--items=1,3", "d.in"],
     "--cut-offs=0,0,0: 3 cut-off points for 2 items"),
    (["--cut-off=0", "--order=1,2", "d.in"], "--order=1,2: 2 scale positions for 3 items"),
    (["--cut-off=0", "--order=1,1,2", "d.in"],
     "--order=1,1,2: the scale positions must be 1 to 3, each once"),
    (["--cut-off=0", "--order=0,1,2", "d.in"],
     "--order=0,1,2: the scale positions must be 1 to 3, each once"),
    (["--cut-off=0", "--order=hardest", "d.in"], '--order=hardest: "hardest" is not an integer'),
    (["--cut-off=0", "--json=d.in", "d.in"], "--json=d.in: that is the data file"),
    (["--cut-off=0", "--json=./r.out", "-o", "r.out", "d.in"], "--json=./r.out: that is the report"),
    (["--cut-off=0", "--json"], "option --json needs a value"),
    (["--cut-off=0", "d.in", "-qo"], "option -o needs a value"),
    (["--cut-off=0", "--figure=d.in", "d.in"], "--figure=d.in: that is the data file"),
    (["--cut-off=0", "--figure=NESCAL.OUT", "d.in"], "--figure=NESCAL.OUT: that is the report"),
    (["--cut-off=0", "--json=f", "--figure=./f", "d.in"], "--figure=./f: that is the JSON file"),
    (["--cut-off=0", "--scores=yes", "d.in"], "option --scores takes no value"),
    (["--sc=yes", "--cut-off=0", "d.in"], "option --sc takes no value"),
    (["--quiet=1", "--cut-off=0", "d.in"], "option --quiet takes no value"),
    # A short option refused inside a cluster is named, not the option before it.
    (["--cut-off=0", "-q=1", "d.in"], "unknown option -="),
    (["--cut-off=0", "-x=1", "d.in"], "unknown option -x"),
    (["--se", "--cut-off=0", "-qx1", "d.in"], "unknown option -x"),
    (["--cut-off=0", "--se", "-q=1", "d.in"], "unknown option -="),
    (["--report=r.out", "-q=1", "--cut-off=0", "d.in"], "unknown option -="),
    (["--help", "d.in"], "--help takes no other arguments"),
    (["--cut-off=0", "--ci=1", "d.in"], "--ci=1: the level must lie between 0 and 1"),
    (["--cut-off=0", "--ci=0", "d.in"], "--ci=0: the level must lie between 0 and 1"),
    (["--cut-off=0", "--ci=95%", "d.in"], '--ci=95%: "95%" is not a number'),
    (["--cut-off=0", "--lower-bound=nan", "d.in"], '--lower-bound=nan: "nan" is not a number'),
    (["--cut-off=0", "--ci-type=exact", "d.in"],
     "--ci-type=exact: the interval type is wald or range-preserving"),
    (["--cut-off=0", "--select=1", "d.in"],
     "--select=1: the lower bound must be at least 0 and less than 1"),
    (["--cut-off=0", "--select=-0.1", "d.in"],
     "--select=-0.1: the lower bound must be at least 0 and less than 1"),
    (["--cut-off=0", "--select=", "d.in"], '--select=: "" is not a number'),
    (["--cut-off=0", "--select=inf", "d.in"], '--select=inf: "inf" is not a number'),
    (["--cut-off=0", "--alpha=1", "d.in"],
     "--alpha=1: the significance level must lie between 0 and 1"),
    (["--cut-off=0", "--alpha=-0.05", "d.in"],
     "--alpha=-0.05: the significance level must lie between 0 and 1"),
    (["--cut-off=0", "--alpha=5%", "d.in"], '--alpha=5%: "5%" is not a number'),
    (["--cut-off=0", "--alpha"], "option --alpha needs a value"),
    (["--cut-off=0", "-o", "r" * 256, "d.in"],
     "-o rrrrrrrrrrrrrrrrrrrr...: the file name is longer than 255 characters"),
    # A range up to the largest integer: refused without writing it out.
    (["--cut-off=0", "--items=2147483647-2147483647", "d.in"],
     "--items=2147483647-2147483647: at least two items are needed"),
    (["--cut-off=0", "--items=1,2147483646-2147483647", "d.in"],
     "--items=1,2147483646-2147483647: position 2147483646 is beyond the 3 items of the data file"),
    (["--cut-off=0", "--items=2-9", "d.in"],
     "--items=2-9: position 4 is beyond the 3 items of the data file"),
    (["--cut-off=0", "--items=1-2,2-3", "d.in"], "--items=1-2,2-3: position 2 is given twice"),
    (["--cut-off=0", "--items=1-3,2", "d.in"], "--items=1-3,2: the positions must increase"),
    (["--cut-off=0", "--items=0-2", "d.in"], "--items=0-2: position 0 is not a position"),
    # Control characters in values and names, escaped: one line.
    (["--cut-off=2\n", "d.in"], '--cut-off=2\\n: "2\\n" is not an integer'),
    (["--cut-off=0", "--ci=\t0.5\r", "d.in"], '--ci=\\t0.5\\x0D: "\\t0.5\\x0D" is not a number'),
    (["--cut-off=0", "--items=1-\x1b", "d.in"], '--items=1-\\x1B: "\\x1B" is not an integer'),
    (["--cut-off=0", "--order=3-\x7f1", "d.in"],
     '--order=3-\\x7F1: "3-\\x7F1" is not an integer'),
    (["--cut-off=0", "d\n.in", "e\tf"], "more than one data file given: d\\n.in, e\\tf"),
    (["--cut-off=0", "--json=d.in\n", "-o", "d.in\n", "d.in"],
     "--json=d.in\\n: that is the report"),
    (["--cut-off=0", "--bo\ngus", "d.in"], "unknown option --bo\\ngus"),
    (["--cut-off=0", "-\x01", "d.in"], "unknown option -\\x01"),
    (["--cut-off=0", "-o", "\n" * 256, "d.in"],
     "-o " + "\\n" * 20 + "...: the file name is longer than 255 characters"),
    (["--cut-off=0", "--format=csv", "--object=-\n", "t.csv"],
     "--object=-\\n: no column of the header is named -\\n; the header names obj, a, b\\nc, b\\nc"),
    (["--cut-off=0", "--format=csv", "--items=a,\nb", "t.csv"],
     "--items=a,\\nb: no column of the header is named \\nb; the header names obj, a, b\\nc, "
     "b\\nc"),
    (["--cut-off=0", "--format=csv", "t.csv"], "two used columns of the header of t.csv are named b\\nc"),
    # JSON on standard output, and another file that is standard output too.
    (["--cut-off=0", "--json=-", "-o", "/dev/stdout", "d.in"],
     "--json=-: standard output is the report"),
    (["--cut-off=0", "--json=-", "--report=/dev/fd/1", "d.in"],
     "--json=-: standard output is the report"),
    (["--cut-off=0", "--json=-", "--figure=/dev/stdout", "d.in"],
     "--figure=/dev/stdout: that is standard output, where the JSON results go"),
    # The option as given, ambiguity, range and empty lists.
    (["--cut-off=0", "--report=", "d.in"], "--report=: the file name is empty"),
    (["--cut-off=0", "--rep", "", "d.in"], "--report=: the file name is empty"),
    (["--cut-off=0", "-o", "", "d.in"], "-o : the file name is empty"),
    (["--cut-off=0", ""], "the data file's name is empty"),
    (["--cut=1", "d.in"], "option --cut is ambiguous: it may be --cut-off or --cut-offs"),
    (["--cut-off=0", "--ci=1e-5000", "d.in"], '--ci=1e-5000: "1e-5000" is out of range'),
    (["--cut-off=0", "--lower-bound=1e-400", "d.in"],
     '--lower-bound=1e-400: "1e-400" is out of range'),
    (["--cut-off=0", "--lower-bound=-1e400", "d.in"],
     '--lower-bound=-1e400: "-1e400" is out of range'),
    (["--cut-off=$FFFFFFFF", "d.in"], '--cut-off=$FFFFFFFF: "$FFFFFFFF" is out of range'),
    (["--cut-off=-2147483649", "d.in"], '--cut-off=-2147483649: "-2147483649" is out of range'),
    (["--cut-offs=0,99999999999,0", "d.in"],
     '--cut-offs=0,99999999999,0: "99999999999" is out of range'),
    (["--cut-off=0", "--order=", "d.in"], "--order=: the list is empty"),
    (["--cut-off=0", "--items=", "d.in"], "--items=: the list is empty"),
    (["--cut-offs=", "d.in"], "--cut-offs=: the list is empty"),
    (["--cut-off=0", "--ci=++0.3", "d.in"], '--ci=++0.3: "++0.3" is not a number'),
    (["--cut-off=0", "--ci=+-0.3", "d.in"], '--ci=+-0.3: "+-0.3" is not a number'),
    (["--cut-off=0", "--ci=+", "d.in"], '--ci=+: "+" is not a number'),
    (["--cut-off=+$", "d.in"], '--cut-off=+$: "+$" is not an integer'),
    (["--polytomous", "--cut-off=0", "d.in"],
     "--polytomous: give either --polytomous or a cut-off point, not both"),
    (["--cut-offs=0,0,0", "--polytomous", "d.in"],
     "--polytomous: give either --polytomous or a cut-off point, not both"),
    (["--polytomous", "--order=input", "d.in"],
     "--order=input: a run with --polytomous has the popularity order only"),
    (["--order=3,1,2", "--polytomous", "d.in"],
     "--order=3,1,2: a run with --polytomous has the popularity order only"),
    (["--polytomous=yes", "d.in"], "option --polytomous takes no value"),
    (["--cut-off=0", "--weighting=pupils", "d.in"],
     "--weighting=pupils: the weighting is objects or subjects"),
    (["--polytomous", "--weighting"], "option --weighting needs a value"),
    # An option at the end that lacks its value is named, wherever the data file stands.
    (["--cut-off=0", "d.in", "-o"], "option -o needs a value"),
    (["--cut-off=0", "d.in", "--json"], "option --json needs a value"),
    (["d.in", "--cut-off"], "option --cut-off needs a value"),
    (["--format=csv", "t.csv", "--cut-off=0", "--figure"], "option --figure needs a value"),
    # A value that only its nearest double makes 1 rounds to it; 1 itself lies beyond.
    (["--cut-off=0", "--select=0.99999999999999999", "d.in"],
     '--select=0.99999999999999999: "0.99999999999999999" rounds to 1; '
     'the lower bound must lie below 1'),
    (["--cut-off=0", "--ci=+9.9999999999999999e-1", "d.in"],
     '--ci=+9.9999999999999999e-1: "+9.9999999999999999e-1" rounds to 1; '
     'the level must lie below 1'),
    (["--cut-off=0", "--alpha=1.00000000000000001", "d.in"],
     '--alpha=1.00000000000000001: "1.00000000000000001" rounds to 1; '
     'the significance level must lie below 1'),
    (["--cut-off=0", "--ci=0.10e1", "d.in"], "--ci=0.10e1: the level must lie between 0 and 1"),
    (["--cut-off=0", "--select=1.000", "d.in"],
     "--select=1.000: the lower bound must be at least 0 and less than 1"),
    # Valid UTF-8 as it is; bytes of no UTF-8 character and C1 controls escaped.
    (["--cut-off=Gr\u00f6\u00dfe", "d.in"], '--cut-off=Gr\u00f6\u00dfe: "Gr\u00f6\u00dfe" is not an integer'),
    (["--cut-off=a\udcff", "d.in"], '--cut-off=a\\xFF: "a\\xFF" is not an integer'),
    (["--cut-off=\u0085", "d.in"], '--cut-off=\\xC2\\x85: "\\xC2\\x85" is not an integer'),
    (["--cut-off=0", "--format=csv", "--object=Gr\u00f6\u00dfe", "t.csv"],
     "--object=Gr\u00f6\u00dfe: no column of the header is named Gr\u00f6\u00dfe; the header "
     "names obj, a, b\\nc, b\\nc"),
]


def check_usage_errors(binary, workdir) -> None:
    folder = os.path.join(workdir, "usage")
    os.makedirs(folder)
    write(folder, "d.in", DATA)
    write(folder, "t.csv", b'obj,a,"b\nc","b\nc"\n1,1,0,1\n1,0,1,0\n2,1,1,1\n')
    write(folder, "r.out", EARLIER)
    write(folder, "NESCAL.OUT", EARLIER)
    before = listing(folder)
    for args, message in USAGE_ERRORS:
        status, out, err = run(binary, args, folder)
        want = ("nescal: " + message + "\n"
                "usage: nescal [--help | --version | [OPTIONS] DATAFILE]\n").encode()
        if status != 2 or err != want or out:
            fail(f"nescal {' '.join(args)}: status {status}, stderr {err!r}, stdout {out[:80]!r}")
        if listing(folder) != before or read(folder, "r.out") != EARLIER \
                or read(folder, "NESCAL.OUT") != EARLIER:
            fail(f"nescal {' '.join(args)}: files touched: {listing(folder)}")


# ----------------------------------------------------- console and the rest

def check_console_and_json(binary, workdir) -> None:
    folder = os.path.join(workdir, "console")
    os.makedirs(folder)
    write(folder, "d.in", DATA)
    status, out, err = run(binary, ["--cut-off=0", "d.in"], folder)
    text = out.decode()
    if status != 0 or err or not text.startswith("\nSUMMARY OF RESULTS\n") \
            or not text.endswith("\n\nOutput is on file NESCAL.OUT .\n"):
        fail(f"console of a command-line run: status {status}, {text!r}, {err!r}")
    if "Object numbers" in text or "\x1b" in text or "Press a key" in text:
        fail(f"the command-line console shows dialogue parts: {text!r}")

    # JSON alone on standard output; a file name that is not UTF-8.
    name = b"d\xff\xc3\xa9\"\\\x01.in"
    with open(os.path.join(folder.encode(), name), "wb") as f:
        f.write(DATA)
    proc = harness.run(binary, ["--cut-off=0", "--json=-", name], folder, timeout=60)
    try:
        results = json.loads(proc.stdout)
        if proc.returncode != 0 or results["data_file"] != "d\xff\xe9\"\\\x01.in":
            fail(f"--json=-: status {proc.returncode}, data_file {results['data_file']!r}")
    except (ValueError, KeyError) as e:
        fail(f"--json=- is not the JSON alone: {e}: {proc.stdout[:200]!r}")

    # Repeated codes: the note goes to standard error, also with -q.
    write(folder, "rep.in", DATA + b"1 0 0 1\n1 1 0 1\n")
    status, out, err = run(binary, ["--cut-off=0", "-q", "-o", "rep.out", "rep.in"], folder)
    if status != 0 or out or err != b"Object code 1 began 2 objects: its lines are not consecutive.\n":
        fail(f"repeated codes with -q: status {status}, stdout {out!r}, stderr {err!r}")


def strict_json(text: bytes):
    """JSON as the standard has it: NaN and Infinity are refused."""
    def refuse(name):
        raise ValueError("not JSON: " + name)
    return json.loads(text, parse_constant=refuse)


def check_standard_errors(binary, workdir) -> None:
    """--se appends one section; the JSON always holds the standard errors."""
    folder = os.path.join(workdir, "se")
    os.makedirs(folder)
    shutil.copy(os.path.join(HERE, "data", "autonomy.txt"), folder)
    base = ["--cut-off=2", "--scores", "-q", "autonomy.txt"]
    run(binary, base + ["-o", "plain.out", "--json=plain.json"], folder)
    status, _, err = run(binary, base + ["-o", "se.out", "--se", "--ci=0.9",
                                         "--ci-type=range-preserving", "--lower-bound=0.3",
                                         "--json=se.json"], folder)
    if status != 0:
        fail(f"--se: status {status}, {err!r}")
        return
    plain, with_se = without_clock(read(folder, "plain.out")), without_clock(read(folder, "se.out"))
    plain[15] = with_se[15] = ""  # the line naming the report
    if with_se[:len(plain) - 1] != plain[:-1] or len(with_se) <= len(plain):
        fail("--se changes the report before its own section")
    try:
        se = strict_json(read(folder, "se.json"))["standard_errors"]
        default = strict_json(read(folder, "plain.json"))["standard_errors"]
    except (ValueError, KeyError) as e:
        fail(f"--se: the JSON results: {e}")
        return
    if (se["level"], se["interval_type"], default["level"], default["interval_type"]) != \
            (0.9, "range-preserving", 0.95, "wald"):
        fail(f"--se: level and type in the JSON: {se['level']} {se['interval_type']}")
    scale = default["within"]["scale"]
    if abs(scale["se"] - 0.0451332003) > 1e-10 or abs(scale["upper"] - scale["lower"]
                                                       - 2 * 1.959963985 * scale["se"]) > 1e-8:
        fail(f"--se: the within-subject scale estimate {scale}")
    if se["ratio"]["scale"]["z"] is not None or se["within"]["scale"]["upper"] >= 1:
        fail(f"--se: ratio tests or range-preserving bounds: {se['ratio']['scale']}")


def check_limits(binary, workdir) -> None:
    """Files beyond the dialogue's limits: the dialogue stops, options run."""
    for name, groups in (("objects", [2] + [1] * 10000), ("subjects", [5000, 3])):
        folder = os.path.join(workdir, "limits-" + name)
        os.makedirs(folder)
        lines = []
        for code, n in enumerate(groups, start=1):
            for j in range(n):
                lines.append(f"{code} {(code + j) % 3} {(code * j) % 4} {j % 2}\n")
        write(folder, "NESCAL.IN", "".join(lines).encode())
        status, out, _ = run(binary, [], folder, b"\n\ny\ny\n0\n2\nn\n\n")
        stop = b"Too many objects. " if name == "objects" else b"Too many subjects for object 1"
        if status != 0 or stop not in out:
            fail(f"the dialogue on a file of many {name}: status {status}")
        status, out, err = run(binary, ["--cut-off=0", "--json=r.json", "-q", "NESCAL.IN"],
                               folder)
        if status != 0:
            fail(f"a command-line run on many {name}: status {status}, {err!r}")
            continue
        results = json.loads(read(folder, "r.json"))
        if results["objects"] != len(groups) or results["subjects"] != sum(groups):
            fail(f"many {name}: {results['objects']} objects, {results['subjects']} subjects")


def check_many_items(binary, workdir) -> None:
    """Command-line runs beyond the dialogue's 20 items: files of 65 and 130
    items (a subject's answers across one and two 64-bit word boundaries)
    against the reference computation, report and JSON, with every item or
    with --items (fewer used items than the dialogue's tables hold, and more,
    positions beyond them among them); and the orderly stop of a file whose
    items' pair tables would not fit in memory."""
    kmax = ref.KMAX
    for index, (n_items, seed, option, used) in enumerate((
            (65, 5, 2, None), (130, 6, 1, None), (130, 7, 2, None),
            (65, 8, 2, [1, 3, 40, 64, 65]), (kmax + 5, 9, 1, list(range(2, kmax + 4))))):
        rng = random.Random(seed)
        data, _ = diff.gen_data(rng, n_items, "default")
        flags = [used is None or p + 1 in used for p in range(n_items)]
        dlg = ref.Dialogue(data_name="many.in", use_all=used is None, same_cutoff=True,
                           n_items_given=n_items, use_flags=flags,
                           cutoff=rng.choice([0, 1, 2]),
                           option=option, scores=True)
        case = diff.Case(9000 + index, data, "many.in", dlg, "", False,
                         f"{n_items} items, {'all' if used is None else len(used)} used")
        ref.KMAX = n_items  # the reference's tables, as a command-line run sizes them
        try:
            check_case(binary, case, workdir)
        finally:
            ref.KMAX = kmax
    folder = os.path.join(workdir, "too-many-items")
    os.makedirs(folder)
    items = 300000
    write(folder, "wide.in", ("1" + " 1" * items + "\n2" + " 0" * items + "\n").encode())
    status, out, err = run(binary, ["--cut-off=0", "-q", "wide.in"], folder)
    first, second = (err.decode("latin-1").split("\n") + ["", ""])[:2]
    if status != 3 or first != "Too many items for the memory at hand." \
            or not second.startswith(f"{items} items need about ") or "TiB" not in second \
            or listing(folder) != ["wide.in"]:
        fail(f"a file of {items} items: status {status}, stderr {err!r}, files {listing(folder)}")
    # A table of as many columns, every one of them listed by a range: the
    # stop comes as soon, the columns of the range taken in one pass.
    columns = 200000
    write(folder, "wide.csv", ("o," + ",".join(f"q{c}" for c in range(columns)) + "\n"
                               + "1" + ",1" * columns + "\n2" + ",0" * columns + "\n").encode())
    try:
        proc = harness.run(binary, ["--format=csv", "--cut-off=0", f"--items=1-{columns}", "-q",
                                    "wide.csv"], folder, timeout=20)
        first = proc.stderr.decode("latin-1").split("\n")[0]
        if proc.returncode != 3 or first != "Too many items for the memory at hand.":
            fail(f"a table of {columns} columns, all by a range: status {proc.returncode}, "
                 f"stderr {proc.stderr[:200]!r}")
    except subprocess.TimeoutExpired:
        fail(f"a table of {columns} columns, all by a range: no stop within 20 s")


def check_item_memory(binary, workdir) -> None:
    """The memory check of many items under a limit on the address space: a
    run whose checks of fit would not fit stops before it reads the data and
    writes nothing; runs that fit are not refused."""
    folder = os.path.join(workdir, "item-memory")
    os.makedirs(folder)
    limit = 600 << 20

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    def run_limited(args):
        return subprocess.run([binary] + args, cwd=folder, capture_output=True,
                              preexec_fn=limited, timeout=120)

    if run_limited(["--version"]).returncode != 0:
        print("cli_test: item memory case skipped: the program does not start in "
              f"{limit >> 20} MiB of address space (a sanitizer build)")
        return
    rng = random.Random(11)
    for items in (150, 400, 800):
        rows = (f"{1 + i // 10} " + " ".join(str(rng.randint(0, 2)) for _ in range(items))
                for i in range(30))
        write(folder, f"d{items}.in", ("\n".join(rows) + "\n").encode())
    # The checks of fit's results of the 319,600 pairs of 800 items with the
    # JSON results, some 10 KiB a pair: about 3.7 GiB.
    r = run_limited(["--cut-off=1", "--fit", "--json=r.json", "-q", "-o", "r.out", "d800.in"])
    lines = r.stderr.decode(errors="replace").split("\n")
    if r.returncode != 3 or lines[0] != "Too many items for the memory at hand." \
            or not lines[1].startswith("800 items need about 3.") or "GiB" not in lines[1] \
            or listing(folder) != ["d150.in", "d400.in", "d800.in"]:
        fail(f"800 items with --fit --json in {limit >> 20} MiB: status {r.returncode}, "
             f"{r.stderr!r}, files {listing(folder)}")
    # 400 items: their counts by rest score take a chunk of pairs at a time,
    # not the 2 GiB that all their pairs' counts would.
    r = run_limited(["--cut-off=1", "--fit", "-q", "-o", "r.out", "d400.in"])
    if r.returncode != 0 or r.stderr:
        fail(f"400 items with --fit in {limit >> 20} MiB: status {r.returncode}, {r.stderr!r}")
    for options in (["--cut-off=1"], ["--polytomous"]):
        args = options + ["--se", "--select", "--fit", "--json=r.json", "-q", "-o", "r.out",
                          "d150.in"]
        r = run_limited(args)
        if r.returncode != 0 or r.stderr:
            fail(f"150 items, {' '.join(options)} --se --select --fit --json in "
                 f"{limit >> 20} MiB: status {r.returncode}, {r.stderr!r}")


def check_stop(binary, workdir) -> None:
    folder = os.path.join(workdir, "stop")
    os.makedirs(folder)
    write(folder, "one.in", b"7 1 0\n7 0 1\n")
    write(folder, "NESCAL.OUT", EARLIER)
    write(folder, "r.json", EARLIER)
    status, out, err = run(binary, ["--cut-off=0", "--json=r.json", "one.in"], folder)
    want = (b"Only one object was found in the data file.\n"
            b"At least two objects are needed for the analysis.\n"
            b"The program stops.\n")
    if status != 3 or err != want or out:
        fail(f"a stop: status {status}, stderr {err!r}, stdout {out!r}")
    if listing(folder) != ["NESCAL.OUT", "one.in", "r.json"] \
            or read(folder, "NESCAL.OUT") != EARLIER or read(folder, "r.json") != EARLIER:
        fail(f"a stop changed files: {listing(folder)}")
    status, _, err = run(binary, ["--cut-off=0", "-o", "one.in", "one.in"], folder)
    if status != 3 or not err.startswith(b"The data file and the output file must be different"):
        fail(f"report named like the data file: status {status}, {err!r}")
    if read(folder, "one.in") != b"7 1 0\n7 0 1\n":
        fail("the data file was changed")


# ------------------------------------------------------------------ hardening

def check_ambiguous(binary, workdir) -> None:
    """An abbreviation of several options lists them all, each once."""
    folder = os.path.join(workdir, "ambiguous")
    os.makedirs(folder)
    write(folder, "d.in", DATA)
    for given, some in (("--s", ["--scores", "--se"]),
                        ("--c=1", ["--cut-off", "--cut-offs", "--ci", "--ci-type"])):
        status, _, err = run(binary, ["--cut-off=0", given, "d.in"], folder)
        name = given.split("=")[0]
        head = f"nescal: option {name} is ambiguous: it may be "
        text = err.decode(errors="replace").split("\n")[0]
        listed = text[len(head):].replace(" or ", ", ").split(", ")
        if status != 2 or not text.startswith(head) or " or " not in text \
                or not set(some) <= set(listed) or len(set(listed)) != len(listed) \
                or not all(m.startswith(name) for m in listed):
            fail(f"ambiguous {given}: status {status}, {err!r}")


def check_plus_and_failed_writes(binary, workdir) -> None:
    """A leading plus on a real value as on a whole one; --help and --version
    on a standard output that cannot be written: a message and status 2."""
    folder = os.path.join(workdir, "plus")
    os.makedirs(folder)
    write(folder, "d.in", DATA)
    status, out, err = run(binary, ["--cut-off=+0", "--ci=+0.9", "--lower-bound=+.25",
                                    "--json=-", "d.in"], folder)
    try:
        se = strict_json(out)["standard_errors"]
        if status != 0 or (se["level"], se["lower_bound"]) != (0.9, 0.25):
            fail(f"a leading plus: status {status}, {se['level']} {se['lower_bound']}, {err!r}")
    except (ValueError, KeyError) as e:
        fail(f"a leading plus: {e}, status {status}, {err!r}")
    for args in (["--help"], ["--version"]):
        for where, stdout in (("a closed standard output", None), ("/dev/full", "/dev/full")):
            target = subprocess.DEVNULL if stdout is None else open(stdout, "wb")
            # A closed descriptor 1: the child closes it before running the program.
            proc = subprocess.run([binary] + args, cwd=folder, stdout=target,
                                  stderr=subprocess.PIPE, timeout=60,
                                  preexec_fn=(lambda: os.close(1)) if stdout is None else None)
            if stdout is not None:
                target.close()
            err = proc.stderr.decode(errors="replace")
            if proc.returncode != 2 or not err.startswith("nescal: cannot write standard output: ") \
                    or err.count("\n") != 1:
                fail(f"{args[0]} on {where}: status {proc.returncode}, stderr {err!r}")
        # A pipe whose reader has gone: a failed write, not a death by SIGPIPE.
        r, w = os.pipe()
        os.close(r)
        proc = subprocess.run([binary] + args, cwd=folder, stdout=w, stderr=subprocess.PIPE,
                              timeout=60)
        os.close(w)
        if proc.returncode != 2 or b"cannot write standard output: Broken pipe" not in proc.stderr:
            fail(f"{args[0]} on a closed pipe: status {proc.returncode}, {proc.stderr!r}")


EARLIER_SET = {"r.out": b"earlier report\n", "r.json": b"earlier json\n",
               "f.svg": b"earlier figure\n"}
PUBLISHED = ["--cut-off=2", "-o", "r.out", "--json=r.json", "--figure=f.svg"]


def outputs_state(folder) -> str:
    """'old' when every earlier file is as it was, 'new' when none is, else
    'mixed'; 'hidden' when a hidden file of the program is left."""
    names = listing(folder)
    if any(n.startswith(".nescal-") for n in names):
        return "hidden: " + " ".join(names)
    kept = [name for name, text in EARLIER_SET.items()
            if name in names and read(folder, name) == text]
    if len(kept) == len(EARLIER_SET):
        return "old"
    if not kept and all(name in names for name in EARLIER_SET):
        return "new"
    return "mixed: kept " + " ".join(kept) + "; files " + " ".join(names)


def check_failed_move(binary, workdir) -> None:
    """A move that fails while the outputs go into place (here a folder made
    under the figure's name while the data are still being read) changes no
    file, and the console does not say the output is on file; JSON results
    meant for standard output are not written there."""
    for json_to in ("--json=r.json", "--json=-"):
        check_failed_move_with(binary, workdir, json_to)


def check_failed_move_with(binary, workdir, json_to) -> None:
    folder = os.path.join(workdir, "failed-move-" + ("stdout" if json_to == "--json=-" else "file"))
    os.makedirs(folder)
    published = [json_to if a == "--json=r.json" else a for a in PUBLISHED]
    for name, text in EARLIER_SET.items():
        write(folder, name, text)
    os.remove(os.path.join(folder, "f.svg"))  # no earlier figure: the folder takes its place
    fifo = os.path.join(folder, "d.in")
    os.mkfifo(fifo)
    proc = subprocess.Popen([binary] + published + ["d.in"], cwd=folder,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    hidden = 3 if json_to == "--json=r.json" else 2
    with open(fifo, "wb") as f:
        f.write(DATA[:8])  # the first line: the outputs are created behind it
        f.flush()
        deadline = time.monotonic() + 30
        while sum(n.startswith(".nescal-") for n in listing(folder)) < hidden:
            if time.monotonic() > deadline or proc.poll() is not None:
                fail(f"failed move ({json_to}): the hidden files never appeared: "
                     f"{listing(folder)}")
                break
            time.sleep(0.01)
        os.mkdir(os.path.join(folder, "f.svg"))
        try:
            f.write(DATA[8:])
        except BrokenPipeError:
            pass  # the run has ended already; its status tells
    out, err = proc.communicate(timeout=60)
    # DATA's items at --cut-off=2 are warned of; the error is the last line.
    if proc.returncode != 2 or without_warnings(err) != \
            b"nescal: cannot create output file f.svg: Is a directory\n":
        fail(f"failed move ({json_to}): status {proc.returncode}, stderr {err!r}")
    if b"Output is on file" in out:
        fail(f"failed move ({json_to}): the console says the output is on file: {out[-80:]!r}")
    if json_to == "--json=-" and out:
        fail(f"failed move ({json_to}): standard output holds {out[:80]!r}")
    names = listing(folder)
    if names != ["d.in", "f.svg", "r.json", "r.out"] or read(folder, "r.out") != EARLIER_SET["r.out"] \
            or read(folder, "r.json") != EARLIER_SET["r.json"]:
        fail(f"failed move ({json_to}): files changed: {names}")


def check_sticky_folder(binary) -> None:
    """In a folder of mode 1777 where the figure's earlier file belongs to
    another user, a run of a third user fails (status 2) and changes no file.
    Needs root to set the folder up; skipped otherwise."""
    if os.geteuid() != 0:
        print("cli_test: not root: the sticky folder is not checked")
        return
    runner, owner = 65534, 1  # nobody runs, daemon owns the earlier figure
    top = tempfile.mkdtemp(prefix="nescal-sticky-")
    try:
        folder = os.path.join(top, "shared")
        os.mkdir(folder)
        os.chmod(top, 0o755)
        os.chmod(folder, 0o1777)
        shutil.copy(binary, os.path.join(top, "nescal"))
        os.chmod(os.path.join(top, "nescal"), 0o755)
        for name, text in EARLIER_SET.items():
            write(folder, name, text)
            os.chmod(os.path.join(folder, name), 0o644)
        os.chown(os.path.join(folder, "f.svg"), owner, owner)
        for name in ("r.out", "r.json"):
            os.chown(os.path.join(folder, name), runner, runner)
        write(folder, "d.in", DATA)
        os.chmod(os.path.join(folder, "d.in"), 0o644)

        def as_runner():
            os.setgroups([])
            os.setgid(runner)
            os.setuid(runner)
        try:
            proc = subprocess.run([os.path.join(top, "nescal")] + PUBLISHED + ["d.in"],
                                  cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=60, preexec_fn=as_runner)
        except (OSError, subprocess.SubprocessError) as e:
            print(f"cli_test: the sticky folder is not checked: the program cannot run "
                  f"as another user there ({e})")
            return
        if proc.returncode != 2 or \
                without_warnings(proc.stderr) != \
                b"nescal: cannot create output file f.svg: Operation not permitted\n":
            fail(f"sticky folder: status {proc.returncode}, stderr {proc.stderr!r}")
        if b"Output is on file" in proc.stdout:
            fail("sticky folder: the console says the output is on file")
        if outputs_state(folder) != "old" or listing(folder) != ["d.in", "f.svg", "r.json", "r.out"]:
            fail(f"sticky folder: files changed: {outputs_state(folder)}")
    finally:
        shutil.rmtree(top, ignore_errors=True)


def check_unwritable_folder(binary) -> None:
    """A report whose earlier file may be written but whose folder takes no
    new file: status 2, a message that names the folder, no file changed.
    Run as another user when root (whom the folder's mode does not stop)."""
    top = tempfile.mkdtemp(prefix="nescal-folder-")
    folder = os.path.join(top, "shared")
    os.mkdir(folder)
    try:
        os.chmod(top, 0o755)
        shutil.copy(binary, os.path.join(top, "nescal"))
        os.chmod(os.path.join(top, "nescal"), 0o755)
        write(folder, "d.in", DATA)
        write(folder, "r.out", EARLIER)
        os.chmod(os.path.join(folder, "d.in"), 0o644)
        os.chmod(os.path.join(folder, "r.out"), 0o666)
        os.chmod(folder, 0o555)
        as_root = os.geteuid() == 0

        def as_runner():
            if as_root:
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
        try:
            proc = subprocess.run([os.path.join(top, "nescal"), "--cut-off=2", "-q", "-o", "r.out",
                                   "d.in"], cwd=folder, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60, preexec_fn=as_runner)
        except (OSError, subprocess.SubprocessError) as e:
            print(f"cli_test: the unwritable folder is not checked: the program cannot run "
                  f"as another user there ({e})")
            return
        want = (b"nescal: cannot create output file r.out: no new file can be made in its "
                b"folder .: Permission denied\n")
        if proc.returncode != 2 or without_warnings(proc.stderr) != want:
            fail(f"unwritable folder: status {proc.returncode}, stderr {proc.stderr!r}")
        if listing(folder) != ["d.in", "r.out"] or read(folder, "r.out") != EARLIER:
            fail(f"unwritable folder: files changed: {listing(folder)}")
    finally:
        os.chmod(folder, 0o755)
        shutil.rmtree(top, ignore_errors=True)


def check_signals(binary, source, workdir, trials) -> None:
    """Runs ended by a signal at random moments leave no hidden file, and
    either every earlier output as it was or every output new."""
    folder = os.path.join(workdir, "signals")
    os.makedirs(folder)
    shutil.copy(os.path.join(source, "examples", "NESCAL.IN"), folder)
    args = [binary] + PUBLISHED + ["-q", "NESCAL.IN"]
    start = time.monotonic()
    subprocess.run(args, cwd=folder, check=True, timeout=60)
    span = 1.5 * (time.monotonic() - start)
    rng = random.Random(5)
    seen = {"old": 0, "new": 0}
    # Every signal whose default ends the process, but those of a fault of
    # the program itself.
    signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGXCPU,
               signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
               signal.SIGRTMIN]

    def no_core():  # SIGQUIT and SIGXCPU dump core by default
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for trial in range(trials):
        for name, text in EARLIER_SET.items():
            write(folder, name, text)
        proc = subprocess.Popen(args, cwd=folder, stderr=subprocess.PIPE, preexec_fn=no_core)
        time.sleep(rng.uniform(0, span))
        sig = signals[trial % len(signals)]
        proc.send_signal(sig)
        _, err = proc.communicate(timeout=60)
        state = outputs_state(folder)
        ended = proc.returncode in (0, -sig)
        if state not in seen or not ended or (proc.returncode == 0 and state != "new"):
            fail(f"signal trial {trial} ({sig.name}): status {proc.returncode}, {state}, {err!r}")
            return
        seen[state] += 1
    print(f"cli_test: {trials} runs ended by a signal: {seen['old']} left the earlier files, "
          f"{seen['new']} the new ones")


def check_out_of_memory(binary, workdir) -> None:
    """A data file that outgrows the memory at hand is an input error, not a crash."""
    limit = 30 << 20

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    def run_limited(args):
        return subprocess.run([binary] + args, cwd=workdir, capture_output=True,
                              preexec_fn=limited, timeout=60)

    if run_limited(["--version"]).returncode != 0:
        print("cli_test: out-of-memory case skipped: the program does not start in "
              f"{limit >> 20} MiB of address space (a sanitizer build)")
        return
    rng = random.Random(3)
    rows = (f"{i} " + " ".join(str(rng.randint(0, 4)) for _ in range(20)) for i in range(300000))
    write(workdir, "huge.in", ("\n".join(rows) + "\n").encode())
    write(workdir, "huge.out", b"earlier report\n")
    r = run_limited(["--polytomous", "--se", "-q", "-o", "huge.out", "huge.in"])
    message = r.stderr.decode(errors="replace")
    if r.returncode != 1 or "huge.in: not enough memory" not in message:
        fail(f"out of memory: status {r.returncode}, message {message!r}")
    if read(workdir, "huge.out") != b"earlier report\n":
        fail("out of memory: the earlier report was changed")
    # 100,000 objects fit in 40 MiB (each small object keeps its answers
    # rather than its pairs' sums), their table of scores and their JSON
    # results do not: the message names what ran out.
    limit = 40 << 20
    rows = []
    for i in range(100000):
        for j in range(1 + i % 3):
            rows.append(f"{i} " + " ".join(str(rng.randint(1, 5)) for _ in range(8)))
    write(workdir, "many.in", ("\n".join(rows) + "\n").encode())
    for options, status, want in (([], 0, ""),
                                  (["--scores"], 1, "not enough memory for the report"),
                                  (["--json=many.json"], 1,
                                   "not enough memory for the JSON results")):
        r = run_limited(["--cut-off=2", "-q", "-o", "huge.out"] + options + ["many.in"])
        message = r.stderr.decode(errors="replace")
        if r.returncode != status or message != (f"nescal: data file many.in: {want}\n"
                                                 if want else ""):
            fail(f"out of memory with {options}: status {r.returncode}, message {message!r}")
        if status and (read(workdir, "huge.out") != b"earlier report\n"
                       or os.path.exists(os.path.join(workdir, "many.json"))):
            fail(f"out of memory with {options}: files changed")
        write(workdir, "huge.out", b"earlier report\n")


def check_lines_beyond_32_bits(binary, workdir) -> None:
    """A fault behind 2^31 empty lines is named at its line: lines are counted
    in 64 bits. The lines come through a pipe, so that no file of 2 GiB is
    written."""
    proc = subprocess.Popen([binary, "--cut-off=0", "-q", "-o", "/dev/null", "/dev/stdin"],
                            cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    empty = b"\n" * (1 << 24)
    try:
        proc.stdin.write(b"1 1 0\n1 0 1\n")
        for _ in range((1 << 31) // len(empty)):
            proc.stdin.write(empty)
        proc.stdin.write(b"2 zz 1\n")
        proc.stdin.close()
    except BrokenPipeError:
        pass
    err = proc.stderr.read()
    status = proc.wait(timeout=300)
    want = b"nescal: data file /dev/stdin, line 2147483651: entry \"zz\" is not an integer\n"
    if status != 1 or err != want:
        fail(f"2^31 empty lines: status {status}, stderr {err!r}")


ZERO_DIVISOR_DATA = "0 0 1 1\n0 0 0 1\n0 1 0 0\n1 0 0 1\n1 1 0 1\n1 0 1 1\n"


def check_zero_divisor(binary, workdir) -> None:
    """rho = -1/5 exactly (two objects of three subjects), so the divisor of
    alpha at n = 6 is 0 in exact arithmetic, though the double rho misses
    -1/5: that cell is --- in the report and null in the JSON, both kinds of
    item, and the other cells are those of the exact rho."""
    path = os.path.join(workdir, "zero.txt")
    with open(path, "w") as f:
        f.write(ZERO_DIVISOR_DATA)
    rho = Fraction(-1, 5)
    want = [None if (n - 1) * rho + 1 == 0 else n * rho / ((n - 1) * rho + 1)
            for n in ref.RELIABILITY_NS]
    row = "".join("     ---" if a is None else f"{float(a):8.4f}" for a in want)
    for kind in (["--cut-off=0"], ["--polytomous"]):
        report, js = os.path.join(workdir, "zero.out"), os.path.join(workdir, "zero.json")
        subprocess.run([binary, *kind, "-q", "-o", report, f"--json={js}", path],
                       capture_output=True, check=False)
        with open(report) as f:
            lines = f.read().splitlines()
        at = next(i for i, l in enumerate(lines) if l.startswith("Reliability coefficient"))
        if lines[at + 2] != row:
            fail(f"zero divisor {kind[0]}: alpha row {lines[at + 2]!r}, expected {row!r}")
        with open(js) as f:
            got = [e["alpha"] for e in json.load(f)["reliability"]]
        if [None if a is None else round(a, 9) for a in got] != \
                [None if a is None else round(float(a), 9) for a in want]:
            fail(f"zero divisor {kind[0]}: JSON alphas {got}, expected {want}")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--seed", type=int, default=11)
    ap.add_argument("--source", default=os.path.dirname(HERE))
    ap.add_argument("--signal-trials", type=int, default=300)
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    workdir = tempfile.mkdtemp(prefix="nescal-cli-")
    try:
        compared = check_differential(binary, args.cases, args.seed, workdir)
        check_usage_errors(binary, workdir)
        check_console_and_json(binary, workdir)
        check_standard_errors(binary, workdir)
        check_zero_divisor(binary, workdir)
        check_limits(binary, workdir)
        check_many_items(binary, workdir)
        check_item_memory(binary, workdir)
        check_stop(binary, workdir)
        check_ambiguous(binary, workdir)
        check_plus_and_failed_writes(binary, workdir)
        check_failed_move(binary, workdir)
        check_sticky_folder(binary)
        check_unwritable_folder(binary)
        check_signals(binary, args.source, workdir, args.signal_trials)
        check_out_of_memory(binary, workdir)
        check_lines_beyond_32_bits(binary, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"cli_test: {compared} command-line runs against the reference, "
          f"{len(USAGE_ERRORS)} usage errors; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
