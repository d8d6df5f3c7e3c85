"""Independent computation of the coefficients of item steps and of both weightings.

Reads a data file (one line per subject: the object's code, then the responses;
consecutive lines with one code form an object) and computes, for a polytomous
run or a dichotomous run (cut-off points, popularity order), under either
weighting of the pooled proportions:

- the category proportions, the step popularities, the step order (the same
  partition sort that orders the items by popularity) and the scale order;
- the Guttman weights of every pair of answers, averaged over the interleavings
  of steps of equal popularity;
- F_W, F_B and E of every pair, the within- and between-subject coefficients
  of pairs, items and the scale, and their ratios;
- the statistics block (mean raw score, rho, reliability) on the raw scores;
- the linearised standard errors over the objects, every pooled proportion
  taken as a ratio of two means over the objects.

Point estimates are exact (fractions.Fraction); the standard errors are the
square roots of exact sums. Only the sort keys are doubles, formed as the
program forms its stored reals, since ties between them decide the orders.

    python3 steps_ref.py FILE --polytomous [--weighting objects|subjects]
    python3 steps_ref.py FILE --cut 2 [--weighting subjects]
"""

from __future__ import annotations

import argparse
import math
import os
import sys
from fractions import Fraction
from math import comb
from statistics import NormalDist

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nescal_ref  # noqa: E402

KMAX = 20
RELIABILITY_NS = (2, 4, 6, 8, 10, 15, 20, 25, 30)
THRESHOLD = 1e-20


def safe_divide(x, y):
    return x / y if y > THRESHOLD else 0 * x


# ------------------------------------------------------------------ data

def parse(text: str, items: list[int] | None = None) -> list[list[list[int]]]:
    """Objects as lists of subjects' responses on the used items (positions 1-based)."""
    objects: list[list[list[int]]] = []
    last = None
    for line in text.splitlines():
        fields = line.split()
        if not fields:
            continue
        code, responses = int(fields[0]), [int(v) for v in fields[1:]]
        if items is not None:
            responses = [responses[p - 1] for p in items]
        if code != last or not objects:
            objects.append([])
            last = code
        objects[-1].append(responses)
    return objects


def load(path: str, items: list[int] | None = None):
    with open(path) as f:
        return parse(f.read(), items)


# --------------------------------------------------------------- sorting

def common_denominator(values) -> int:
    """The least common multiple of the denominators of `values` (Fractions or ints)."""
    d = 1
    for v in values:
        d = math.lcm(d, Fraction(v).denominator)
    return d


def over(values, d: int) -> list[int]:
    """The numerators of `values` over the common denominator d."""
    return [int(Fraction(v) * d) for v in values]


def sort_keys(keys: list[float]) -> list[int]:
    """0-based indexes of keys in ascending order by the partition-exchange
    sort of the dichotomous reference (middle pivot, strict scans, an
    exchange when i <= j)."""
    k = list(keys)
    index = list(range(len(k)))
    if k:
        nescal_ref.sort_keys(k, index, 0, len(k) - 1)
    return index


# ---------------------------------------------------------- interleaving

def precedes_in_interleaving(u: int, v: int, a: int, b: int) -> Fraction:
    """Chance that the u-th element of a chain of a precedes the v-th element
    of a chain of b (both 1-based) in a random interleaving that keeps each
    chain's order: at least u of the first u + v - 1 places hold the first chain."""
    n = u + v - 1
    total = sum(comb(n, t) * comb(a + b - n, a - t) for t in range(u, min(a, n) + 1))
    return Fraction(total, comb(a + b, a))


# -------------------------------------------------------------- analysis

class Analysis:
    """One run: kind "polytomous" or "dichotomous" (with `cut`), weighting
    "objects" or "subjects". Items are 0-based inside; the results use the
    program's 1-based input numbers. `mended` False divides the between-subject
    proportions of object weighting by all objects, as before the mend;
    `fixed_order` (a list of 1-based [item, step]) replaces the averaging of
    tied steps by that one order; `step_keys` ([item][step] doubles) replaces
    the stored reals of the step popularities that the orders and ties use."""

    def __init__(self, objects, polytomous: bool = False, cut=None,
                 weighting: str = "objects", mended: bool = True, fixed_order=None,
                 step_keys=None):
        self.objects = objects
        self.fixed_order = fixed_order
        self.step_keys = step_keys
        self.polytomous = polytomous
        self.weighting = weighting
        self.K = K = len(objects[0][0])
        self.N = len(objects)
        if self.N < 2 or all(len(o) < 2 for o in objects):
            raise ValueError("the run needs two objects and one with two subjects")
        if polytomous:
            values = [v for o in objects for s in o for v in s]
            self.lowest, self.m = min(values), max(values) - min(values)
            if self.m < 1:
                raise ValueError("every answer is the same")
            self.scores = [[[v - self.lowest for v in s] for s in o] for o in objects]
        else:
            cuts = cut if isinstance(cut, list) else [cut] * K
            self.cuts = cuts
            self.lowest, self.m = None, 1
            self.scores = [[[1 if v > c else 0 for v, c in zip(s, cuts)] for s in o]
                           for o in objects]
        self._coefficients = {}
        self._weights(mended)
        self._counts()
        self._proportions()
        self._orders()
        self._pairs()

    # Weights of each object's counts in the pooled proportions: a pooled
    # proportion is sum_o w_o count_o / sum_o d_o.
    def _weights(self, mended: bool) -> None:
        n = [len(o) for o in self.objects]
        self.n = n
        if self.weighting == "objects":
            self.wW = [Fraction(1, r) for r in n]
            self.dW = [1] * self.N
            self.wB = [Fraction(1, r * (r - 1)) if r > 1 else Fraction(0) for r in n]
            self.dB = [1 if r > 1 or not mended else 0 for r in n]
        elif self.weighting == "subjects":
            self.wW = [Fraction(1)] * self.N
            self.dW = list(n)
            self.wB = [Fraction(1)] * self.N
            self.dB = [r * (r - 1) for r in n]
        else:
            raise ValueError("weighting: " + self.weighting)
        self.sumW, self.sumB = sum(self.dW), sum(self.dB)

    def _counts(self) -> None:
        """Per object: category counts cat[o][k][x] and joint counts of the
        subjects (within) and of the ordered pairs of two subjects (between)."""
        K, m = self.K, self.m
        self.cat, self.joint_w, self.joint_b = [], [], []
        for obj in self.scores:
            cat = [[0] * (m + 1) for _ in range(K)]
            for s in obj:
                for k in range(K):
                    cat[k][s[k]] += 1
            jw, jb = {}, {}
            for k in range(K):
                for l in range(K):
                    if k == l:
                        continue
                    c = [[0] * (m + 1) for _ in range(m + 1)]
                    for s in obj:
                        c[s[k]][s[l]] += 1
                    jw[k, l] = c
                    jb[k, l] = [[cat[k][x] * cat[l][y] - c[x][y] for y in range(m + 1)]
                                for x in range(m + 1)]
            self.cat.append(cat)
            self.joint_w.append(jw)
            self.joint_b.append(jb)

    def _proportions(self) -> None:
        K, m, N = self.K, self.m, self.N
        self.P = [[sum(self.wW[o] * self.cat[o][k][x] for o in range(N)) / self.sumW
                   for x in range(m + 1)] for k in range(K)]
        # Step popularities, exact, and as the program's stored reals.
        self.pop = [[sum(self.P[k][x:]) for x in range(1, m + 1)] for k in range(K)]
        self.pop_real = [[self._stored_real(k, x) for x in range(1, m + 1)] for k in range(K)]
        if self.step_keys is not None:
            self.pop_real = [[float(v) for v in row] for row in self.step_keys]

    def _stored_real(self, k: int, x: int) -> float:
        passed = [sum(self.cat[o][k][x:]) for o in range(self.N)]
        if self.weighting == "subjects":
            return float(sum(passed)) / float(self.sumW)
        acc = 0.0
        for o in range(self.N):
            acc = acc + (1.0 / self.n[o]) * passed[o]
        return acc / self.N

    def _orders(self) -> None:
        K, m = self.K, self.m
        if self.polytomous:
            keys = [self.pop_real[k][x] for k in range(K) for x in range(m)]
            self.step_order = [(i // m, i % m + 1) for i in sort_keys(keys)]
            item_keys = []
            for k in range(K):
                s = 0.0
                for x in range(m):
                    s = s + self.pop_real[k][x]
                item_keys.append(s)
        else:
            item_keys = [self.pop_real[k][0] for k in range(K)]
        self.scale_order = sort_keys(item_keys)          # 0-based, hardest first
        self.scale_rank = [0] * K
        for s, k in enumerate(self.scale_order):
            self.scale_rank[k] = s

    # ------------------------------------------------------------ weights
    def precedes(self, k: int, a: int, l: int, b: int, tie_average: bool = False) -> Fraction:
        """Chance that step a of item k comes before (is harder than) step b of
        item l in the pair's step order, ties (equal as fractions) averaged
        over interleavings. Yes/no items follow the scale order, or with
        `tie_average` take two equally popular items in either order alike."""
        if not self.polytomous:
            if tie_average and self.pop[k][0] == self.pop[l][0]:
                return Fraction(1, 2)
            return Fraction(1 if self.scale_rank[k] < self.scale_rank[l] else 0)
        if self.fixed_order is not None:
            at = self.fixed_order.index
            return Fraction(1 if at((k + 1, a)) < at((l + 1, b)) else 0)
        ka, lb = self.pop[k][a - 1], self.pop[l][b - 1]
        if self.step_keys is not None:
            ka, lb = self.pop_real[k][a - 1], self.pop_real[l][b - 1]
            same = lambda i, x: self.pop_real[i][x - 1] == ka
        else:
            same = lambda i, x: self.pop[i][x - 1] == ka
        if ka != lb:
            return Fraction(1 if self.pop_real[k][a - 1] < self.pop_real[l][b - 1] else 0)
        chain_k = [x for x in range(self.m, 0, -1) if same(k, x)]
        chain_l = [y for y in range(self.m, 0, -1) if same(l, y)]
        return precedes_in_interleaving(chain_k.index(a) + 1, chain_l.index(b) + 1,
                                        len(chain_k), len(chain_l))

    def guttman_weights(self, k: int, l: int, tie_average: bool = False) -> list[list[Fraction]]:
        """w[x][y] for x on item k and y on item l: the pairs of a passed step
        before a failed one, over the steps of the two items."""
        m = self.m
        pre = [[self.precedes(k, a, l, b, tie_average) for b in range(1, m + 1)]
               for a in range(1, m + 1)]
        w = [[Fraction(0)] * (m + 1) for _ in range(m + 1)]
        for x in range(m + 1):
            for y in range(m + 1):
                t = Fraction(0)
                for a in range(1, x + 1):
                    for b in range(y + 1, m + 1):
                        t += pre[a - 1][b - 1]
                for b in range(1, y + 1):
                    for a in range(x + 1, m + 1):
                        t += 1 - pre[a - 1][b - 1]
                w[x][y] = t
        return w

    # --------------------------------------------------------- pair sums
    def _pairs(self) -> None:
        """For every unordered pair k < l: F_W, F_B, E and each object's shares
        fw, fb (weighted counts) and ce (weighted category counts against the
        pooled expectation's marginals)."""
        self.pair = self._pair_sums(False)
        # The standard errors of yes/no items take equally popular items in
        # either order alike: only the pairs of two such items differ.
        self.pair_se = self.pair
        if not self.polytomous and any(self.pop[k][0] == self.pop[l][0]
                                       for k in range(self.K) for l in range(k + 1, self.K)):
            self.pair_se = self._pair_sums(True, self.pair)

    def _pair_sums(self, tie_average: bool, others=None) -> dict:
        """The sums of every pair; with `others`, theirs for the pairs whose
        weights `tie_average` leaves as they are."""
        K, m, N = self.K, self.m, self.N
        pair = {}
        cells = [(x, y) for x in range(m + 1) for y in range(m + 1)]
        for k in range(K):
            for l in range(k + 1, K):
                w = self.guttman_weights(k, l, tie_average)
                if others is not None and w == others[k, l]["w"]:
                    pair[k, l] = dict(others[k, l])
                    continue
                g = [sum(w[x][y] * self.P[l][y] for y in range(m + 1)) for x in range(m + 1)]
                h = [sum(w[x][y] * self.P[k][x] for x in range(m + 1)) for y in range(m + 1)]
                E = sum(g[x] * self.P[k][x] for x in range(m + 1))
                # The object's sums of weighted counts in whole numbers over one
                # denominator per pair: the same fractions, formed faster.
                dw = common_denominator(w[x][y] for x, y in cells)
                wi = {(x, y): int(w[x][y] * dw) for x, y in cells}
                dg = common_denominator(g + h)
                gi, hi = over(g, dg), over(h, dg)
                fw, fb, ce = [], [], []
                for o in range(N):
                    jw, jb = self.joint_w[o][k, l], self.joint_b[o][k, l]
                    ck, cl = self.cat[o][k], self.cat[o][l]
                    fw.append(self.wW[o] * Fraction(sum(wi[x, y] * jw[x][y] for x, y in cells), dw))
                    fb.append(self.wB[o] * Fraction(sum(wi[x, y] * jb[x][y] for x, y in cells), dw))
                    ce.append(self.wW[o] * Fraction(sum(ck[x] * gi[x] for x in range(m + 1))
                                                    + sum(cl[y] * hi[y] for y in range(m + 1)), dg))
                FW = sum(fw) / self.sumW
                FB = sum(fb) / self.sumB if self.sumB else Fraction(0)
                pair[k, l] = dict(w=w, FW=FW, FB=FB, E=E, fw=fw, fb=fb, ce=ce)
        # Every pair's sums as whole numbers over one denominator per kind, so
        # that the sums over the pairs of an item or a scale add whole numbers.
        for key in ("FW", "FB", "E"):
            d = common_denominator(p[key] for p in pair.values())
            for p in pair.values():
                p[key + "_whole"] = (int(p[key] * d), d)
        for key in ("fw", "fb", "ce"):
            d = common_denominator(v for p in pair.values() for v in p[key])
            for p in pair.values():
                p[key + "_whole"] = (over(p[key], d), d)
        return pair

    def pair_sums(self, k: int, l: int):
        return self.pair[min(k, l), max(k, l)]

    # ------------------------------------------------------- coefficients
    def coefficient(self, pairs, errors: bool = False) -> dict:
        """Within, between and ratio over a set of unordered pairs (0-based):
        value and linearised standard error, None where they do not exist;
        with `errors`, of the estimator whose standard errors are given (yes/no
        items equally popular taken in either order alike)."""
        pairs = tuple(sorted((min(a, b), max(a, b)) for a, b in pairs))
        errors = errors and self.pair_se is not self.pair
        key = (pairs, errors)
        if key not in self._coefficients:
            self._coefficients[key] = self._coefficient(pairs, self.pair_se if errors else self.pair)
        return self._coefficients[key]

    def _coefficient(self, pairs, sums) -> dict:
        N = self.N

        def total(key):
            if not pairs:
                return Fraction(0)
            return Fraction(sum(sums[p][key + "_whole"][0] for p in pairs),
                            sums[pairs[0]][key + "_whole"][1])

        def per_object(key):
            if not pairs:
                return [Fraction(0)] * N
            d = sums[pairs[0]][key + "_whole"][1]
            columns = [sums[p][key + "_whole"][0] for p in pairs]
            return [Fraction(sum(c[o] for c in columns), d) for o in range(N)]

        FW, FB, E = total("FW"), total("FB"), total("E")
        none = dict(value=None, se=None)
        if E == 0:
            if self.polytomous:
                return dict(within=none, between=none, ratio=none, FW=FW, FB=FB, E=E)
            one = dict(value=Fraction(1), se=None)
            return dict(within=one, between=dict(one), ratio=dict(value=Fraction(1), se=None),
                        FW=FW, FB=FB, E=E)
        hw, hb = 1 - FW / E, 1 - FB / E
        meanW = Fraction(self.sumW, N)
        meanB = Fraction(self.sumB, N)
        lw, lb = [], []
        fws, fbs, ces = per_object("fw"), per_object("fb"), per_object("ce")
        for o in range(N):
            fw, fb, ce = fws[o], fbs[o], ces[o]
            lF_w = (fw - FW * self.dW[o]) / meanW
            lF_b = (fb - FB * self.dB[o]) / meanB
            lE = (ce - 2 * E * self.dW[o]) / meanW
            lw.append(-lF_w / E + FW / E ** 2 * lE)
            lb.append(-lF_b / E + FB / E ** 2 * lE)

        def se(ls):
            return math.sqrt(sum(v * v for v in ls) / (N * (N - 1)))

        ratio = dict(value=safe_divide(hb, hw), se=None)
        if hw > THRESHOLD:
            bw = hb / hw
            ratio["se"] = se([(b - bw * w) / hw for w, b in zip(lw, lb)])
        return dict(within=dict(value=hw, se=se(lw)), between=dict(value=hb, se=se(lb)),
                    ratio=ratio, FW=FW, FB=FB, E=E)

    def item_pairs(self, k: int, among=None):
        among = range(self.K) if among is None else among
        return [(k, l) for l in among if l != k]

    def scale_pairs(self, items=None):
        items = sorted(range(self.K) if items is None else items)
        return [(a, b) for i, a in enumerate(items) for b in items[i + 1:]]

    def dichotomous_matrices(self):
        """The full ordered matrices of a dichotomous run (input numbering):
        p, errWithin[k][l], errBetween[k][l] (positive on k, negative on l)."""
        K = self.K
        p = [self.P[k][1] for k in range(K)]
        ew = [[Fraction(0)] * K for _ in range(K)]
        eb = [[Fraction(0)] * K for _ in range(K)]
        for k in range(K):
            for l in range(K):
                if k != l:
                    ew[k][l] = sum(self.wW[o] * self.joint_w[o][k, l][1][0]
                                   for o in range(self.N)) / self.sumW
                    eb[k][l] = sum(self.wB[o] * self.joint_b[o][k, l][1][0]
                                   for o in range(self.N)) / self.sumB
            # Between pairs of two subjects on one item: positive first, negative second.
            eb[k][k] = sum(self.wB[o] * self.cat[o][k][1] * self.cat[o][k][0]
                           for o in range(self.N)) / self.sumB
        return p, ew, eb

    def pair_matrix(self, kind: str):
        """K x K pair values (diagonal None): symmetric in a polytomous run, the
        report's 1 - M[k][l] / (p_k (1 - p_l)) in a dichotomous one."""
        K = self.K
        out = [[None] * K for _ in range(K)]
        if self.polytomous:
            for k in range(K):
                for l in range(K):
                    if k != l:
                        out[k][l] = self.coefficient([(k, l)])[kind]["value"]
            return out
        if not hasattr(self, "_dichotomous_pairs"):   # the three kinds formed once
            p, ew, eb = self.dichotomous_matrices()
            self._dichotomous_pairs = {kind: [[None] * K for _ in range(K)]
                                       for kind in ("within", "between", "ratio")}
            for k in range(K):
                for l in range(K):
                    if k == l:
                        continue
                    e = p[k] * (1 - p[l])
                    hw = 1 - safe_divide(ew[k][l], e)
                    hb = 1 - safe_divide(eb[k][l], e)
                    for name, v in (("within", hw), ("between", hb),
                                    ("ratio", safe_divide(hb, hw))):
                        self._dichotomous_pairs[name][k][l] = v
        return [list(row) for row in self._dichotomous_pairs[kind]]

    # ---------------------------------------------------------- statistics
    def statistics(self) -> dict:
        """The statistics block on raw scores: the mean over the items of
        (score - lowest) / m, or the fraction of positive items."""
        denom = self.K * self.m
        m_i, v_i = [], []
        for obj in self.scores:
            y = [Fraction(sum(s), denom) for s in obj]
            n = len(y)
            mean = sum(y) / n
            m_i.append(mean)
            v_i.append(sum((v - mean) ** 2 for v in y) / (n - 1) if n > 1 else None)
        N = self.N
        multi = [o for o in range(N) if self.n[o] > 1]
        sum_v = sum(v_i[o] for o in multi)
        sum_pq = sum(m_i[o] * (1 - m_i[o]) + v_i[o] / self.n[o] for o in multi)
        c = safe_divide(sum_v, sum_pq)
        mean_raw_var = sum_v / len(multi)
        mean = sum(m_i) / N
        var = (sum(x * x for x in m_i) - N * mean * mean) / (N - 1)
        nu = N / sum(Fraction(1, r) for r in self.n)
        sigma0 = ((nu - 1) / nu) * mean_raw_var + var
        rho = safe_divide(var - mean_raw_var / nu, sigma0)
        alpha = {n: (n * rho / ((n - 1) * rho + 1) if (n - 1) * rho + 1 != 0 else None)
                 for n in RELIABILITY_NS}
        return dict(mean_raw_score=mean, nu=nu, sigma0_squared=sigma0, rho=rho, c=c,
                    reliability=alpha, raw_scores=m_i, raw_variances=v_i)

    # -------------------------------------------------------------- results
    def results(self, level: float = 0.95, interval: str = "wald",
                lower_bound: float = 0.0) -> dict:
        """The figures under the program's JSON keys, as floats; items 1-based."""
        K = self.K
        out = dict(analysis="polytomous" if self.polytomous else "dichotomous",
                   weighting=self.weighting,
                   scale_order=[k + 1 for k in self.scale_order],
                   scale_rank=[r + 1 for r in self.scale_rank])
        if self.polytomous:
            out.update(lowest_score=self.lowest, steps=self.m,
                       step_popularities=[[float(v) for v in row] for row in self.pop],
                       step_order=[[k + 1, x] for k, x in self.step_order])
        else:
            out["item_probabilities"] = [float(self.P[k][1]) for k in range(K)]
        items = [self.coefficient(self.item_pairs(k)) for k in range(K)]
        scale = self.coefficient(self.scale_pairs())
        for kind in ("within", "between", "ratio"):
            out[kind] = dict(pairs=[[fl(v) for v in row] for row in self.pair_matrix(kind)],
                             items=[fl(c[kind]["value"]) for c in items],
                             scale=fl(scale[kind]["value"]))
        errors = dict(level=level, interval_type=interval, lower_bound=lower_bound)
        items_se = [self.coefficient(self.item_pairs(k), True) for k in range(K)]
        scale_se = self.coefficient(self.scale_pairs(), True)
        for kind in ("within", "between", "ratio"):
            entries = [[None] * K for _ in range(K)]
            for k in range(K):
                for l in range(K):
                    if k != l and (self.polytomous or self.scale_rank[k] < self.scale_rank[l]):
                        entries[k][l] = error_entry(self.coefficient([(k, l)], True)[kind], kind,
                                                    level, interval, lower_bound)
            errors[kind] = dict(pairs=entries,
                                items=[error_entry(c[kind], kind, level, interval, lower_bound)
                                       for c in items_se],
                                scale=error_entry(scale_se[kind], kind, level, interval,
                                                  lower_bound))
        out["standard_errors"] = errors
        st = self.statistics()
        out.update(mean_raw_score=float(st["mean_raw_score"]), nu=float(st["nu"]),
                   sigma0_squared=float(st["sigma0_squared"]), rho=float(st["rho"]),
                   c=float(st["c"]),
                   reliability=[dict(subjects=n, alpha=fl(a)) for n, a in st["reliability"].items()])
        return out


def fl(v):
    return None if v is None else float(v)


def interval_of(h: float, se: float, level: float, kind: str) -> tuple[float, float]:
    """Wald: h -/+ z se; range preserving: 1 - (1 - h) exp(+/- z se / (1 - h))."""
    z = NormalDist().inv_cdf((1 + level) / 2)
    if kind == "wald":
        return h - z * se, h + z * se
    if h >= 1 or se == 0:
        return h, h
    return 1 - (1 - h) * math.exp(z * se / (1 - h)), 1 - (1 - h) * math.exp(-z * se / (1 - h))


def error_entry(c: dict, kind: str, level: float, interval: str, bound: float) -> dict:
    """{se, lower, upper, z, p} of one estimate, None where they do not exist."""
    entry = dict(se=None, lower=None, upper=None, z=None, p=None)
    if c["se"] is None or c["value"] is None:
        return entry
    h = float(c["value"])
    entry["se"] = c["se"]
    entry["lower"], entry["upper"] = interval_of(h, c["se"], level,
                                                 "wald" if kind == "ratio" else interval)
    if kind != "ratio" and c["se"] > 0:
        entry["z"] = (h - bound) / c["se"]
        entry["p"] = NormalDist().cdf(-entry["z"])
    return entry


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--polytomous", action="store_true")
    ap.add_argument("--cut", default=None, help="one cut-off point, or one per item: 1,2,2")
    ap.add_argument("--weighting", default="objects", choices=["objects", "subjects"])
    args = ap.parse_args()
    cut = None
    if not args.polytomous:
        if args.cut is None:
            ap.error("give --polytomous or --cut")
        cut = [int(c) for c in args.cut.split(",")] if "," in args.cut else int(args.cut)
    a = Analysis(load(args.file), polytomous=args.polytomous, cut=cut, weighting=args.weighting)
    r = a.results()
    if a.polytomous:
        print("lowest", a.lowest, "m", a.m)
        print("step order", " ".join(f"[{k},{x}]" for k, x in r["step_order"]))
    print("scale order", r["scale_order"])
    fmt = lambda v: "None" if v is None else f"{v:.10g}"
    for kind in ("within", "between", "ratio"):
        print(kind, "scale", fmt(r[kind]["scale"]), "se",
              fmt(r["standard_errors"][kind]["scale"]["se"]))
        print(kind, "items", " ".join(fmt(v) for v in r[kind]["items"]))
        print(kind, "item se", " ".join(fmt(e["se"]) for e in r["standard_errors"][kind]["items"]))
    print("mean raw score", fmt(r["mean_raw_score"]), "rho", fmt(r["rho"]),
          "alpha(10)", fmt(r["reliability"][4]["alpha"]))


if __name__ == "__main__":
    main()
