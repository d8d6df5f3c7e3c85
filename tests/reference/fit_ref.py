"""Independent computation of the model-fit checks of a run.

From a data file (plain, or a csv/tsv table with a header) and a run's set-up
(yes/no items with cut-off points or ordered categories, the weighting, the
items, minvi, minsize, the selection), computes what the JSON key `fit`
holds, for the scale of every used item and for each scale the selection
finds:

- monotonicity at level 1 (subjects, integer rest scores) and level 2
  (objects, rest scores from the objects' mean scores rounded to 4 decimals):
  rest-score groups, active pairs, violations, z, crit;
- invariant item ordering at both levels: the items in descending order of
  their means, each pair's groups on the rest score of the other items,
  violations and their one-sided tests (paired t, or the sign test on yes/no
  items at level 1), the backward selection at level 1, and H^T;
- intraclass correlations (one-way ANOVA over the objects of two or more
  subjects) per item and for the mean item score.

Counts, proportions, means and every comparison with minvi or 0 are exact
(fractions.Fraction); square roots, tests and crit are doubles. The
coefficients H come from steps_ref.Analysis (exact as well). `borderline`
lists the decisions that rested on a value at a border that doubles may put
on either side (a z at 1.6449, a p at 0.05, crit at a whole number, a rest
score or an H at a rounding half, a near tie of the backward selection:
coefficients apart but within doubles' reach of each other).

Readings taken where the definition of the checks leaves a choice:

- The group rule makes no groups from fewer than 2 x minsize values, at both
  levels; minsize_2 = max(1, floor(4N / (4L + 7))), and no groups (minsize_2
  null) where level 1 had none.
- A given --minvi is the minvi of both checks (the ordering's is not
  multiplied by m); it is compared as the decimal given (0.03 is 3/100).
- A violation is counted in an active pair only; maxvi and sum are 0 without
  violations; zmax and tmax are null where nothing was tested; #vi/#ac and
  sum/#ac null where #ac = 0.
- crit is null where #ac = 0 (before the rule "0 where #vi = 0"), 0 where
  #vi = 0, null where the item's H does not exist or a t is infinite; in the
  ordering summaries the rule "0 where #vi = 0" holds too, an untested tmax
  counts 0, H is rounded half to even to 3 decimals and crit may be negative.
- H, in the checks and in the JSON (unrounded in both), is the item's
  coefficient among the items of the scale checked: for a selected scale,
  within that scale. m is the run's: a polytomous run on two categories uses
  the sign test.
- A pair's rest score leaves out both of its items. A pair is [i, j] with i
  before j in `order` (the larger mean first); pairs are listed by i's place
  in `order`, then j's. Level 2 takes the same pairs, the same way round.
- Standard deviations divide by n - 1; a group of one subject or of one
  object has none (null). Violations count in every group, also where a
  single group makes #ac 0.
- The backward selection works on the pairs of the whole scale, computed
  once; an item's partners are counted among the items still kept; the
  scale coefficients of its tie rule are compared exactly; a removal that
  leaves one item leaves no coefficient (two of them are equal), and a
  coefficient that does not exist ranks below every other.
- H^T at level 1: every subject, the kept items; at level 2: every object once,
  on its means of all items of the scale; null with fewer than two rows whose
  scores vary.
- Monotonicity entries, ordering summaries and ICC entries are in ascending
  input number; `fit.scales` holds the scale of every used item first, then
  the scales of the selection in the order found.
- The ICC is taken on the item scores 0..m and on their mean over the scale's
  items. With one object of two or more subjects, sigma2 exists, df1 is 0, and
  icc, tau2, F and p are null; an F of MS_within = 0 < MS_between is null with
  p = 0; 0/0 leaves both null; a negative ICC stays.
- The z of monotonicity is compared with 1.6449 and the tests' p with 0.05 in
  doubles.

    python3 fit_ref.py FILE --cut 2 [--weighting subjects] [--minvi 0.05] [--minsize 20]
    python3 fit_ref.py FILE --polytomous --format csv [--select [--bound 0.3]]
"""

from __future__ import annotations

import argparse
import csv
import io
import json
import math
import os
import sys
from fractions import Fraction

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selection_ref  # noqa: E402
import steps_ref  # noqa: E402

Z_CRITICAL = 1.6449
ALPHA = 0.05
P_LOW = Fraction(1, 10 ** 10)              # an active pair: P_g above this ...
P_HIGH = 1 - Fraction(1, 10 ** 12)         # ... and P_h below this
BORDER = 1e-9


# ------------------------------------------------------------------ tables

MISSING = {"", "NA", "."}


def parse_table(text: str, fmt: str = "csv", separator: str = ",",
                items: list[int] | None = None) -> list[list[list[int]]]:
    """Objects of a csv or tsv table: the first column holds the object codes,
    the others the items (or the 1-based item columns `items`); objects in the
    order of their first line, subjects in file order, a subject with a
    missing answer on a used item left out, objects left empty dropped."""
    if text.startswith("\ufeff"):
        text = text[1:]
    if fmt == "csv":
        rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=separator))
    else:
        rows = [line.split("\t") for line in text.splitlines()]
    rows = [r for r in rows if r and not (len(r) == 1 and r[0] == "")]
    header, body = rows[0], rows[1:]
    columns = list(range(1, len(header)))
    if items is not None:
        columns = [columns[p - 1] for p in items]
    objects: dict[str, list[list[int]]] = {}
    for row in body:
        code = row[0]
        cells = [row[c].strip() for c in columns]
        objects.setdefault(code, [])
        if any(c in MISSING for c in cells):
            continue
        objects[code].append([int(c) for c in cells])
    return [subjects for subjects in objects.values() if subjects]


# -------------------------------------------------------------- statistics

def _beta_fraction(a: float, b: float, x: float) -> float:
    """Continued fraction of the incomplete beta function (modified Lentz)."""
    tiny = 1e-300
    qab, qap, qam = a + b, a + 1.0, a - 1.0
    c, d = 1.0, 1.0 - qab * x / qap
    d = 1.0 / (d if abs(d) > tiny else tiny)
    h = d
    for m in range(1, 10000):
        m2 = 2 * m
        aa = m * (b - m) * x / ((qam + m2) * (a + m2))
        d = 1.0 + aa * d
        d = 1.0 / (d if abs(d) > tiny else tiny)
        c = 1.0 + aa / c
        c = c if abs(c) > tiny else tiny
        h *= d * c
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2))
        d = 1.0 + aa * d
        d = 1.0 / (d if abs(d) > tiny else tiny)
        c = 1.0 + aa / c
        c = c if abs(c) > tiny else tiny
        delta = d * c
        h *= delta
        if abs(delta - 1.0) < 1e-16:
            break
    return h


def incomplete_beta(a: float, b: float, x: float) -> float:
    """The regularised incomplete beta function I_x(a, b)."""
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                     + a * math.log(x) + b * math.log1p(-x))
    if x < (a + 1.0) / (a + b + 2.0):
        return front * _beta_fraction(a, b, x) / a
    return 1.0 - front * _beta_fraction(b, a, 1.0 - x) / b


def t_upper(t: float, df: float) -> float:
    """P(T > t) for Student's t with df degrees of freedom."""
    if math.isinf(t):
        return 0.0 if t > 0 else 1.0
    tail = 0.5 * incomplete_beta(df / 2.0, 0.5, df / (df + t * t))
    return tail if t >= 0 else 1.0 - tail


def f_upper(f: float, d1: float, d2: float) -> float:
    """P(F > f) for the F distribution on (d1, d2) degrees of freedom."""
    if f <= 0:
        return 1.0
    return incomplete_beta(d2 / 2.0, d1 / 2.0, d2 / (d2 + d1 * f))


def normal_upper(z: float) -> float:
    return 0.5 * math.erfc(z / math.sqrt(2.0))


# ------------------------------------------------------------- group rule

def default_minsize(N: int) -> int:
    if N >= 500:
        size = N // 10
    elif N > 250:
        size = N // 5
    elif N >= 150:
        size = N // 3
    else:
        size = 50
    return min(size, N // 2)


def level2_minsize(N: int, groups_level1: int) -> int | None:
    """floor(N / (L + 1.75)), at least 1; None without level-1 groups."""
    if groups_level1 == 0:
        return None
    return max(1, (4 * N) // (4 * groups_level1 + 7))


def group_rule(values, minsize):
    """The rest-score groups of the indices of `values`, as lists of indices
    in ascending order of value; none with fewer than 2 x minsize values."""
    N = len(values)
    if minsize is None or 2 * minsize > N:
        return []
    order = sorted(range(N), key=lambda s: values[s])
    v = [values[s] for s in order]
    bounds = []
    end = 0
    while N - end >= minsize:
        last = end + minsize - 1
        while last + 1 < N and v[last + 1] == v[end + minsize - 1]:
            last += 1
        bounds.append([end, last + 1])
        end = last + 1
    if bounds:
        bounds[-1][1] = N
    return [order[a:b] for a, b in bounds]


def low_high(groups, values, level: int):
    """(low, high) of each group: high its largest value; low at level 1 the
    high before plus 1, at level 2 the high before (the first: its smallest)."""
    out = []
    before = None
    for g in groups:
        high = max(values[s] for s in g)
        if before is None:
            low = min(values[s] for s in g)
        else:
            low = before + 1 if level == 1 else before
        out.append((low, high))
        before = high
    return out


def round4(x: Fraction, borderline: list, where: str) -> Fraction:
    """x to 4 decimals, half to even."""
    if (x * 20000).denominator == 1 and (x * 10000).denominator != 1:
        borderline.append(f"{where}: a rest score at a rounding half")
    return round(x, 4)


def fl(v):
    """A JSON number: None where the value does not exist or is not finite."""
    if v is None:
        return None
    v = float(v)
    return v if math.isfinite(v) else None


def near_whole(x: float) -> bool:
    return abs(x - round(x)) < BORDER * max(1.0, abs(x))


# ------------------------------------------------------------------ a run

class Fit:
    """The fit checks of one run. `analysis` a steps_ref.Analysis; minvi a
    decimal text or None (defaults 0.03 and 0.03 m); minsize an int or None."""

    def __init__(self, analysis: steps_ref.Analysis, minvi=None, minsize=None):
        a = self.a = analysis
        self.m = a.m
        self.K = a.K
        # Subjects as (object, scores 0..m); objects as lists of subjects.
        self.x = []
        self.members = []
        for o, obj in enumerate(a.scores):
            self.members.append([])
            for s in obj:
                self.members[o].append(len(self.x))
                self.x.append(list(s))
        self.obj_of = [o for o, ms in enumerate(self.members) for _ in ms]
        self.N = len(self.x)
        self.S = len(self.members)
        self.minvi_mono = Fraction(minvi) if minvi is not None else Fraction(3, 100)
        self.minvi_iio = Fraction(minvi) if minvi is not None else Fraction(3, 100) * self.m
        self.minsize = minsize if minsize is not None else default_minsize(self.N)
        self.borderline: list[str] = []
        self.at_minvi = 0              # differences equal to minvi (no violations)
        # (scale, level, item) -> per step the groups (from 1) where zmax
        # first occurs, None without a violation, "near" where another pair's
        # z is within rounding of it
        self.zmax_where = {}
        # Each object's mean score on each item.
        self.obj_sum = [[sum(self.x[s][k] for s in ms) for k in range(self.K)]
                        for ms in self.members]
        self.obj_mean = [[Fraction(v, len(ms)) for v in sums]
                         for sums, ms in zip(self.obj_sum, self.members)]
        self._totals = {}

    def rest_scores(self, scale, left_out, level: int, where: str):
        """Each subject's rest score on the items of `scale` but `left_out`:
        at level 1 the sum of its scores, at level 2 its object's sum of
        means rounded to 4 decimals (the object's whole-number sums over its
        subjects, less those of the items left out, over its subjects)."""
        key = tuple(scale)
        if key not in self._totals:
            self._totals[key] = ([sum(self.x[s][k] for k in scale) for s in range(self.N)],
                                 [sum(sums[k] for k in scale) for sums in self.obj_sum])
        subject_total, object_total = self._totals[key]
        if level == 1:
            return [subject_total[s] - sum(self.x[s][k] for k in left_out) for s in range(self.N)]
        rest = [round4(Fraction(object_total[o] - sum(self.obj_sum[o][k] for k in left_out),
                                len(self.members[o])), self.borderline, f"object {o + 1}, {where}")
                for o in range(self.S)]
        return [rest[self.obj_of[s]] for s in range(self.N)]

    # ---------------------------------------------------------- coefficients
    def item_h(self, k: int, scale, kind: str):
        return self.a.coefficient(self.a.item_pairs(k, scale))[kind]["value"]

    def scale_h(self, items):
        if len(items) < 2:
            return None
        return self.a.coefficient(self.a.scale_pairs(items))["within"]["value"]

    # --------------------------------------------------------- monotonicity
    def _crit(self, H, total, floor_at_zero: bool, t_key: str, round_h: bool, where: str):
        if total["ac"] == 0:
            return None
        if total["vi"] == 0:
            return 0
        if H is None:
            return None
        if round_h:
            if (H * 2000).denominator == 1 and (H * 1000).denominator != 1:
                self.borderline.append(f"{where}: H at a rounding half")
            H = round(H, 3)
        ac = total["ac"]
        tmax = total[t_key]
        tmax = 0.0 if tmax is None else tmax
        value = (50 * (0.30 - float(H)) + math.sqrt(total["vi"]) + 100 * total["vi"] / ac
                 + 100 * float(total["maxvi"]) + 10 * math.sqrt(float(total["sum"]))
                 + 1000 * float(total["sum"]) / ac + 5 * tmax
                 + 10 * math.sqrt(total[t_key[0] + "sig"]) + 100 * total[t_key[0] + "sig"] / ac)
        if not math.isfinite(value):
            return None
        if near_whole(value):
            self.borderline.append(f"{where}: crit at a whole number")
        c = math.floor(value)
        return max(c, 0) if floor_at_zero else c

    def _mono_groups(self, level: int, values, item: int, groups):
        """Per group {low, high, n, counts, mean, p} (exact), and the figures
        the steps need: n, B[a] (at or above step a), P[a]."""
        m = self.m
        out = []
        for (low, high), g in zip(low_high(groups, values, level), groups):
            if level == 1:
                n = len(g)
                counts = [sum(1 for s in g if self.x[s][item] == c) for c in range(m + 1)]
                counts = [Fraction(c) for c in counts]
                mean = Fraction(sum(self.x[s][item] for s in g), n)
            else:
                objs = sorted({self.obj_of[s] for s in g})
                n = len(objs)
                counts = [Fraction(0)] * (m + 1)
                for o in objs:
                    ms = self.members[o]
                    for s in ms:
                        counts[self.x[s][item]] += Fraction(1, len(ms))
                mean = sum((self.obj_mean[o][item] for o in objs), Fraction(0)) / n
            B = [sum(counts[a:]) for a in range(m + 1)]
            P = [B[a] / n for a in range(m + 1)]
            out.append(dict(low=low, high=high, n=n, counts=counts, mean=mean, B=B, P=P))
        return out

    def monotonicity(self, scale, item: int, level: int, L1: int = 0) -> dict:
        values = self.rest_scores(scale, (item,), level, f"item {item + 1}")
        minsize = self.minsize if level == 1 else level2_minsize(self.N, L1)
        groups = group_rule(values, minsize)
        gs = self._mono_groups(level, values, item, groups)
        minvi = self.minvi_mono
        steps = []
        for a in range(1, self.m + 1):
            st = dict(ac=0, vi=0, maxvi=Fraction(0), sum=Fraction(0), zmax=None, zsig=0)
            for gi in range(len(gs)):
                for hi in range(gi + 1, len(gs)):
                    g, h = gs[gi], gs[hi]
                    if not (g["P"][a] > P_LOW and h["P"][a] < P_HIGH):
                        continue
                    st["ac"] += 1
                    size = g["P"][a] - h["P"][a]
                    self.at_minvi += size == minvi
                    if not size > minvi:
                        continue
                    st["vi"] += 1
                    st["maxvi"] = max(st["maxvi"], size)
                    st["sum"] += size
                    Bg, Bh = float(g["B"][a]), float(h["B"][a])
                    Ag, Ah = g["n"] - Bg, h["n"] - Bh
                    z = abs(2 * (math.sqrt((Bh + 1) * (Ag + 1)) - math.sqrt(Ah * Bg))
                            / math.sqrt(g["n"] + h["n"] - 1))
                    if abs(z - Z_CRITICAL) < BORDER:
                        self.borderline.append(f"item {item + 1}: z at the critical value")
                    if st["zmax"] is not None and abs(z - st["zmax"]) < 1e-9 * max(1.0, z):
                        st["where"] = "near"
                    elif st["zmax"] is None or z > st["zmax"]:
                        st["where"] = (gi + 1, hi + 1)
                    st["zmax"] = z if st["zmax"] is None else max(st["zmax"], z)
                    st["zsig"] += z > Z_CRITICAL
            steps.append(st)
        self.zmax_where[(tuple(scale), level, item + 1)] = [s.get("where") for s in steps]
        total = dict(ac=sum(s["ac"] for s in steps), vi=sum(s["vi"] for s in steps),
                     sum=sum((s["sum"] for s in steps), Fraction(0)),
                     zsig=sum(s["zsig"] for s in steps),
                     maxvi=max((s["maxvi"] for s in steps), default=Fraction(0)))
        zs = [s["zmax"] for s in steps if s["zmax"] is not None]
        total["zmax"] = max(zs) if zs else None
        total["vi_per_ac"] = Fraction(total["vi"], total["ac"]) if total["ac"] else None
        total["sum_per_ac"] = total["sum"] / total["ac"] if total["ac"] else None
        H = self.item_h(item, scale, "within" if level == 1 else "between")
        crit = self._crit(H, total, True, "zmax", False, f"item {item + 1} level {level}")
        num = int if level == 1 else fl          # level 1: whole counts and rest scores
        return dict(item=item + 1, H=fl(H), minsize=minsize,
                    groups=[dict(low=num(g["low"]), high=num(g["high"]), n=g["n"],
                                 counts=[num(c) for c in g["counts"]], mean=fl(g["mean"]),
                                 p=[fl(p) for p in g["P"][1:]]) for g in gs],
                    steps=[dict(ac=s["ac"], vi=s["vi"], maxvi=fl(s["maxvi"]), sum=fl(s["sum"]),
                                zmax=fl(s["zmax"]), zsig=s["zsig"]) for s in steps],
                    total=dict(ac=total["ac"], vi=total["vi"], vi_per_ac=fl(total["vi_per_ac"]),
                               maxvi=fl(total["maxvi"]), sum=fl(total["sum"]),
                               sum_per_ac=fl(total["sum_per_ac"]), zmax=fl(total["zmax"]),
                               zsig=total["zsig"]),
                    crit=crit, _groups=len(groups))

    # ------------------------------------------------- invariant item ordering
    def order(self, scale):
        """The scale's items by descending mean over all subjects; exact ties:
        the later input item first."""
        means = {k: Fraction(sum(self.x[s][k] for s in range(self.N)), self.N) for k in scale}
        return sorted(scale, key=lambda k: (-means[k], -k))

    @staticmethod
    def _sd(values):
        n = len(values)
        if n < 2:
            return None
        mean = sum(values, Fraction(0)) / n
        return math.sqrt(sum((v - mean) ** 2 for v in values) / (n - 1))

    def _t_test(self, diffs, where):
        """(t, p) of the one-sided paired t-test of the differences X_i - X_j
        (t = |mean| / (sd / sqrt n)); t infinite and p 0 without spread."""
        n = len(diffs)
        mean = sum(diffs, Fraction(0)) / n
        var = sum((d - mean) ** 2 for d in diffs) / (n - 1)
        if var == 0:
            return math.inf, 0.0
        t = abs(float(mean)) / math.sqrt(float(var) / n)
        p = t_upper(t, n - 1)
        if abs(p - ALPHA) < BORDER:
            self.borderline.append(f"{where}: p at the level")
        return t, p

    def _sign_test(self, xi, xj, where):
        f01 = sum(1 for a, b in zip(xi, xj) if a == 1 and b == 0)
        f10 = sum(1 for a, b in zip(xi, xj) if a == 0 and b == 1)
        k, n = min(f01, f10), f01 + f10
        b = ((2 * k + 1 - n) ** 2 - 10 * n) / (12 * n)
        z = abs(math.sqrt(2 * k + 2 + b) - math.sqrt(2 * n - 2 * k + b))
        p = normal_upper(z)
        if abs(p - ALPHA) < BORDER:
            self.borderline.append(f"{where}: p at the level")
        return z, p

    def iio_pair(self, scale, i: int, j: int, level: int, L1: int = 0) -> dict:
        values = self.rest_scores(scale, (i, j), level, f"pair {i + 1}, {j + 1}")
        minsize = self.minsize if level == 1 else level2_minsize(self.N, L1)
        groups = group_rule(values, minsize)
        out = dict(items=[i + 1, j + 1], groups=[], ac=max(len(groups) - 1, 0), vi=0,
                   maxvi=Fraction(0), sum=Fraction(0), tmax=None, tsig=0)
        where = f"pair {i + 1}, {j + 1} level {level}"
        for (low, high), g in zip(low_high(groups, values, level), groups):
            if level == 1:
                xi = [Fraction(self.x[s][i]) for s in g]
                xj = [Fraction(self.x[s][j]) for s in g]
            else:
                objs = sorted({self.obj_of[s] for s in g})
                xi = [self.obj_mean[o][i] for o in objs]
                xj = [self.obj_mean[o][j] for o in objs]
            n = len(xi)
            mi, mj = sum(xi, Fraction(0)) / n, sum(xj, Fraction(0)) / n
            num = int if level == 1 else fl
            out["groups"].append(dict(low=num(low), high=num(high), n=n, mean_i=fl(mi),
                                      mean_j=fl(mj), sd_i=self._sd(xi), sd_j=self._sd(xj)))
            d = mj - mi
            self.at_minvi += d == self.minvi_iio
            if not d > self.minvi_iio:
                continue
            out["vi"] += 1
            out["maxvi"] = max(out["maxvi"], d)
            out["sum"] += d
            if n < 2:
                continue
            if level == 1 and self.m == 1:
                t, p = self._sign_test(xi, xj, where)
            else:
                t, p = self._t_test([a - b for a, b in zip(xi, xj)], where)
            out["tmax"] = t if out["tmax"] is None else max(out["tmax"], t)
            out["tsig"] += p < ALPHA
        out["_groups"] = len(groups)
        return out

    def iio_summary(self, scale, item: int, pairs, level: int) -> dict:
        mine = [p for p in pairs if item + 1 in p["items"]]
        total = dict(ac=sum(p["ac"] for p in mine), vi=sum(p["vi"] for p in mine),
                     sum=sum((p["sum"] for p in mine), Fraction(0)),
                     tsig=sum(p["tsig"] for p in mine),
                     maxvi=max((p["maxvi"] for p in mine), default=Fraction(0)))
        ts = [p["tmax"] for p in mine if p["tmax"] is not None]
        total["tmax"] = max(ts) if ts else None
        H = self.item_h(item, scale, "within" if level == 1 else "between")
        crit = self._crit(H, total, False, "tmax", True, f"item {item + 1} iio level {level}")
        ac = total["ac"]
        return dict(item=item + 1, H=fl(H), ac=ac, vi=total["vi"],
                    vi_per_ac=fl(Fraction(total["vi"], ac)) if ac else None,
                    maxvi=fl(total["maxvi"]), sum=fl(total["sum"]),
                    sum_per_ac=fl(total["sum"] / ac) if ac else None,
                    tmax=fl(total["tmax"]), tsig=total["tsig"], crit=crit)

    def backward_selection(self, scale, pairs) -> list[int]:
        """Removed items (0-based), in the order removed."""
        sig = {}
        for p in pairs:
            i, j = p["items"][0] - 1, p["items"][1] - 1
            sig[i, j] = sig[j, i] = p["tsig"] >= 1
        kept = sorted(scale)
        removed = []
        while True:
            count = {k: sum(1 for l in kept if l != k and sig[k, l]) for k in kept}
            most = max(count.values(), default=0)
            if most == 0:
                return removed
            candidates = [k for k in kept if count[k] == most]
            if len(candidates) > 1:
                left = {k: self.scale_h([l for l in kept if l != k]) for k in candidates}
                known = [v for v in left.values() if v is not None]
                best = max(known) if known else None
                candidates = [k for k in candidates if left[k] == best]
                close = [v for v in known if v != best
                         and abs(float(v) - float(best)) < BORDER * max(1, abs(float(best)))]
                # Exact equals are decided (the later item); coefficients
                # apart but closer than doubles may tell are at a border.
                if close:
                    self.borderline.append("backward selection: a near tie of the scale's H")
            k = max(candidates)
            removed.append(k)
            kept.remove(k)

    @staticmethod
    def h_transposed(vectors) -> Fraction | None:
        """H^T of score vectors (one per row), rows whose scores do not vary left
        out: the sum over pairs of two rows of their covariance over the sum
        of the covariances of the sorted vectors, in time linear in the rows."""
        rows = [list(v) for v in vectors if len(set(v)) > 1]
        if len(rows) < 2:
            return None
        k = len(rows[0])

        def pair_sum(vs):
            col = [sum(v[i] for v in vs) for i in range(k)]
            sq = [sum(v[i] * v[i] for v in vs) for i in range(k)]
            cross = sum((c * c - q for c, q in zip(col, sq)), Fraction(0)) / (2 * k)
            means = [Fraction(sum(v), k) for v in vs]
            total = sum(means)
            return cross - (total * total - sum(mu * mu for mu in means)) / 2

        den = pair_sum([sorted(v) for v in rows])
        if den == 0:
            return None
        return pair_sum(rows) / den

    def iio(self, scale, mono_l1_groups=None) -> dict:
        order = self.order(scale)
        pairs1, pairs2 = [], []
        for p in range(len(order)):
            for q in range(p + 1, len(order)):
                i, j = order[p], order[q]
                p1 = self.iio_pair(scale, i, j, 1)
                pairs1.append(p1)
                pairs2.append(self.iio_pair(scale, i, j, 2, p1["_groups"]))
        removed = self.backward_selection(scale, pairs1)
        kept = [k for k in sorted(scale) if k not in removed]
        ht1 = self.h_transposed([[self.x[s][k] for k in kept] for s in range(self.N)])
        ht2 = self.h_transposed([[self.obj_mean[o][k] for k in sorted(scale)]
                                 for o in range(self.S)])

        def pair_json(p):
            return dict(items=p["items"], groups=p["groups"], ac=p["ac"], vi=p["vi"],
                        maxvi=fl(p["maxvi"]), sum=fl(p["sum"]), tmax=fl(p["tmax"]),
                        tsig=p["tsig"])

        return dict(order=[k + 1 for k in order], removed=[k + 1 for k in removed],
                    within=dict(items=[self.iio_summary(scale, k, pairs1, 1)
                                       for k in sorted(scale)],
                                pairs=[pair_json(p) for p in pairs1], HT=fl(ht1)),
                    between=dict(items=[self.iio_summary(scale, k, pairs2, 2)
                                        for k in sorted(scale)],
                                 pairs=[pair_json(p) for p in pairs2], HT=fl(ht2)))

    # ---------------------------------------------------- intraclass correlation
    def icc_of(self, score) -> dict:
        """One-way ANOVA over the objects of two or more subjects; `score` the
        value of a subject."""
        objs = [ms for ms in self.members if len(ms) > 1]
        S2 = len(objs)
        R = sum(len(ms) for ms in objs)
        out = dict(icc=None, tau2=None, sigma2=None, F=None, df1=S2 - 1, df2=R - S2, p=None)
        if S2 == 0:
            return out
        values = [[score(s) for s in ms] for ms in objs]
        means = [sum(v, Fraction(0)) / len(v) for v in values]
        grand = sum((sum(v, Fraction(0)) for v in values), Fraction(0)) / R
        msw = sum(((x - mu) ** 2 for v, mu in zip(values, means) for x in v),
                  Fraction(0)) / (R - S2)
        out["sigma2"] = fl(msw)
        if S2 < 2:
            return out
        n_tilde = (R - Fraction(sum(len(v) ** 2 for v in values), R)) / (S2 - 1)
        msb = sum((len(v) * (mu - grand) ** 2 for v, mu in zip(values, means)),
                  Fraction(0)) / (S2 - 1)
        tau2 = (msb - msw) / n_tilde
        out["tau2"] = fl(tau2)
        out["icc"] = fl(tau2 / (tau2 + msw)) if tau2 + msw != 0 else None
        if msw > 0:
            F = msb / msw
            out["F"] = fl(F)
            out["p"] = f_upper(float(F), S2 - 1, R - S2)
        elif msb > 0:
            out["p"] = 0.0
        return out

    def icc(self, scale) -> dict:
        items = [dict(item=k + 1, **self.icc_of(lambda s, k=k: Fraction(self.x[s][k])))
                 for k in sorted(scale)]
        whole = self.icc_of(lambda s: Fraction(sum(self.x[s][k] for k in scale), len(scale)))
        return dict(items=items, scale=whole)

    # --------------------------------------------------------------- a scale
    def scale(self, items) -> dict:
        scale = sorted(items)
        within, between = [], []
        for k in scale:
            w = self.monotonicity(scale, k, 1)
            b = self.monotonicity(scale, k, 2, w["_groups"])
            within.append(w)
            between.append(b)
        for e in within + between:
            del e["_groups"]
        return dict(items=[k + 1 for k in scale],
                    monotonicity=dict(within=within, between=between),
                    iio=self.iio(scale), icc=self.icc(scale))

    def results(self, select_bound=None, alpha: float = 0.05) -> dict:
        """The JSON `fit`: the scale of every used item, then each scale the
        selection finds (with select_bound not None)."""
        scales = [list(range(self.K))]
        if select_bound is not None:
            sel = selection_ref.select(self.a, select_bound, alpha)
            if sel["borderline"]:
                self.borderline.append("selection: " + "; ".join(sel["borderline"]))
            scales += [s["items"] for s in sel["scales"]]
        return dict(minvi_monotonicity=fl(self.minvi_mono), minvi_iio=fl(self.minvi_iio),
                    minsize=self.minsize, scales=[self.scale(s) for s in scales])


def fit_of(objects, polytomous: bool = False, cut=None, weighting: str = "objects",
           minvi=None, minsize=None, select_bound=None, alpha: float = 0.05):
    """(the JSON `fit`, the borderline decisions) of a run on `objects`."""
    a = steps_ref.Analysis(objects, polytomous=polytomous, cut=cut, weighting=weighting)
    f = Fit(a, minvi, minsize)
    return f.results(select_bound, alpha), f.borderline


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--polytomous", action="store_true")
    ap.add_argument("--cut", default=None, help="one cut-off point, or one per item: 1,2,2")
    ap.add_argument("--weighting", default="objects", choices=["objects", "subjects"])
    ap.add_argument("--format", default="plain", choices=["plain", "csv", "tsv"])
    ap.add_argument("--separator", default=",")
    ap.add_argument("--items", default=None, help="1-based item positions: 1,2,4")
    ap.add_argument("--minvi", default=None)
    ap.add_argument("--minsize", type=int, default=None)
    ap.add_argument("--select", nargs="?", const=0.3, type=float, default=None)
    ap.add_argument("--alpha", type=float, default=0.05)
    args = ap.parse_args()
    cut = None
    if not args.polytomous:
        if args.cut is None:
            ap.error("give --polytomous or --cut")
        cut = [int(c) for c in args.cut.split(",")] if "," in args.cut else int(args.cut)
    items = [int(p) for p in args.items.split(",")] if args.items else None
    with open(args.file, newline="") as f:
        text = f.read()
    if args.format == "plain":
        objects = steps_ref.parse(text, items)
    else:
        objects = parse_table(text, args.format, args.separator, items)
    fit, borderline = fit_of(objects, args.polytomous, cut, args.weighting, args.minvi,
                             args.minsize, args.select, args.alpha)
    json.dump(fit, sys.stdout, indent=1)
    print()
    for b in borderline:
        print("borderline:", b, file=sys.stderr)


if __name__ == "__main__":
    main()
