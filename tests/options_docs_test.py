#!/usr/bin/env python3
"""Every option the program takes is described by `nescal --help`, by the
manual page nescal.1 and by README.md, and the texts agree where they state
the same rule.

The options are those of the parser's table in src/driver/options.cc. Each
must start an entry of the help text and of the manual page's OPTIONS section
and appear in README.md. The --items entry of the help and of the manual page
must say that positions count among the item columns (not among the file's
columns, which differ in a table with an object column or row names).

Usage: python3 tests/options_docs_test.py --binary <nescal> --source <root>
Exit status 0 when every check passes, 1 otherwise (each failure is named).
"""

import argparse
import os
import re
import subprocess
import sys

failures = []


def fail(message):
    failures.append(message)
    print("options_docs_test: " + message, file=sys.stderr)


def parser_options(source):
    with open(os.path.join(source, "src", "driver", "options.cc")) as f:
        text = f.read()
    table = text[text.index("kLongOptions"):]
    table = table[:table.index("{nullptr, 0, nullptr, 0}")]
    return re.findall(r'\{"([a-z-]+)",', table)


def entries(lines, starts):
    """The entries of an option list: {option name: its text}, an entry
    running from the line that starts it to the next such line."""
    out = {}
    current = None
    for line in lines:
        names = starts(line)
        if names:
            current = " ".join(line.split())
            for name in names:
                out[name] = current
            key = names
        elif current is not None and line.strip():
            current += " " + " ".join(line.split())
            for name in key:
                out[name] = current
    return out


def help_entries(binary):
    text = subprocess.run([binary, "--help"], stdout=subprocess.PIPE, check=True,
                          text=True).stdout
    body = text[text.index("Options:\n"):text.index("\nExit status")]
    return entries(body.split("\n")[1:],
                   lambda line: re.findall(r"--([a-z-]+)", line[:24])
                   if re.match(r"^  (-[a-z], )?    |^  -[a-z], --", line) and "--" in line[:24]
                   else [])


def manual_entries(source):
    with open(os.path.join(source, "nescal.1")) as f:
        text = f.read().replace("\\-", "-")
    section = text[text.index(".SH OPTIONS"):]
    section = section[:section.index(".SH", 3)]
    out = {}
    names = []
    lines = section.split("\n")
    for i, line in enumerate(lines):
        if i > 0 and lines[i - 1] == ".TP":
            names = re.findall(r"--([a-z-]+)", line)
            for name in names:
                out[name] = line
        elif line != ".TP":
            for name in names:
                out[name] += " " + line
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    options = parser_options(args.source)
    if len(options) < 20:
        fail(f"the parser's table of options was not read: {options}")
    helps = help_entries(args.binary)
    manual = manual_entries(args.source)
    with open(os.path.join(args.source, "README.md")) as f:
        readme = f.read()
    for name in options:
        if name not in helps:
            fail(f"--help has no entry for --{name}")
        if name not in manual:
            fail(f"nescal.1 has no entry for --{name}")
        if f"`--{name}" not in readme:
            fail(f"README.md does not name --{name}")
    for where, texts in (("--help", helps), ("nescal.1", manual)):
        if "positions among the item columns" not in texts.get("items", ""):
            fail(f"{where}: the entry of --items does not say that positions count among the "
                 f"item columns: {texts.get('items')!r}")
    row = [line for line in readme.split("\n") if line.startswith("| `--items=LIST` |")]
    if len(row) != 1 or "positions among the item columns" not in row[0]:
        fail(f"README.md: the row of --items does not say that positions count among the item "
             f"columns: {row!r}")
    print(f"options_docs_test: {len(options)} options; {len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
