#!/usr/bin/env python3
"""The figure of command-line runs, held against their JSON results.

Each case runs `BINARY --cut-off=N --figure=F --json=J -q DATA` and then

  1. parses the figure with xml.etree and renders it to PNG with rsvg-convert
     (a figure that does not render fails);
  2. checks that the file is self-contained (no scripts, styles, images or
     links) and shows no nan or inf;
  3. reads the marks back: one object mark per object of the JSON results,
     ordered by e.B. score (ties in file order), each with its code, score
     and interval of +/- 1.96 e.B. standard errors; one within- and one
     between-subject mark per item in the JSON scale order, and one each for
     the whole scale, with the JSON coefficients and the intervals of the
     JSON standard errors (none where those are null); the mean raw score
     line; the title, the data file's name;
  4. for the bundled example and the two objects, also holds the item
     intervals against the project's independent computation of the
     standard errors.

Cases: the bundled example (cut-off point 2, and --polytomous with subjects
weighted alike in place of the cut-off point), a file of one item, a file of
two objects (named with markup characters and a byte outside UTF-8), a
simulated file of 5,000 objects, and one of 12,345 objects, which the figure
shows in groups of consecutive ranks. Then: a run that stops leaves no figure and
an earlier figure as it was, and a figure that cannot be written is an output
error (status 2) that leaves no file.

Usage: python3 tests/figure_test.py --binary NESCAL --simulate NESCAL_SIMULATE
           --source ROOT [--rsvg-convert RSVG_CONVERT] [--checks all|xml|render]
           [--keep FOLDER]
--checks xml leaves out the rendering (step 1 but its parsing), --checks
render does only that. Exit status 0 when every check passes, 1 otherwise
(each failure is named); 77 when the rendering is asked for alone and
rsvg-convert is missing, for CTest to report the test as skipped.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "reference"))
import harness  # noqa: E402
import standard_errors as ref_se  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
Z_OBJECT = 1.96
MARKS_AT_MOST = 5000  # objects shown one by one; beyond that GROUPS groups
GROUPS = 500
checks = harness.Checks("figure_test")
failures = checks.failures
fail = checks.fail
write = harness.write


def close(a: float, b: float, tol: float = 1e-12) -> bool:
    return abs(a - b) <= tol * max(1.0, abs(a), abs(b))


def shown(name: bytes) -> str:
    """A file name as the figure shows it: bytes outside UTF-8 read as Latin-1."""
    text = name.decode("utf-8", errors="surrogateescape")
    return "".join(chr(ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in text)


def run(binary: str, args: list, folder: str):
    proc = harness.run(binary, args, folder, timeout=300)
    return proc.returncode, proc.stderr.decode(errors="replace")


def classes(element) -> list[str]:
    return element.get("class", "").split()


def marks(root, cls: str) -> list:
    return [e for e in root.iter() if cls in classes(e)]


def png_size(path: str):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def check_render(where: str, svg_path: str, root, rsvg: str, folder: str) -> None:
    png = os.path.join(folder, "figure.png")
    try:
        proc = subprocess.run([rsvg, svg_path, "-o", png], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
    except OSError as e:
        fail(f"{where}: rsvg-convert cannot run ({e}); install librsvg2-bin")
        return
    if proc.returncode != 0:
        message = proc.stderr.decode(errors="replace")
        fail(f"{where}: rsvg-convert exit {proc.returncode}: {message}")
        return
    size = png_size(png)
    want = (round(float(root.get("width"))), round(float(root.get("height"))))
    if size != want:
        fail(f"{where}: rendered PNG of size {size}, the figure is {want}")


def check_self_contained(where: str, text: str, root) -> None:
    lowered = text.lower()
    for word in ("nan", "inf"):
        if word in lowered:
            at = lowered.index(word)
            fail(f"{where}: '{word}' in the figure: ...{text[max(0, at - 60):at + 20]}...")
    for e in root.iter():
        tag = e.tag.replace(SVG, "")
        if tag in ("script", "style", "image", "foreignObject", "use"):
            fail(f"{where}: a <{tag}> element")
        for name in e.attrib:
            if name.endswith("href"):
                fail(f"{where}: a link attribute {name} on <{tag}>")


def check_groups(where: str, root, scores) -> None:
    """Beyond MARKS_AT_MOST objects: GROUPS groups of consecutive ranks among
    the objects with a score, each the median of its scores and of its
    intervals' ends."""
    scored = sorted((s for s in scores if s["eb_score"] is not None),
                    key=lambda s: s["eb_score"])
    groups = marks(root, "object-group")
    count = min(GROUPS, len(scored))
    if marks(root, "object") or len(groups) != count:
        fail(f"{where}: {len(groups)} group marks and {len(marks(root, 'object'))} object "
             f"marks for {len(scores)} objects")
        return
    for g, mark in enumerate(groups):
        first, end = g * len(scored) // count, (g + 1) * len(scored) // count
        members = scored[first:end]
        ends = [(s["eb_score"] - Z_OBJECT * s["eb_standard_error"],
                 s["eb_score"] + Z_OBJECT * s["eb_standard_error"])
                for s in members if s["eb_standard_error"] is not None]
        want = {"data-first-rank": first + 1, "data-last-rank": end,
                "data-objects": end - first}
        got = {k: int(mark.get(k)) for k in want}
        if got != want:
            fail(f"{where}: group {g}: {got}, expected {want}")
            return
        values = [(float(mark.get("data-lowest")), members[0]["eb_score"]),
                  (float(mark.get("data-highest")), members[-1]["eb_score"]),
                  (float(mark.get("data-median")),
                   statistics.median(s["eb_score"] for s in members)),
                  (float(mark.get("data-lower")), statistics.median(lo for lo, _ in ends)),
                  (float(mark.get("data-upper")), statistics.median(hi for _, hi in ends))]
        if not all(close(a, b) for a, b in values):
            fail(f"{where}: group {g}: (lowest, highest, median, lower, upper) "
                 f"{[a for a, _ in values]}, expected {[b for _, b in values]}")
            return


def check_objects(where: str, root, results) -> None:
    objects = marks(root, "object")
    scores = results["scores"]
    if len(scores) > MARKS_AT_MOST:
        check_groups(where, root, scores)
        return
    if len(objects) != len(scores):
        fail(f"{where}: {len(objects)} object marks for {len(scores)} objects")
        return
    expected = sorted(scores, key=lambda s: s["eb_score"])  # stable: ties in file order
    last_x = None
    for rank, (mark, s) in enumerate(zip(objects, expected), start=1):
        got = (int(mark.get("data-code")), float(mark.get("data-score")))
        if got != (s["code"], s["eb_score"]):
            fail(f"{where}: object mark {rank}: (code, score) {got}, expected "
                 f"{(s['code'], s['eb_score'])}")
            return
        lower = float(mark.get("data-lower"))
        upper = float(mark.get("data-upper"))
        se = s["eb_standard_error"]
        if not (close(lower, s["eb_score"] - Z_OBJECT * se) and
                close(upper, s["eb_score"] + Z_OBJECT * se)):
            fail(f"{where}: object {s['code']}: interval [{lower}, {upper}], e.B. s.e. {se}")
            return
        x = float(mark.get("cx"))
        if last_x is not None and x <= last_x:
            fail(f"{where}: object mark {rank} at x {x}, left of the one before ({last_x})")
            return
        last_x = x
    mean = marks(root, "mean-raw-score")
    if len(mean) != 1 or float(mean[0].get("data-value")) != results["mean_raw_score"]:
        fail(f"{where}: mean raw score line {[m.attrib for m in mean]}, "
             f"JSON {results['mean_raw_score']}")


def check_mark(where: str, mark, value, estimate) -> None:
    if float(mark.get("data-value")) != value:
        fail(f"{where}: value {mark.get('data-value')}, JSON {value}")
    has = mark.get("data-lower") is not None
    if estimate["lower"] is None:
        if has or mark.get("data-upper") is not None:
            fail(f"{where}: an interval where the JSON has none")
        return
    if not has:
        fail(f"{where}: no interval, JSON [{estimate['lower']}, {estimate['upper']}]")
        return
    got = (float(mark.get("data-lower")), float(mark.get("data-upper")))
    if got != (estimate["lower"], estimate["upper"]):
        fail(f"{where}: interval {got}, JSON ({estimate['lower']}, {estimate['upper']})")


def check_items(where: str, root, results) -> None:
    order = results["scale_order"]
    se = results["standard_errors"]
    for kind in ("within", "between"):
        items = marks(root, "item-" + kind)
        numbers = [int(m.get("data-item")) for m in items]
        if numbers != order:
            fail(f"{where}: {kind} marks for items {numbers}, scale order {order}")
            continue
        for mark, k in zip(items, order):
            check_mark(f"{where}: item {k} {kind}", mark, results[kind]["items"][k - 1],
                       se[kind]["items"][k - 1])
        scale = marks(root, "scale-" + kind)
        if len(scale) != 1:
            fail(f"{where}: {len(scale)} marks of the scale's {kind} coefficient")
            continue
        check_mark(f"{where}: scale {kind}", scale[0], results[kind]["scale"], se[kind]["scale"])


def check_against_reference(where: str, root, data_path: str, cut: int) -> None:
    """Item and scale intervals: H -/+ z SE of the independent computation."""
    objects = ref_se.load(data_path, cut)
    K = len(objects[0][0])
    per_object = [ref_se.shares(o, K) for o in objects]
    ranks = ref_se.ranks_for(per_object, K, "popularity")
    z = statistics.NormalDist().inv_cdf(0.975)
    expected = {name: ref_se.coefficient(per_object, pairs)
                for name, pairs in ref_se.coefficient_sets(K, ranks)}
    for kind, key in (("within", "hw"), ("between", "hb")):
        for mark in marks(root, "item-" + kind) + marks(root, "scale-" + kind):
            item = mark.get("data-item")
            c = expected["scale" if item is None else "item " + item]
            h, se = c[key], c["se_" + key]
            got = [float(mark.get(a)) for a in ("data-value", "data-lower", "data-upper")]
            want = [h, h - z * se, h + z * se]
            if not all(close(g, w, 1e-9) for g, w in zip(got, want)):
                fail(f"{where}: {kind} of {item or 'the scale'}: {got}, reference {want}")


def run_case(where: str, args, data_name: bytes, folder: str, rsvg: str, cut: int,
             reference: bool = False, analysis=None) -> None:
    """`analysis`: the options that replace --cut-off=cut (no reference then)."""
    chosen = analysis or [f"--cut-off={cut}"]
    status, err = run(args.binary, chosen + ["--figure=figure.svg",
                                             "--json=results.json", "-q", data_name], folder)
    if status != 0:
        fail(f"{where}: exit status {status}: {err}")
        return
    path = os.path.join(folder, "figure.svg")
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
        root = ET.fromstring(raw)
    except (UnicodeDecodeError, ET.ParseError) as e:
        fail(f"{where}: the figure is not well-formed UTF-8 XML: {e}")
        return
    with open(os.path.join(folder, "results.json"), "rb") as f:
        results = json.load(f)
    if root.tag != SVG + "svg":
        fail(f"{where}: root element {root.tag}")
    title = root.find(SVG + "title")
    if title is None or title.text != shown(data_name):
        fail(f"{where}: title {None if title is None else title.text!r}, data file {data_name!r}")
    if results["data_file"] != shown(data_name):
        fail(f"{where}: JSON data_file {results['data_file']!r}, data file {data_name!r}")
    if args.checks != "xml":
        check_render(where, path, root, rsvg, folder)
    if args.checks != "render":
        check_self_contained(where, text, root)
        check_objects(where, root, results)
        check_items(where, root, results)
        if reference:
            check_against_reference(where, root, os.path.join(os.fsencode(folder), data_name),
                                    cut)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        stem = where.split()[0]
        shutil.copy(path, os.path.join(args.keep, stem + ".svg"))
        if args.checks != "xml":
            shutil.copy(os.path.join(folder, "figure.png"),
                        os.path.join(args.keep, stem + ".png"))


def fresh(workdir: str, name: str) -> str:
    folder = os.path.join(workdir, name)
    os.makedirs(folder)
    return folder


def check_stop(binary: str, workdir: str) -> None:
    """A run that stops (one object only) leaves an earlier figure untouched."""
    folder = fresh(workdir, "stop")
    write(folder, "one_object.txt", "1 1 0\n1 0 1\n1 1 1\n")
    write(folder, "figure.svg", "an earlier figure\n")
    status, _ = run(binary, ["--cut-off=0", "--figure=figure.svg", "-q", "one_object.txt"], folder)
    with open(os.path.join(folder, "figure.svg")) as f:
        kept = f.read()
    if status != 3 or kept != "an earlier figure\n":
        fail(f"stop: exit status {status} (expected 3), earlier figure kept: "
             f"{kept == 'an earlier figure' + chr(10)}")
    if sorted(os.listdir(folder)) != ["figure.svg", "one_object.txt"]:
        fail(f"stop: files left: {sorted(os.listdir(folder))}")


def check_unwritable(binary: str, workdir: str) -> None:
    """A figure that cannot be written is an output error that leaves no file."""
    folder = fresh(workdir, "unwritable")
    write(folder, "d.txt", "1 1 0\n1 0 1\n2 1 1\n")
    status, err = run(binary, ["--cut-off=0", "--figure=no/such/folder/f.svg", "--json=r.json",
                               "-q", "d.txt"], folder)
    if status != 2 or "no/such/folder/f.svg" not in err:
        fail(f"unwritable: exit status {status} (expected 2), message {err!r}")
    if os.listdir(folder) != ["d.txt"]:
        fail(f"unwritable: files left: {sorted(os.listdir(folder))}")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--simulate", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--rsvg-convert", dest="rsvg", default="rsvg-convert")
    ap.add_argument("--checks", choices=("all", "xml", "render"), default="all")
    ap.add_argument("--keep", help="copy every figure and its PNG here")
    args = ap.parse_args()
    args.binary = os.path.abspath(args.binary)
    if args.keep:
        args.keep = os.path.abspath(args.keep)
    if args.checks != "xml" and shutil.which(args.rsvg) is None:
        if args.checks == "render":
            print(f"figure_test: rsvg-convert not found ({args.rsvg}): the rendering is not "
                  "checked; install librsvg2-bin (Debian) to check it")
            return 77
        fail(f"rsvg-convert not found ({args.rsvg}): install librsvg2-bin")
    workdir = tempfile.mkdtemp(prefix="nescal-figure-")
    try:
        folder = fresh(workdir, "example")
        shutil.copy(os.path.join(args.source, "examples", "NESCAL.IN"), folder)
        run_case("example (cut-off point 2)", args, b"NESCAL.IN", folder, args.rsvg, 2,
                 reference=True)

        folder = fresh(workdir, "polytomous")
        shutil.copy(os.path.join(args.source, "examples", "NESCAL.IN"), folder)
        run_case("example (polytomous, subjects weighted alike)", args, b"NESCAL.IN", folder,
                 args.rsvg, 0, analysis=["--polytomous", "--weighting=subjects"])

        folder = fresh(workdir, "one_item")
        write(folder, "one_item.txt", "1 1\n1 0\n1 1\n2 0\n2 0\n3 1\n")
        run_case("one_item", args, b"one_item.txt", folder, args.rsvg, 0)

        # Two objects, in a file whose name needs escaping and is not UTF-8.
        folder = fresh(workdir, "two_objects")
        hostile = b'two <&"objects"> \xff.txt'
        write(folder, hostile, "1 1 0 1\n1 0 0 1\n1 1 1 1\n2 1 0 0\n2 0 0 1\n")
        run_case("two_objects", args, hostile, folder, args.rsvg, 0, reference=True)

        folder = fresh(workdir, "many_objects")
        with open(os.path.join(folder, "many.txt"), "wb") as f:
            subprocess.run([args.simulate, "--objects", "5000", "--min-subjects", "1",
                            "--max-subjects", "6", "--items", "5", "--seed", "7"],
                           stdout=f, check=True, timeout=120)
        run_case("many_objects (5,000)", args, b"many.txt", folder, args.rsvg, 2)

        folder = fresh(workdir, "grouped_objects")
        with open(os.path.join(folder, "grouped.txt"), "wb") as f:
            subprocess.run([args.simulate, "--objects", "12345", "--min-subjects", "1",
                            "--max-subjects", "4", "--items", "5", "--seed", "8"],
                           stdout=f, check=True, timeout=120)
        run_case("grouped_objects (12,345)", args, b"grouped.txt", folder, args.rsvg, 2)

        if args.checks != "render":
            check_stop(args.binary, workdir)
            check_unwritable(args.binary, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"figure_test: 6 figures checked ({args.checks}); {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
