#!/usr/bin/env python3
"""Runs the README's R snippet on the bundled example's JSON results.

README.md marks the snippet with a line "<!-- r -->" in front of its ```r
block. This script runs the example's command-line analysis
(--cut-off=2 --scores --json=results.json NESCAL.IN) in a copy of examples/,
runs the snippet there with Rscript, and checks that it prints the whole
scale's within-subject coefficient and every object's e.B. score as R's cat
writes them (7 significant digits), read from the same JSON file by Python.

Without Rscript or the R package jsonlite (Debian: r-base-core,
r-cran-jsonlite) the test is skipped: it says why and ends with status 77.

Usage: python3 tests/readme_r_test.py --source ROOT --binary BUILD/nescal
"""

import argparse
import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
import harness  # noqa: E402

checks = harness.Checks("readme_r_test")
skip = checks.skip
fail = checks.stop  # every failure here ends the test


def r_number(x):
    """A number as R's cat writes it: up to 7 significant digits."""
    text = "%.7g" % x
    if "e" in text:
        mantissa, exponent = text.split("e")
        text = "%se%s%02d" % (mantissa, exponent[0], int(exponent[1:]))
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    readme = (Path(args.source) / "README.md").read_text()
    found = re.search(r"^<!-- *r *-->[ \t]*\n(?:[ \t]*\n)*```r[ \t]*\n(.*?)^```", readme,
                      re.M | re.S)
    if not found:
        fail('README.md has no ```r block directly after a line "<!-- r -->"')
    snippet = found.group(1)
    rscript = shutil.which("Rscript")
    if rscript is None:
        skip("Rscript not found (Debian package r-base-core)")
    probe = subprocess.run([rscript, "-e", "library(jsonlite)"], capture_output=True, text=True)
    if probe.returncode != 0:
        skip("the R package jsonlite is missing (Debian package r-cran-jsonlite)")
    with tempfile.TemporaryDirectory() as folder:
        examples = Path(folder) / "examples"
        shutil.copytree(Path(args.source) / "examples", examples)
        run = subprocess.run([str(Path(args.binary).resolve()), "--cut-off=2", "--scores",
                              "--json=results.json", "-q", "NESCAL.IN"], cwd=examples,
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail("the example's run ended with status %d: %s" % (run.returncode, run.stderr))
        (examples / "snippet.R").write_text(snippet)
        r = subprocess.run([rscript, "snippet.R"], cwd=examples, capture_output=True, text=True)
        if r.returncode != 0:
            fail("the R snippet ended with status %d: %s" % (r.returncode, r.stderr))
        results = json.loads((examples / "results.json").read_text())
    want = [r_number(results["within"]["scale"]),
            " ".join(r_number(s["eb_score"]) for s in results["scores"])]
    got = [line.rstrip() for line in r.stdout.splitlines()]
    if got != want:
        fail("the R snippet printed %r, the JSON results hold %r" % (got, want))
    print("readme_r_test: the R snippet reads the example's results: %d objects" %
          len(results["scores"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
