"""Independent computation of the test-guided selection of items into scales.

On top of steps_ref.Analysis (a dichotomous or polytomous run under either
weighting): scales are formed one after another from the pool of used items.
A scale starts with the pair of largest within-subject coefficient among the
pairs that lie significantly above the lower bound C, and grows by the item,
among those significantly above C as an item of the enlarged scale, that gives
the enlarged scale the largest within-subject coefficient. The critical value
of every test is the (1 - A / T) quantile of the standard normal, T counting
the tests made for the scale so far.

    python3 selection_ref.py FILE --polytomous [--weighting subjects] [--bound 0.3] [--alpha 0.05]
    python3 selection_ref.py FILE --cut 2 ...
"""

from __future__ import annotations

import argparse
import math
import os
import sys
from statistics import NormalDist

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import steps_ref  # noqa: E402


def z_value(h, se, bound: float) -> float | None:
    """(H - C) / SE; +inf for an SE of 0 above C; None where it does not exist."""
    if h is None or se is None:
        return None
    h = float(h)
    if se == 0:
        return math.inf if h > bound else None
    return (h - bound) / se


def critical(alpha: float, tests: int) -> float:
    return NormalDist().inv_cdf(1 - alpha / tests)


BORDER = 1e-9  # a z this close to z*, or an H this close to 0, may fall either way in doubles


def select(a: steps_ref.Analysis, bound: float = 0.3, alpha: float = 0.05) -> dict:
    """The scales (0-based items in the order added, with the z of each step
    and the z* it met), the unscalable items and the assignment per item.
    `borderline` names the decisions that rested on an exact tie of the
    values compared, a z at z* or a pair coefficient at 0."""
    pool = list(range(a.K))
    scales = []
    borderline: list[str] = []
    while len(pool) >= 2:
        start = start_pair(a, pool, bound, alpha, borderline)
        scale = grow(a, start, pool, bound, alpha, borderline)
        if scale is None:
            break
        scales.append(scale)
        pool = [k for k in pool if k not in scale["items"]]
    assignment = [0] * a.K
    for s, scale in enumerate(scales, start=1):
        for k in scale["items"]:
            assignment[k] = s
    # Why each item left is unscalable: alone; or no pair with it reaches the
    # bound; or one does, yet none passed the test of a start pair.
    reasons = []
    for k in sorted(pool):
        if len(pool) < 2:
            reasons.append("no_other_item")
        elif any(v is not None and v >= bound
                 for v in (pair_value(a, k, l) for l in pool if l != k)):
            reasons.append("not_significant")
        else:
            reasons.append("below_bound")
    return dict(scales=scales, unscalable=sorted(pool), reasons=reasons,
                assignment=assignment, borderline=borderline)


def near(z, z_star) -> bool:
    return z is not None and math.isfinite(z) and abs(z - z_star) <= BORDER * (1 + abs(z_star))


def start_pair(a, pool, bound, alpha, borderline):
    """(pair, H, z, z*, tests) of the start pair, or None with no eligible pair."""
    tests = len(pool) * (len(pool) - 1) // 2
    z_star = critical(alpha, tests)
    best = None
    for i, k in enumerate(pool):
        for l in pool[i + 1:]:
            w = a.coefficient([(k, l)], True)["within"]
            z = z_value(w["value"], w["se"], bound)
            if near(z, z_star):
                borderline.append(f"start pair ({k + 1}, {l + 1}): z at z*")
            if z is None or z < z_star:
                continue
            if best is not None and w["value"] == best[1]:
                borderline.append(f"start pair: a tie of H with ({k + 1}, {l + 1})")
            if best is None or w["value"] > best[1]:   # pool is in input order: first wins ties
                best = ((k, l), w["value"], z)
    if best is None:
        return None
    return dict(pair=best[0], h=best[1], z=best[2], z_star=z_star, tests=tests)


def pair_value(a, k, l):
    return a.coefficient([(k, l)], True)["within"]["value"]


def grow(a, start, pool, bound, alpha, borderline):
    if start is None:
        return None
    items = list(start["pair"])
    steps = [dict(item=k, h=start["h"], z=start["z"], z_star=start["z_star"]) for k in items]
    tests = start["tests"]
    while True:
        for j in pool:
            if j not in items and any(pair_value(a, j, k) is not None
                                      and abs(pair_value(a, j, k)) <= BORDER for k in items):
                borderline.append(f"candidate {j + 1}: a pair coefficient at 0")
        candidates = [j for j in pool if j not in items
                      and all(pair_value(a, j, k) is not None and pair_value(a, j, k) >= 0
                              for k in items)]
        if not candidates:
            break
        tests += len(candidates)
        z_star = critical(alpha, tests)
        best = None
        for j in candidates:                              # in input order: first wins ties
            c = a.coefficient([(j, k) for k in items], True)["within"]
            z = z_value(c["value"], c["se"], bound)
            if near(z, z_star):
                borderline.append(f"candidate {j + 1}: z at z*")
            if z is None or z < z_star:
                continue
            whole = a.coefficient(a.scale_pairs(items + [j]), True)["within"]["value"]
            if best is not None and whole == best[0]:
                borderline.append(f"candidate {j + 1}: a tie of the scale's H")
            if best is None or whole > best[0]:
                best = (whole, j, c["value"], z)
        if best is None:
            break
        items.append(best[1])
        steps.append(dict(item=best[1], h=best[2], z=best[3], z_star=z_star))
    whole = a.coefficient(a.scale_pairs(items), True)
    return dict(items=items, steps=steps, within=whole["within"], between=whole["between"],
                ratio=whole["ratio"])


def selection_results(a, bound=0.3, alpha=0.05, level=0.95, interval="wald", sel=None) -> dict:
    """The `selection` key of the program's JSON: items 1-based, estimates
    {value, se, lower, upper}; `sel` a result of select() on the same run."""
    sel = select(a, bound, alpha) if sel is None else sel

    def estimate(c, kind):
        e = steps_ref.error_entry(c, kind, level, interval, bound)
        return dict(value=steps_ref.fl(c["value"]), se=e["se"], lower=e["lower"],
                    upper=e["upper"])

    return dict(lower_bound=bound, alpha=alpha,
                scales=[dict(items=[k + 1 for k in s["items"]],
                             within=estimate(s["within"], "within"),
                             between=estimate(s["between"], "between"),
                             ratio=estimate(s["ratio"], "ratio")) for s in sel["scales"]],
                unscalable=[k + 1 for k in sel["unscalable"]],
                unscalable_reasons=sel["reasons"],
                assignment=sel["assignment"])


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--polytomous", action="store_true")
    ap.add_argument("--cut", default=None)
    ap.add_argument("--weighting", default="objects", choices=["objects", "subjects"])
    ap.add_argument("--bound", type=float, default=0.3)
    ap.add_argument("--alpha", type=float, default=0.05)
    args = ap.parse_args()
    cut = None
    if not args.polytomous:
        if args.cut is None:
            ap.error("give --polytomous or --cut")
        cut = [int(c) for c in args.cut.split(",")] if "," in args.cut else int(args.cut)
    a = steps_ref.Analysis(steps_ref.load(args.file), polytomous=args.polytomous, cut=cut,
                           weighting=args.weighting)
    sel = select(a, args.bound, args.alpha)
    print("assignment", " ".join(map(str, sel["assignment"])))
    fmt = lambda v: "None" if v is None else f"{float(v):.10g}"
    for s, scale in enumerate(sel["scales"], start=1):
        print(f"scale {s}: items", ", ".join(str(k + 1) for k in scale["items"]))
        for st in scale["steps"]:
            print(f"  item {st['item'] + 1}: H_W {fmt(st['h'])} z {fmt(st['z'])} "
                  f"z* {fmt(st['z_star'])}")
        for kind in ("within", "between", "ratio"):
            print(f"  {kind} {fmt(scale[kind]['value'])} ({fmt(scale[kind]['se'])})")
    print("unscalable", " ".join(str(k + 1) for k in sel["unscalable"]))


if __name__ == "__main__":
    main()
