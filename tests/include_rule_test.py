"""The layout's rule of includes: every include of a source file under src/
points to its own folder or to a folder below it.

    python3 include_rule_test.py --source DIR

Prints each include that points elsewhere and exits with status 1 if there is any.
"""

from __future__ import annotations

import argparse
import pathlib
import re
import sys

# Each folder and the folders it may include from besides its own.
BELOW = {
    "state": set(),
    "console": {"state"},
    "data": {"state"},
    "scaling": {"data", "state"},
    "report": {"scaling", "data", "console", "state"},
    "setup": {"report", "scaling", "data", "console", "state"},
    "driver": {"setup", "report", "scaling", "data", "console", "state"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def violations(src: pathlib.Path) -> list[str]:
    found = []
    for path in sorted(src.glob("*/*")):
        if path.suffix not in (".h", ".cc"):
            continue
        folder = path.parent.name
        if folder not in BELOW:
            found.append(f"{path.relative_to(src)}: a folder the rule does not know")
            continue
        allowed = BELOW[folder] | {folder}
        text = path.read_text(encoding="utf-8", errors="replace")
        for target in INCLUDE.findall(text):
            top = target.split("/", 1)[0] if "/" in target else None
            # Unit tests may use the tests' shared helpers (test_util.h).
            if top is None and path.stem.endswith("_test"):
                continue
            if top not in allowed:
                found.append(f"{path.relative_to(src)} includes \"{target}\"")
    return found


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the project's folder")
    args = parser.parse_args()
    src = pathlib.Path(args.source) / "src"
    if not (src / "state").is_dir():
        print(f"include_rule: no src/state under {args.source}", file=sys.stderr)
        return 1
    found = violations(src)
    for line in found:
        print(f"include_rule: FAIL: {line}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
