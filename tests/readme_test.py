#!/usr/bin/env python3
"""Runs the commands that README.md gives and checks what they leave behind.

README.md marks its shell blocks with a comment line in front of them:
"<!-- run -->" (build and run on the example data), "<!-- scripted -->" (the
run from the file of answers), "<!-- command -->" (a command-line run),
"<!-- figure -->" (the example's figure) and "<!-- test -->" (build and run
the tests).
This script copies the source tree to a temporary folder and there

  1. runs the "run" block with bash, its standard input the contents of
     examples/answers.txt, and checks that it ends with status 0 and leaves a
     report examples/NESCAL.OUT that ends with the table of estimated scores,
     one line per object of examples/NESCAL.IN;
  2. removes that report, runs the "scripted" block as written and checks the
     same;
  3. removes it again, runs the "command" block as written, checks the same
     and that it leaves examples/results.json, JSON results of every object;
  4. removes examples/figure.svg, runs the "figure" block as written and
     checks that it makes that file again, byte for byte as committed;
  5. removes the report, runs the "polytomous" block as written and checks
     that the report holds the lines of the excerpt that the README shows
     after it (the plain block that follows), in that order, "..." standing
     for lines left out;

and checks that .ci/run holds the "test" block's command as one of its lines,
so that continuous integration runs exactly the command the README gives.

Usage: python3 tests/readme_test.py --source <root of the source tree> [--keep]
Exit status 0 when every check passes, 1 otherwise (each failure is named).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
import harness  # noqa: E402

COPIED = ["src", "tests", "bench", "fuzz", "examples", "CMakeLists.txt", "nescal.1"]
MARKS = ["run", "scripted", "command", "figure", "polytomous", "test"]
RESULTS = Path("examples") / "results.json"
REPORT = Path("examples") / "NESCAL.OUT"
FIGURE = Path("examples") / "figure.svg"
SCORES_TITLE = "Estimated scores: raw (= sum score) and empirical Bayes "
SCORES_HEAD = [
    SCORES_TITLE,
    "-" * 55 + " ",
    "",
    "ident.  # of   raw     raw    stand.  lambda  e.B. est.  e.B. ",
    "number  obj.  score    var.   error             score    s.e. ",
]
# ident. number, number of subjects, then six reals with 4 decimals.
OBJECT_LINE = re.compile(r"^ *(-?\d+) +(\d+)((?: +-?\d+\.\d{4}){6})$")

checks = harness.Checks("readme_test")
failures = checks.failures
fail = checks.fail


def marked_blocks(readme):
    """The ```sh blocks that follow a "<!-- name -->" line, by name."""
    pattern = re.compile(
        r"^<!-- *([a-z]+) *-->[ \t]*\n(?:[ \t]*\n)*```sh[ \t]*\n(.*?)^```[ \t]*$", re.M | re.S)
    blocks = {}
    for match in pattern.finditer(readme):
        name, body = match.group(1), match.group(2)
        if name in blocks:
            fail(f'README.md has more than one block marked "<!-- {name} -->"')
        blocks[name] = body
    for name in MARKS:
        if name not in blocks:
            fail(f'README.md has no ```sh block directly after a line "<!-- {name} -->"')
        elif not blocks[name].strip():
            fail(f'the README block marked "<!-- {name} -->" is empty')
    return blocks


def objects_of(data):
    """(code, number of lines) of every run of consecutive lines with one code."""
    objects = []
    for line in data.splitlines():
        entries = line.split()
        if not entries:
            continue
        code = int(entries[0])
        if objects and objects[-1][0] == code:
            objects[-1][1] += 1
        else:
            objects.append([code, 1])
    return [tuple(o) for o in objects]


def check_report(copy, what, expected_objects):
    """The report exists and ends with the estimated scores of every object."""
    path = copy / REPORT
    if not path.is_file():
        fail(f"{what}: {REPORT} was not written")
        return
    lines = path.read_text(encoding="latin-1").split("\n")
    # The table ends with one blank line, so the file ends in "\n\n".
    if len(lines) < 3 or lines[-1] != "" or lines[-2] != "":
        fail(f"{what}: {REPORT} does not end with a blank line after a table")
        return
    lines = lines[:-2]
    starts = [i for i, line in enumerate(lines) if line == SCORES_TITLE]
    if not starts:
        fail(f'{what}: {REPORT} holds no line "{SCORES_TITLE}"')
        return
    start = starts[-1]
    head = lines[start:start + len(SCORES_HEAD)]
    if head != SCORES_HEAD:
        fail(f"{what}: the estimated scores table of {REPORT} does not begin with its "
             f"title and column heads; found {head!r}")
        return
    rows = lines[start + len(SCORES_HEAD):]
    found = []
    for row in rows:
        match = OBJECT_LINE.match(row)
        if not match:
            fail(f"{what}: {REPORT} does not end with the estimated scores table: "
                 f"line {row!r} is no object line")
            return
        found.append((int(match.group(1)), int(match.group(2))))
    if found != expected_objects:
        first = next((i for i, (f, e) in enumerate(zip(found, expected_objects)) if f != e),
                     min(len(found), len(expected_objects)))
        fail(f"{what}: the estimated scores table lists {len(found)} objects, "
             f"examples/NESCAL.IN holds {len(expected_objects)}; they differ first at object "
             f"{first + 1}: (code, subjects) in the table "
             f"{found[first] if first < len(found) else 'none'}, in the data "
             f"{expected_objects[first] if first < len(expected_objects) else 'none'}")


def check_results(copy, expected_objects):
    """The command block's JSON results list every object of the data."""
    try:
        results = json.loads((copy / RESULTS).read_text(encoding="utf-8"))
        found = [(s["code"], s["subjects"]) for s in results["scores"]]
    except (OSError, ValueError, KeyError, TypeError) as e:
        fail(f'the "command" block: {RESULTS} is no file of JSON results: {e}')
        return
    if found != expected_objects:
        fail(f'the "command" block: {RESULTS} lists {len(found)} objects, '
             f"examples/NESCAL.IN holds {len(expected_objects)}")


def check_figure(source, copy):
    """The figure block made the committed example figure again."""
    made = copy / FIGURE
    if not made.is_file():
        fail(f'the "figure" block did not write {FIGURE}')
    elif made.read_bytes() != (source / FIGURE).read_bytes():
        fail(f'the "figure" block makes a {FIGURE} other than the committed one; '
             f"run the block and commit the file")


def excerpt_after(readme, name):
    """The lines of the plain ``` block that follows the block marked `name`."""
    match = re.search(r"^<!-- *" + name + r" *-->.*?^```sh[ \t]*\n.*?^```[ \t]*\n.*?"
                      r"^```[ \t]*\n(.*?)^```[ \t]*$", readme, re.M | re.S)
    return match.group(1).splitlines() if match else []


def check_excerpt(copy, excerpt):
    """The report holds the excerpt's lines in order; "..." skips lines."""
    report = (copy / REPORT).read_text(encoding="latin-1").splitlines()
    if not excerpt:
        fail('README.md shows no excerpt after the "polytomous" block')
    at = 0
    for line in excerpt:
        if line == "...":
            continue
        while at < len(report) and report[at] != line:
            at += 1
        if at == len(report):
            fail(f"the report of the \"polytomous\" block lacks the excerpt's line {line!r}")
            return
        at += 1


def run_block(name, block, copy, stdin, timeout):
    """Runs one README block with bash in the copy; returns its exit status."""
    print(f'readme_test: running the "{name}" block: {block.strip()}', flush=True)
    env = dict(os.environ)
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 8)))
    try:
        done = subprocess.run(["bash", "-c", block], cwd=copy, stdin=stdin, env=env,
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail(f'the "{name}" block did not end within {timeout} seconds')
        return None
    if done.returncode != 0:
        out = done.stdout.decode("latin-1")[-3000:]
        err = done.stderr.decode("latin-1")[-3000:]
        fail(f'the "{name}" block ended with status {done.returncode}\n'
             f"--- end of its standard output:\n{out}\n--- end of its standard error:\n{err}")
    return done.returncode


def copy_tree(source, copy):
    skip = shutil.ignore_patterns("build*", "__pycache__", ".nescal-*", "NESCAL.OUT")
    for entry in COPIED:
        src = source / entry
        if not src.exists():
            fail(f"{src} does not exist; is --source the root of the source tree?")
            continue
        if src.is_dir():
            shutil.copytree(src, copy / entry, ignore=skip, symlinks=True)
        else:
            shutil.copy2(src, copy / entry)


def check_ci(source, block):
    """Every command line of the test block stands as a whole line in .ci/run."""
    ci = source / ".ci" / "run"
    if not ci.is_file():
        fail(f"{ci} does not exist")
        return
    ci_lines = {line.strip() for line in ci.read_text().splitlines()}
    for line in block.splitlines():
        command = line.strip()
        if command and not command.startswith("#") and command not in ci_lines:
            fail(f'.ci/run does not run the README\'s test command as written; '
                 f'no line of it is "{command}"')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, type=Path, help="root of the source tree")
    parser.add_argument("--keep", action="store_true", help="keep the temporary copy")
    args = parser.parse_args()
    source = args.source.resolve()

    readme = source / "README.md"
    if not readme.is_file():
        fail(f"{readme} does not exist")
        return 1
    blocks = marked_blocks(readme.read_text(encoding="utf-8"))

    if "test" in blocks:
        check_ci(source, blocks["test"])

    work = Path(tempfile.mkdtemp(prefix="nescal-readme-"))
    try:
        copy = work / "nescal"
        copy.mkdir()
        copy_tree(source, copy)
        answers = copy / "examples" / "answers.txt"
        data = copy / "examples" / "NESCAL.IN"
        if not answers.is_file() or not data.is_file():
            fail("examples/answers.txt and examples/NESCAL.IN must both exist")
        elif "run" in blocks:
            expected = objects_of(data.read_text(encoding="latin-1"))
            if len(expected) < 2:
                fail("examples/NESCAL.IN holds fewer than two objects")
            with answers.open("rb") as stdin:
                status = run_block("run", blocks["run"], copy, stdin, timeout=1200)
            if status == 0:
                check_report(copy, 'the "run" block', expected)

                def run_again(name, output, check):
                    """Runs block `name` as written, without what it makes, and checks it."""
                    if name not in blocks:
                        return
                    (copy / output).unlink(missing_ok=True)
                    if run_block(name, blocks[name], copy, subprocess.DEVNULL, timeout=120) == 0:
                        check()

                run_again("scripted", REPORT,
                          lambda: check_report(copy, 'the "scripted" block', expected))
                run_again("command", REPORT,
                          lambda: (check_report(copy, 'the "command" block', expected),
                                   check_results(copy, expected)))
                run_again("figure", FIGURE, lambda: check_figure(source, copy))
                excerpt = excerpt_after(readme.read_text(encoding="utf-8"), "polytomous")
                run_again("polytomous", REPORT, lambda: check_excerpt(copy, excerpt))
    finally:
        if args.keep:
            print(f"readme_test: the copy is kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    if failures:
        print(f"readme_test: {len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("readme_test: every README command works as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
