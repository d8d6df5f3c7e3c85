"""Independent computation of the standard errors of the scalability coefficients.

Reads a data file, dichotomises it, and computes for every oriented item pair,
every item and the whole scale the within- and between-subject coefficients,
their ratio, and the linearised standard errors over objects, directly from
the subjects' 0/1 responses (between-subject shares by enumerating the ordered
pairs of two subjects). The expected figures of the program's unit tests come
from here.

    python3 standard_errors.py FILE --cut 2 [--order popularity|input|R1,R2,..]
    python3 standard_errors.py FILE --cut 2 --bootstrap 1500 --seed 1 [--check 0.15]

The first form prints every estimate; the second also draws whole objects with
replacement and prints the bootstrap standard deviations of the scale's
coefficients; with --check it ends with status 1 unless each of them lies
within that relative distance of its linearised standard error.
"""

from __future__ import annotations

import argparse
import math
import random


def load(path: str, cut: list[int] | int) -> list[list[list[int]]]:
    """Objects as lists of subjects' 0/1 responses; consecutive lines with one code form an object."""
    objects: list[list[list[int]]] = []
    last = None
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            code, responses = int(fields[0]), [int(v) for v in fields[1:]]
            cuts = cut if isinstance(cut, list) else [cut] * len(responses)
            x = [1 if r > c else 0 for r, c in zip(responses, cuts)]
            if code != last:
                objects.append([])
                last = code
            objects[-1].append(x)
    return objects


def shares(obj: list[list[int]], K: int):
    """The object's p_k, w_kl and b_kl (b = 0 for a single subject)."""
    n = len(obj)
    p = [sum(s[k] for s in obj) / n for k in range(K)]
    w = [[sum(s[k] * (1 - s[l]) for s in obj) / n for l in range(K)] for k in range(K)]
    b = [[0.0] * K for _ in range(K)]
    if n > 1:
        for k in range(K):
            for l in range(K):
                count = sum(obj[j][k] * (1 - obj[m][l])
                            for j in range(n) for m in range(n) if m != j)
                b[k][l] = count / (n * (n - 1))
    return p, w, b, n


def coefficient(per_object, pairs):
    """H_W, H_B, BW and their standard errors (None where they do not exist).

    A pair is (h, e), or (h, e, weight): a coefficient over two equally
    popular items under the popularity order is the mean over their two
    orders, each with weight 1/2.

    The between-subject shares are means over the objects with two or more
    subjects (a single subject has no pair): the ratio of the mean share over
    all objects to the mean of u, where u is 1 for such an object and 0 for
    the others, linearised as that ratio."""
    pairs = [(q[0], q[1], q[2] if len(q) > 2 else 1.0) for q in pairs]
    N = len(per_object)
    u = [1.0 if o[3] > 1 else 0.0 for o in per_object]
    U = sum(u) / N
    P = [sum(o[0][k] for o in per_object) / N for k in range(len(per_object[0][0]))]
    FW = sum(t * sum(o[1][h][e] for o in per_object) / N for h, e, t in pairs)
    FB = sum(t * sum(o[2][h][e] for o in per_object) / N for h, e, t in pairs) / U
    E = sum(t * P[h] * (1 - P[e]) for h, e, t in pairs)
    if E == 0:
        return dict(hw=1.0, hb=1.0, bw=1.0, se_hw=None, se_hb=None, se_bw=None)
    hw, hb = 1 - FW / E, 1 - FB / E
    bw = hb / hw if hw > 1e-20 else 0.0
    lw, lb = [], []
    for (p, w, b, _), ui in zip(per_object, u):
        d = sum(t * ((1 - P[e]) * (p[h] - P[h]) - P[h] * (p[e] - P[e])) for h, e, t in pairs)
        fw = sum(t * w[h][e] for h, e, t in pairs)
        fb = sum(t * b[h][e] for h, e, t in pairs)
        lw.append(-(fw - FW) / E + FW / E ** 2 * d)
        lb.append(-(fb - FB * ui) / U / E + FB / E ** 2 * d)
    se = lambda ls: math.sqrt(sum(v * v for v in ls) / (N * (N - 1)))
    se_bw = se([(b - bw * w) / hw for w, b in zip(lw, lb)]) if hw > 1e-20 else None
    return dict(hw=hw, hb=hb, bw=bw, se_hw=se(lw), se_hb=se(lb), se_bw=se_bw)


def interval(h: float, se: float, z: float, kind: str) -> tuple[float, float]:
    """Wald: h -/+ z se; range preserving: 1 - (1 - h) exp(+/- z se / (1 - h))."""
    if kind == "wald":
        return h - z * se, h + z * se
    if h >= 1 or se == 0:
        return h, h
    return 1 - (1 - h) * math.exp(z * se / (1 - h)), 1 - (1 - h) * math.exp(-z * se / (1 - h))


def estimates(objects, K: int, ranks: list[int], level: float, kind: str, bound: float,
              ties: set = frozenset()):
    """Every coefficient's entries {value, se, lower, upper, z, p} by kind
    ("within", "between", "ratio"), keyed "pair h e", "item k" or "scale"
    (items numbered from 1); se and the rest None where they do not exist."""
    from statistics import NormalDist
    normal = NormalDist()
    z = normal.inv_cdf((1 + level) / 2)
    per_object = [shares(o, K) for o in objects]
    out = {"within": {}, "between": {}, "ratio": {}}
    for name, pairs in coefficient_sets(K, ranks, ties):
        c = coefficient(per_object, pairs)
        for kind_key, v, s in (("within", "hw", "se_hw"), ("between", "hb", "se_hb"),
                               ("ratio", "bw", "se_bw")):
            entry = dict(value=c[v], se=c[s], lower=None, upper=None, z=None, p=None)
            if c[s] is not None:
                entry["lower"], entry["upper"] = interval(
                    c[v], c[s], z, "wald" if kind_key == "ratio" else kind)
                if kind_key != "ratio" and c[s] > 0:
                    entry["z"] = (c[v] - bound) / c[s]
                    entry["p"] = normal.cdf(-entry["z"])
            out[kind_key][name] = entry
    return out


def ranks_for(per_object, K: int, order: str) -> list[int]:
    """Scale positions (0 = hardest) of the items."""
    N = len(per_object)
    P = [sum(o[0][k] for o in per_object) / N for k in range(K)]
    if order == "input":
        return list(range(K))
    if order == "popularity":
        if len(set(P)) < K:
            raise SystemExit("tied item probabilities: give the order explicitly")
        ranks = [0] * K
        for s, k in enumerate(sorted(range(K), key=lambda k: P[k])):
            ranks[k] = s
        return ranks
    return [int(r) - 1 for r in order.split(",")]


def tied_items(objects, K: int) -> set:
    """The pairs {k, l} of items whose popularities (the mean over the objects
    of the proportions saying yes) are equal as fractions."""
    from fractions import Fraction
    P = [sum(Fraction(sum(s[k] for s in o), len(o)) for o in objects) for k in range(K)]
    return {frozenset((k, l)) for k in range(K) for l in range(k + 1, K) if P[k] == P[l]}


def coefficient_sets(K: int, ranks: list[int], ties: set = frozenset()):
    def orient(a, b):
        if frozenset((a, b)) in ties:
            return [(a, b, 0.5), (b, a, 0.5)]
        return [(a, b)] if ranks[a] < ranks[b] else [(b, a)]
    by_rank = sorted(range(K), key=lambda k: ranks[k])
    sets = []
    for r in range(K):
        for s in range(r + 1, K):
            h, e = by_rank[r], by_rank[s]
            sets.append((f"pair {h + 1} {e + 1}", orient(h, e)))
    for k in by_rank:
        sets.append((f"item {k + 1}", [q for l in range(K) if l != k for q in orient(k, l)]))
    sets.append(("scale", [q for a in range(K) for b in range(a + 1, K) for q in orient(a, b)]))
    return sets


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--cut", default="0", help="one cut-off point, or one per item: 1,2,2")
    ap.add_argument("--order", default="popularity")
    ap.add_argument("--bootstrap", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--check", type=float, default=0)
    args = ap.parse_args()
    cut = [int(c) for c in args.cut.split(",")] if "," in args.cut else int(args.cut)
    objects = load(args.file, cut)
    K = len(objects[0][0])
    per_object = [shares(o, K) for o in objects]
    ranks = ranks_for(per_object, K, args.order)
    sets = coefficient_sets(K, ranks)
    fmt = lambda v: "None" if v is None else repr(v)
    for name, pairs in sets:
        c = coefficient(per_object, pairs)
        print(name, " ".join(f"{key}={fmt(c[key])}" for key in
                             ("hw", "se_hw", "hb", "se_hb", "bw", "se_bw")))
    if args.bootstrap:
        rng = random.Random(args.seed)
        scale = sets[-1][1]
        draws = []
        for _ in range(args.bootstrap):
            sample = [per_object[rng.randrange(len(per_object))] for _ in per_object]
            c = coefficient(sample, scale)
            draws.append((c["hw"], c["hb"], c["bw"]))
        linearised = coefficient(per_object, scale)
        failed = False
        for j, key in enumerate(("hw", "hb", "bw")):
            values = [d[j] for d in draws]
            mean = sum(values) / len(values)
            sd = math.sqrt(sum((v - mean) ** 2 for v in values) / (len(values) - 1))
            se = linearised["se_" + key]
            print(f"bootstrap sd {key} {sd!r} linearised se {se!r}")
            if args.check and abs(sd - se) > args.check * se:
                print(f"FAIL: {key}: bootstrap sd {sd:.4f} and se {se:.4f} differ by more "
                      f"than {args.check:.0%}")
                failed = True
        if failed:
            raise SystemExit(1)


if __name__ == "__main__":
    main()
