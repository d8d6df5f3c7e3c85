"""Checks the reference of item steps, weightings and the selection against the
reference figures on tests/data/autonomy.txt, the worked example of the
between-subject divisor, and against the dichotomous reference."""

import itertools
import os
import sys
from fractions import Fraction

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import selection_ref  # noqa: E402
import standard_errors  # noqa: E402
import steps_ref as ref  # noqa: E402

AUTONOMY = os.path.join(HERE, "..", "data", "autonomy.txt")
failures = []


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def digits(name, got, want: str):
    """got agrees with the decimal `want` to the digits written."""
    places = len(want.split(".")[1])
    if got is None or abs(float(got) - float(want)) > 0.5 * 10 ** -places * (1 + 1e-9):
        failures.append(f"{name}: got {got!r}, want {want}")


def close(name, got, want, tol=1e-12):
    if (got is None) != (want is None) or (
            got is not None and abs(float(got) - float(want)) > tol * max(1, abs(float(want)))):
        failures.append(f"{name}: got {got!r}, want {want!r}")


# ---- Single-subject objects and the between-subject divisor: K = 2, cut-off 0,
# object A with subjects (1, 1) and (1, 0), object B with the single subject (0, 0).
example = ref.parse("1 1 1\n1 1 0\n2 0 0\n")
for mended, between in ((True, [0, Fraction(1, 2), 0, Fraction(1, 2)]),
                        (False, [0, Fraction(1, 4), 0, Fraction(1, 4)])):
    p, ew, eb = ref.Analysis(example, cut=0, mended=mended).dichotomous_matrices()
    check(f"example p (mended {mended})", p, [Fraction(1, 2), Fraction(1, 4)])
    check(f"example errWithin (mended {mended})", [ew[0][0], ew[0][1], ew[1][0], ew[1][1]],
          [0, Fraction(1, 4), 0, 0])
    check(f"example errBetween (mended {mended})", [eb[0][0], eb[0][1], eb[1][0], eb[1][1]],
          between)
st = ref.Analysis(example, cut=0).statistics()
check("example moments", [st[k] for k in ("c", "mean_raw_score", "nu", "sigma0_squared", "rho")],
      [Fraction(1, 2), Fraction(3, 8), Fraction(4, 3), Fraction(5, 16), Fraction(3, 5)])

# Removing the single-subject objects leaves the between-subject errors as they are.
with_singles = ref.parse("1 1 1 0\n1 1 0 0\n1 0 1 1\n2 0 0 1\n3 1 1 1\n3 0 0 0\n4 1 0 1\n")
without = ref.parse("1 1 1 0\n1 1 0 0\n1 0 1 1\n3 1 1 1\n3 0 0 0\n")
check("singles leave errBetween", ref.Analysis(with_singles, cut=0).dichotomous_matrices()[2],
      ref.Analysis(without, cut=0).dichotomous_matrices()[2])

# ---- Ordered categories on the autonomy data, both weightings.
objects = ref.load(AUTONOMY)
FIGURES = {   # figure: (objects, subjects), each "value standard-error"
    ("within", "scale"): ("0.3112141874 0.04122743024", "0.2696475133 0.0268257897"),
    ("between", "scale"): ("0.1348415639 0.05099264059", "0.08819639313 0.04763268654"),
    ("ratio", "scale"): ("0.4332757612 0.1178249827", "0.3270803133 0.1529489514"),
    ("within", "item 1"): ("0.3168223772 0.05539791003", "0.2816600997 0.04201350045"),
    ("between", "item 1"): ("0.1368082965 0.04969644132", "0.06517474475 0.0566528105"),
    ("within", "pair 1 2"): ("0.2813507876 0.0793524004", "0.2707224335 0.06223901152"),
    ("between", "pair 1 2"): ("0.1276689092 0.05248992312", "0.07774083805 0.07098392772"),
}
runs = {w: ref.Analysis(objects, polytomous=True, weighting=w) for w in ("objects", "subjects")}
for column, weighting in enumerate(("objects", "subjects")):
    a = runs[weighting]
    sets = {"scale": a.scale_pairs(), "item 1": a.item_pairs(0), "pair 1 2": [(0, 1)]}
    for (kind, name), figures in FIGURES.items():
        value, se = figures[column].split()
        c = a.coefficient(sets[name])[kind]
        digits(f"{weighting} {kind} {name}", c["value"], value)
        digits(f"{weighting} {kind} {name} se", c["se"], se)
    r = a.results()
    digits(f"{weighting} mean raw score", r["mean_raw_score"], "0.5266931104")
    digits(f"{weighting} rho", r["rho"], "0.3326973269")
    digits(f"{weighting} alpha(10)", r["reliability"][4]["alpha"], "0.8329352596")
    check(f"{weighting} scale order", r["scale_order"], [1, 3, 2, 4, 5, 7, 6])
    check(f"{weighting} range", (r["lowest_score"], r["steps"]), (1, 4))
order = runs["objects"].results()["step_order"]
check("step order begins", order[:8],
      [[1, 4], [2, 4], [1, 3], [3, 4], [4, 4], [3, 3], [1, 2], [5, 4]])
check("step order ends", order[-5:], [[6, 2], [1, 1], [6, 1], [5, 1], [7, 1]])

# The tie of steps [2,2] and [5,3] with subjects weighted alike, and the two fixed orders.
a = runs["subjects"]
check("tied steps", (a.pop[1][1], a.pop[4][2], a.pop_real[1][1] == a.pop_real[4][2]),
      (Fraction(155, 259), Fraction(155, 259), True))
fixed = [tuple(s) for s in a.results()["step_order"]]
i, j = fixed.index((2, 2)), fixed.index((5, 3))
swapped = list(fixed)
swapped[i], swapped[j] = swapped[j], swapped[i]
fixed_values = sorted(
    float(ref.Analysis(objects, polytomous=True, weighting="subjects", fixed_order=o)
          .coefficient(a.scale_pairs())["between"]["value"]) for o in (fixed, swapped))
digits("fixed order, one way", fixed_values[0], "0.08810916")
digits("fixed order, the other", fixed_values[1], "0.08828362")

# ---- The selection, C = 0.3, A = 0.05.
SELECTION = {   # options: (assignment, [(items, within "value (se)" or value, between or None)])
    (True, None, "objects"): ([0, 0, 0, 0, 1, 1, 0], [([5, 6], "0.4871660403 0.06263600328", None)]),
    (True, None, "subjects"): ([0, 0, 0, 0, 1, 1, 1],
                               [([5, 6, 7], "0.4791521207 0.03747920486",
                                 "0.09649184325 0.0672729056")]),
    (False, 2, "objects"): ([1, 0, 0, 1, 1, 0, 1],
                            [([1, 7, 4, 5], "0.5805709813 0.0488960172",
                              "0.1426526991 0.08884673248")]),
    (False, 2, "subjects"): ([0, 0, 0, 1, 2, 2, 1],
                             [([4, 7], "0.6155844156", None), ([5, 6], "0.4772202999", None)]),
}
for (poly, cut, weighting), (assignment, scales) in SELECTION.items():
    name = f"selection {'polytomous' if poly else f'cut-off {cut}'} {weighting}"
    a = ref.Analysis(objects, polytomous=poly, cut=cut, weighting=weighting)
    got = selection_ref.selection_results(a)
    check(name + " assignment", got["assignment"], assignment)
    check(name + " scales", [s["items"] for s in got["scales"]], [s[0] for s in scales])
    for s, (_, within, between) in zip(got["scales"], scales):
        for kind, figures in (("within", within), ("between", between)):
            for key, figure in zip(("value", "se"), (figures or "").split()):
                digits(f"{name} {s['items']} {kind} {key}", s[kind][key], figure)

# ---- Against the dichotomous reference (no single-subject objects in these data).
for cut in (2, 3):
    a = ref.Analysis(objects, cut=cut)
    dich = standard_errors.estimates(standard_errors.load(AUTONOMY, cut), a.K, a.scale_rank,
                                     0.95, "wald", 0.0)
    sets = {"scale": a.scale_pairs()}
    sets.update({f"item {k + 1}": a.item_pairs(k) for k in range(a.K)})
    for r, h in enumerate(a.scale_order):
        for e in a.scale_order[r + 1:]:
            sets[f"pair {h + 1} {e + 1}"] = [(h, e)]
    for name, pairs in sets.items():
        c = a.coefficient(pairs)
        for kind in ("within", "between", "ratio"):
            want = dich[kind][name]
            close(f"cut {cut} {kind} {name}", c[kind]["value"], want["value"])
            close(f"cut {cut} {kind} {name} se", c[kind]["se"], want["se"])

# ---- Two categories: a polytomous run is the dichotomous run at the lower category.
two = ref.parse("".join(f"{o} {' '.join(str(v) for v in row)}\n" for o, row in (
    (1, (1, 2, 2, 1)), (1, (1, 2, 2, 1)), (2, (2, 2, 2, 1)), (2, (1, 1, 2, 1)), (3, (1, 1, 2, 1)),
    (4, (2, 2, 2, 2)), (4, (2, 1, 2, 1)), (4, (1, 1, 2, 1)), (5, (2, 2, 2, 2)), (5, (2, 2, 1, 2)),
    (5, (1, 2, 1, 2)))))
for weighting in ("objects", "subjects"):
    poly = ref.Analysis(two, polytomous=True, weighting=weighting)
    dich = ref.Analysis(two, cut=1, weighting=weighting)
    check(f"two categories distinct ({weighting})", len(set(dich.pop_real[k][0] for k in range(4))), 4)
    check(f"two categories scale order ({weighting})", poly.scale_order, dich.scale_order)
    rp, rd = poly.results(), dich.results()
    for kind in ("within", "between", "ratio"):
        for k, l in itertools.permutations(range(4), 2):
            if dich.scale_rank[k] < dich.scale_rank[l]:
                close(f"two categories {kind} pair ({weighting})", rp[kind]["pairs"][k][l],
                      rd[kind]["pairs"][k][l])
                close(f"two categories {kind} pair se ({weighting})",
                      rp["standard_errors"][kind]["pairs"][k][l]["se"],
                      rd["standard_errors"][kind]["pairs"][k][l]["se"])
        check(f"two categories {kind} items ({weighting})", rp[kind]["items"], rd[kind]["items"])
        check(f"two categories {kind} scale ({weighting})", rp[kind]["scale"], rd[kind]["scale"])
    check(f"two categories statistics ({weighting})", poly.statistics(), dich.statistics())

# ---- The closed form of the interleavings against their enumeration.
for A, B in ((1, 1), (2, 1), (2, 3), (3, 3), (4, 2)):
    orders = [o for o in set(itertools.permutations("x" * A + "y" * B))]
    for u, v in itertools.product(range(1, A + 1), range(1, B + 1)):
        count = 0
        for o in orders:
            xs = [i for i, c in enumerate(o) if c == "x"]
            ys = [i for i, c in enumerate(o) if c == "y"]
            count += xs[u - 1] < ys[v - 1]
        check(f"interleaving {A},{B} u={u} v={v}", ref.precedes_in_interleaving(u, v, A, B),
              Fraction(count, len(orders)))

# ---- The partition sort's order of equal keys.
for keys, order in (([0.5, 0.5], [2, 1]), ([0.5] * 3, [3, 2, 1]), ([0.5] * 4, [3, 4, 1, 2]),
                    ([0.5] * 5, [4, 5, 3, 1, 2]), ([0.3, 0.5, 0.3], [3, 1, 2]),
                    ([0.7, 0.2, 0.5, 0.2], [4, 2, 3, 1]), ([0.9, 0.1, 0.5, 0.3, 0.7], [2, 4, 3, 5, 1])):
    check(f"sort {keys}", [i + 1 for i in ref.sort_keys(keys)], order)

if failures:
    print("\n".join(failures))
    print(f"steps selfcheck: {len(failures)} failed")
    sys.exit(1)
print("steps selfcheck: all passed")
