"""Checks the reference of the model-fit checks on hand-worked small cases:
the distribution tails against closed forms, the group rule, the default
minsize, active pairs and violations (one exactly at minvi), z, the sign
test's counts, the paired t-test, the backward selection's ties, a level-2
group of a single object, an intraclass correlation and H^T by brute force."""

import itertools
import math
import os
import random
import sys
from fractions import Fraction

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fit_ref as ref  # noqa: E402
import steps_ref  # noqa: E402

failures = []


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def close(name, got, want, tol=1e-12):
    if (got is None) != (want is None) or (
            got is not None and abs(float(got) - float(want)) > tol * max(1, abs(float(want)))):
        failures.append(f"{name}: got {got!r}, want {want!r}")


def fit_of(text, minvi=None, minsize=None, **run):
    a = steps_ref.Analysis(steps_ref.parse(text), **run)
    return ref.Fit(a, minvi, minsize)


# ---- Tails against closed forms: t with 1 df is Cauchy, t with 2 df and
# F(2, d) have closed forms, I_x(a, 1) = x^a, and t with 3 df.
for t in (0.0, 0.1, 0.7, 1.0, 2.5, 12.0, 300.0):
    close(f"t1 tail at {t}", ref.t_upper(t, 1), 0.5 - math.atan(t) / math.pi)
    close(f"t2 tail at {t}", ref.t_upper(t, 2), 0.5 - t / (2 * math.sqrt(2 + t * t)))
    u = t / math.sqrt(3)
    close(f"t3 tail at {t}", ref.t_upper(t, 3),
          0.5 - (math.atan(u) + u / (1 + u * u)) / math.pi)
    close(f"t tail at -{t}", ref.t_upper(-t, 2), 0.5 + t / (2 * math.sqrt(2 + t * t)))
for f in (0.05, 0.5, 1.0, 3.0, 40.0):
    for d in (1, 2, 5, 17, 250):
        close(f"F(2, {d}) tail at {f}", ref.f_upper(f, 2, d), (1 + 2 * f / d) ** (-d / 2))
for a, x in ((0.5, 0.3), (3.0, 0.9), (7.5, 0.01)):
    close(f"I_{x}({a}, 1)", ref.incomplete_beta(a, 1.0, x), x ** a)
    close(f"I_{x}(1, {a})", ref.incomplete_beta(1.0, a, x), 1 - (1 - x) ** a)
check("t tail at infinity", ref.t_upper(math.inf, 4), 0.0)

# ---- Default minsize: the table, and never above N/2.
for N, want in ((3, 1), (20, 10), (99, 49), (100, 50), (149, 50), (150, 50), (250, 83),
                (251, 50), (300, 60), (499, 99), (500, 50), (1234, 123)):
    check(f"default minsize of {N}", ref.default_minsize(N), want)
for N, L, want in ((100, 2, 26), (7, 1, 2), (3, 2, 1), (15, 2, 4), (15, 1, 5), (10, 0, None)):
    check(f"level-2 minsize of N {N}, L {L}", ref.level2_minsize(N, L), want)

# ---- The group rule: ties carry a group to the last copy of its value, and the
# remainder joins the last group; no groups under 2 x minsize values.
values = [2, 0, 1, 0, 0, 2, 1, 3, 0, 2]          # sorted: 0 0 0 0 1 1 2 2 2 3
groups = ref.group_rule(values, 3)
check("groups with ties", [sorted(values[s] for s in g) for g in groups],
      [[0, 0, 0, 0], [1, 1, 2, 2, 2, 3]])
check("low, high at level 1", ref.low_high(groups, values, 1), [(0, 0), (1, 3)])
check("low, high at level 2", ref.low_high(groups, values, 2), [(0, 0), (0, 3)])
distinct = list(range(10, 0, -1))
check("remainder joins the last group",
      [sorted(distinct[s] for s in g) for g in ref.group_rule(distinct, 3)],
      [[1, 2, 3], [4, 5, 6], [7, 8, 9, 10]])
check("minsize N/2", [len(g) for g in ref.group_rule(distinct, 5)], [5, 5])
check("minsize above N/2", ref.group_rule(distinct, 6), [])
check("no minsize", ref.group_rule(distinct, None), [])
check("one value, one group", [len(g) for g in ref.group_rule([4] * 9, 2)], [9])

# ---- Monotonicity on two yes/no items, 15 subjects in 3 objects of 5.
# Item 1 against the rest score X2: X2 = 0 holds 5 subjects, 4 of them with
# X1 = 1 (P = 4/5); X2 = 1 holds 10, 7 with X1 = 1 (P = 7/10). The difference
# is 1/10 exactly, which doubles compute as 0.8 - 0.7 > 0.1.
CASE_M = """\
1 1 0
1 1 0
1 1 0
1 0 1
1 1 1
2 1 0
2 0 0
2 1 1
2 1 1
2 0 1
3 1 1
3 1 1
3 1 1
3 1 1
3 0 1
"""
assert 0.8 - 0.7 > 0.1
f = fit_of(CASE_M, "0.1", 5, cut=0)
m1 = f.monotonicity([0, 1], 0, 1)
check("M item 1 groups", [(g["low"], g["high"], g["n"], g["counts"]) for g in m1["groups"]],
      [(0, 0, 5, [1, 4]), (1, 1, 10, [3, 7])])
close("M item 1 P", m1["groups"][1]["p"][0], 0.7)
check("M item 1 at exactly minvi: active, no violation",
      [m1["steps"][0][k] for k in ("ac", "vi", "zmax", "zsig")], [1, 0, None, 0])
check("M item 1 no violation: crit 0", m1["crit"], 0)
f = fit_of(CASE_M, "0.09", 5, cut=0)
m1 = f.monotonicity([0, 1], 0, 1)
check("M item 1 above minvi", [m1["total"][k] for k in ("ac", "vi", "zsig")], [1, 1, 0])
close("M item 1 size", m1["total"]["maxvi"], 0.1)
close("M item 1 z", m1["total"]["zmax"], 2 * (4 - math.sqrt(12)) / math.sqrt(14))
# Item 2 against X1: 4 subjects with X1 = 0, 11 with X1 = 1: the value at place 5
# is 1 and its copies run to the end, one group, no pair.
m2 = f.monotonicity([0, 1], 1, 1)
check("M item 2 one group", (len(m2["groups"]), m2["total"]["ac"], m2["total"]["vi_per_ac"],
                             m2["total"]["zmax"], m2["crit"]), (1, 0, None, None, None))
# Level 2, item 1: objects' rest scores 0.4, 0.6 and 1.0; minsize_2 = floor(15 / 3.75)
# = 4 makes each object a group; P = 4/5, 3/5, 4/5; all three pairs active, one
# violation of 1/5 with z from the objects' fractional counts.
b1 = f.monotonicity([0, 1], 0, 2, m1["_groups"])
check("M level 2 minsize", b1["minsize"], 4)
check("M level 2 groups", [(g["low"], g["high"], g["n"]) for g in b1["groups"]],
      [(0.4, 0.4, 1), (0.4, 0.6, 1), (0.6, 1.0, 1)])
close("M level 2 counts", b1["groups"][0]["counts"][0], 0.2)
check("M level 2 pairs", [b1["total"][k] for k in ("ac", "vi", "zsig")], [3, 1, 0])
close("M level 2 z", b1["total"]["zmax"], 2 * (math.sqrt(1.6 * 1.2) - math.sqrt(0.4 * 0.8)))
# Level 2, item 2: one level-1 group, minsize_2 = floor(15 / 2.75) = 5; rest scores
# 0.8, 0.6, 0.8 put objects 1 and 3 together.
b2 = f.monotonicity([0, 1], 1, 2, 1)
check("M level 2 item 2 groups", [(g["low"], g["high"], g["n"]) for g in b2["groups"]],
      [(0.6, 0.6, 1), (0.6, 0.8, 2)])
close("M level 2 item 2 counts", b2["groups"][1]["counts"][1], 1.4)
close("M level 2 item 2 P", b2["groups"][1]["p"][0], 0.7)
check("M level 2 item 2 active, no violation", [b2["total"][k] for k in ("ac", "vi")], [1, 0])
# A given minsize above N/2: no groups at either level.
f = fit_of(CASE_M, None, 8, cut=0)
m1 = f.monotonicity([0, 1], 0, 1)
b1 = f.monotonicity([0, 1], 0, 2, m1["_groups"])
check("M minsize above N/2", (m1["groups"], m1["total"]["ac"], m1["crit"], b1["minsize"],
                              b1["groups"]), ([], 0, None, None, []))

# ---- Inactive pairs: P = 0, 1/2, 1 over three groups of rest scores 0, 1, 2 leaves
# no active pair: (0, 1/2) and (0, 1) have P_g = 0, (1/2, 1) has P_h = 1.
CASE_INACTIVE = "1 0 0 0\n1 0 0 0\n2 1 1 0\n2 0 0 1\n3 1 1 1\n3 1 1 1\n"
f = fit_of(CASE_INACTIVE, None, 2, cut=0)
m1 = f.monotonicity([0, 1, 2], 0, 1)
check("inactive groups", [g["p"] for g in m1["groups"]], [[0.0], [0.5], [1.0]])
check("inactive pairs", (m1["total"]["ac"], m1["total"]["vi_per_ac"], m1["crit"]), (0, None, None))

# ---- crit from a total row, by hand: 50 (0.30 - 0.3) + sqrt 1 + 100 + 100 (0.1)
# + 10 sqrt 0.1 + 1000 (0.1) + 5 (0.5) + 10 sqrt 1 + 100 = 326.66 -> 326; a large
# H makes it negative: 0 at level 1, kept in the ordering summaries.
total = dict(ac=1, vi=1, maxvi=Fraction(1, 10), sum=Fraction(1, 10), zmax=0.5, zsig=1)
check("crit by hand", f._crit(Fraction(3, 10), total, True, "zmax", False, "x"), 326)
small = dict(ac=100, vi=1, maxvi=Fraction(1, 100), sum=Fraction(1, 100), tmax=0.1, tsig=0)
# 50 (0.30 - 9.0) + 1 + 1 + 1 + 1 + 0.1 + 0.5 = -430.4
check("crit floored at 0", f._crit(Fraction(9), dict(small, zmax=0.1, zsig=0), True, "zmax",
                                   False, "x"), 0)
check("crit below 0 kept", f._crit(Fraction(9), small, False, "tmax", True, "x"), -431)
# With maxvi 0.0139 the rest adds to 4.99: H = 0.2996 taken as 0.300 gives 4.99 -> 4
# (unrounded, 5.01 -> 5).
check("crit of H rounded to 3 decimals",
      f._crit(Fraction(2996, 10000), dict(small, maxvi=Fraction(139, 10000)), False, "tmax",
              True, "x"), 4)
check("crit with an infinite t", f._crit(Fraction(0), dict(small, tmax=math.inf), False, "tmax",
                                         True, "x"), None)

# ---- The sign test's counts: (1, 0) once, (0, 1) four times, concordant pairs
# ignored: k = 1, n = 5, b = ((3 - 5)^2 - 50) / 60, z = |sqrt(4 + b) - sqrt(8 + b)|.
xi = [1, 0, 0, 0, 0, 1, 0, 1]
xj = [0, 1, 1, 1, 1, 1, 0, 1]
z, p = f._sign_test(xi, xj, "x")
b = -46 / 60
close("sign test z", z, abs(math.sqrt(4 + b) - math.sqrt(8 + b)))
close("sign test p", p, 0.1863737985041991, 1e-9)

# ---- Invariant item ordering on three items scored 0..2 (categories 0, 1, 2).
# Means: item 1 9/8, item 3 1, item 2 7/8: order 1, 3, 2. Pair (1, 2) on the rest
# score X3: its group X3 = 0 has item 2 above item 1 (d = 5/4), paired t = 5 on 3
# df; pair (3, 2) on X1: its first group has d = 3/2, t = 3 sqrt 3; pair (1, 3) on X2
# has a single group (the remainder joins it). Item 2 has two partners with a
# significant violation, items 1 and 3 one each: item 2 goes, and nothing is left.
# Objects: {s1..s4}, {s5, s6}, {s7, s8}.
CASE_T = """\
1 0 1 0
1 0 1 0
1 0 2 0
1 1 2 0
2 2 0 2
2 2 0 2
3 2 1 2
3 2 0 2
"""
f = fit_of(CASE_T, None, 4, polytomous=True)
check("T m", f.m, 2)
check("T minvi of the ordering", f.minvi_iio, Fraction(6, 100))
out = f.iio([0, 1, 2])
check("T order", out["order"], [1, 3, 2])
pairs = {tuple(p["items"]): p for p in out["within"]["pairs"]}
check("T pairs", list(pairs), [(1, 3), (1, 2), (3, 2)])
check("T pair 1, 3", (len(pairs[1, 3]["groups"]), pairs[1, 3]["ac"], pairs[1, 3]["vi"]), (1, 0, 0))
p12 = pairs[1, 2]
check("T pair 1, 2 groups", [(g["low"], g["high"], g["n"]) for g in p12["groups"]],
      [(0, 0, 4), (1, 2, 4)])
close("T pair 1, 2 means", p12["groups"][0]["mean_j"], 1.5)
close("T pair 1, 2 sd", p12["groups"][0]["sd_i"], 0.5)
check("T pair 1, 2", [p12[k] for k in ("ac", "vi", "tsig")], [1, 1, 1])
close("T pair 1, 2 size", p12["sum"], 1.25)
close("T pair 1, 2 t", p12["tmax"], 5.0)
close("T pair 3, 2 t", pairs[3, 2]["tmax"], math.sqrt(27))
check("T removed", out["removed"], [2])
summary = {e["item"]: e for e in out["within"]["items"]}
check("T item 2 summary", [summary[2][k] for k in ("ac", "vi", "tsig")], [2, 2, 2])
close("T item 2 sum", summary[2]["sum"], 2.75)
close("T item 2 tmax", summary[2]["tmax"], math.sqrt(27))
check("T item 1 summary", [summary[1][k] for k in ("ac", "vi", "tsig")], [1, 1, 1])
check("T H^T of the kept items: one subject varies", out["within"]["HT"], None)
# Level 2, pair (1, 2): object rest scores (means of X3) 0, 2, 2; L = 2, minsize_2 =
# floor(8 / 3.75) = 2: the first object alone is a group, with a violation
# (d = 3/2 - 1/4) and no test; the second group has no violation.
q12 = {tuple(p["items"]): p for p in out["between"]["pairs"]}[1, 2]
check("T level 2 groups", [(g["low"], g["high"], g["n"], g["sd_i"]) for g in q12["groups"]],
      [(0.0, 0.0, 1, None), (0.0, 2.0, 2, 0.0)])
close("T level 2 mean_i", q12["groups"][0]["mean_i"], 0.25)
close("T level 2 mean_j", q12["groups"][1]["mean_j"], 0.25)
check("T level 2 single object: no test", [q12[k] for k in ("ac", "vi", "tmax", "tsig")],
      [1, 1, None, 0])
# The paired t over objects on 1 df: differences -1 and -1.5, t = 5, p from the
# Cauchy tail 1/2 - atan(5) / pi = 0.0628 (not significant).
t, p = f._t_test([Fraction(-1), Fraction(-3, 2)], "x")
close("t on 1 df: t", t, 5.0)
close("t on 1 df: p", p, 0.5 - math.atan(5) / math.pi)
t, p = f._t_test([Fraction(-1)] * 3, "x")
check("t without spread", (t, p), (math.inf, 0.0))


# ---- The backward selection's ties, on made-up pair results.
class Tied(ref.Fit):
    def __init__(self, h):
        self.h = h
        self.borderline = []

    def scale_h(self, items):
        return self.h.get(tuple(items)) if len(items) > 1 else None


def sig_pairs(*pairs):
    return [dict(items=[i, j], tsig=1 if (i, j) in pairs else 0)
            for i in range(1, 5) for j in range(i + 1, 5)]


# Items 1 and 2 have one significant partner each (each other): removing 1 leaves
# H(2, 3, 4) = 0.4, removing 2 leaves H(1, 3, 4) = 0.5: item 2 goes.
t = Tied({(1, 2, 3): Fraction(4, 10), (0, 2, 3): Fraction(5, 10)})
check("tie by H", t.backward_selection([0, 1, 2, 3], sig_pairs((1, 2))), [1])
# Equal H: the later input item.
t = Tied({(1, 2, 3): Fraction(1, 2), (0, 2, 3): Fraction(1, 2)})
check("exact tie", t.backward_selection([0, 1, 2, 3], sig_pairs((1, 2))), [1])
check("exact tie decided, not at a border", t.borderline, [])
# Apart, but closer than doubles tell: the larger, noted as a near tie.
t = Tied({(1, 2, 3): Fraction(1, 2) + Fraction(1, 10 ** 14), (0, 2, 3): Fraction(1, 2)})
check("near tie", t.backward_selection([0, 1, 2, 3], sig_pairs((1, 2))), [0])
check("near tie noted", bool(t.borderline), True)
# The most partners first: item 3 with 1, 2 and 4; then nothing is left.
t = Tied({})
check("most partners", t.backward_selection([0, 1, 2, 3], sig_pairs((1, 3), (2, 3), (3, 4))), [2])
# Two items left with a significant pair: neither removal leaves a coefficient,
# the later input item goes.
check("two items", Tied({}).backward_selection([0, 1], [dict(items=[1, 2], tsig=2)]), [1])

# ---- An intraclass correlation by hand. Object 1 scores 1, 2, 3, object 2 4, 6,
# object 3 (a single subject, left out) 10. R = 5, S2 = 2, n~ = 5 - 13/5 = 2.4,
# MS_within = 4/3, MS_between = 3 (2 - 3.2)^2 + 2 (5 - 3.2)^2 = 10.8,
# tau^2 = (10.8 - 4/3) / 2.4, F = 8.1 on (1, 3): p = 2 P(T_3 > sqrt 8.1).
CASE_ICC = "1 1 0\n1 2 1\n1 3 1\n2 4 0\n2 6 0\n3 10 1\n"
f = fit_of(CASE_ICC, polytomous=True)
icc = f.icc([0, 1])["items"][0]
tau2 = (10.8 - 4 / 3) / 2.4
u = math.sqrt(8.1) / math.sqrt(3)
for key, want in (("sigma2", 4 / 3), ("tau2", tau2), ("icc", tau2 / (tau2 + 4 / 3)), ("F", 8.1),
                  ("df1", 1), ("df2", 3),
                  ("p", 2 * (0.5 - (math.atan(u) + u / (1 + u * u)) / math.pi))):
    close(f"ICC {key}", icc[key], want)
close("ICC 0.747368", icc["icc"], 0.747368, 1e-6)
# One object of two subjects: no between-object spread exists.
f = fit_of("1 0 1\n1 1 1\n2 1 0\n", polytomous=True)
icc = f.icc([0, 1])["scale"]
check("ICC with one object of two subjects",
      [icc[k] for k in ("icc", "tau2", "F", "p", "df1", "df2")], [None, None, None, None, 0, 1])
close("ICC sigma2 of one object", icc["sigma2"], 0.125)


# ---- H^T: by hand, and by brute force over its definition.
def cov(u, v):
    k = len(u)
    return Fraction(sum(a * b for a, b in zip(u, v)), k) - Fraction(sum(u), k) * Fraction(sum(v), k)


def brute_ht(vectors):
    rows = [v for v in vectors if len(set(v)) > 1]
    pairs = list(itertools.combinations(rows, 2))
    den = sum(cov(sorted(u), sorted(v)) for u, v in pairs)
    return None if not pairs or den == 0 else sum(cov(u, v) for u, v in pairs) / den


check("H^T of reversed vectors", ref.Fit.h_transposed([[0, 1, 2], [2, 1, 0], [1, 1, 1]]), -1)
check("H^T by hand", ref.Fit.h_transposed([[0, 1, 1], [1, 0, 1], [0, 0, 1]]), Fraction(1, 4))
check("H^T of one varying vector", ref.Fit.h_transposed([[0, 1], [1, 1]]), None)
rng = random.Random(5)
for case in range(200):
    k = rng.randint(1, 5)
    rows = [[rng.randint(0, rng.choice([1, 3])) for _ in range(k)] for _ in range(rng.randint(1, 9))]
    if rng.random() < 0.3:
        rows = [[Fraction(rng.randint(0, 6), rng.randint(1, 3)) for _ in range(k)] for _ in rows]
    check(f"H^T brute force {case}", ref.Fit.h_transposed(rows), brute_ht(rows))

# ---- Rest scores at level 2 round half to even.
border = []
check("round half even", [ref.round4(Fraction(n, 20000), border, "x") for n in (1, 3, 5)],
      [Fraction(0), Fraction(2, 10000), Fraction(2, 10000)])
check("halves noted", len(border), 3)

if failures:
    for line in failures:
        print("FAIL: " + line)
    sys.exit(1)
print("fit reference: all checks passed")
