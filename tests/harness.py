"""What the whole-run tests share: their failures, each named on standard error
as it is found, and the program run in a folder whose files they read and
write.

A test script takes what it uses under its own names:

    import harness
    checks = harness.Checks("table_test")
    fail = checks.fail
    failures = checks.failures
    ...
    proc = harness.run(binary, ["--cut-off=2", "data.txt"], folder)
    ...
    return checks.status()
"""

from __future__ import annotations

import concurrent.futures
import os
import subprocess
import sys

SKIP = 77  # the exit status that CTest reads as a skipped test (SKIP_RETURN_CODE)


class Checks:
    """The failures of one test script."""

    def __init__(self, name: str):
        self.name = name
        self.failures: list[str] = []

    def fail(self, message: str) -> None:
        """Records a failure and names it at once as "NAME: FAIL: message"."""
        self.failures.append(message)
        print(f"{self.name}: FAIL: {message}", file=sys.stderr)

    def stop(self, message: str) -> None:
        """A failure after which the script cannot go on: exit status 1."""
        self.fail(message)
        sys.exit(1)

    def skip(self, reason: str) -> None:
        """Ends the script as skipped, saying why on standard output."""
        print(f"{self.name}: skipped: {reason}")
        sys.exit(SKIP)

    def status(self) -> int:
        """The script's exit status: 1 after any failure, else 0."""
        return 1 if self.failures else 0


def check_side_by_side(check, binary: str, count: int, counters) -> tuple[list[str], dict]:
    """Runs check(binary, index) for index 0..count-1 in processes of their
    own (at most four); each gives its failures and its counts of `counters`.
    Returns every failure, in index order, and the counts summed."""
    failures: list[str] = []
    totals = dict.fromkeys(counters, 0)
    with concurrent.futures.ProcessPoolExecutor(max_workers=min(4, count)) as pool:
        for found, counted in pool.map(check, [binary] * count, range(count)):
            failures += found
            for key, value in counted.items():
                totals[key] += value
    return failures, totals


def run(binary: str, args: list, folder, stdin: bytes | None = None,
        timeout: float = 120) -> subprocess.CompletedProcess:
    """Runs `binary` with `args` in `folder`, its two output streams kept as
    bytes; `stdin` the bytes of its input, or None to leave it the test's own."""
    return subprocess.run([binary, *args], cwd=folder, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


def path(folder, name):
    """The file `name` in `folder`, either as str or bytes, as bytes."""
    return os.path.join(os.fsencode(folder), os.fsencode(name))


def read(folder, name) -> bytes:
    with open(path(folder, name), "rb") as f:
        return f.read()


def write(folder, name, data: bytes | str) -> None:
    """Writes `data`, bytes as they are or text in the locale's encoding."""
    with open(path(folder, name), "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
