"""Checks the reference model against hand-worked examples."""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nescal_ref as ref  # noqa: E402

failures = []


def check(name, got, want, tol=None):
    if tol is None:
        ok = got == want
    else:
        ok = len(got) == len(want) and all(abs(g - w) <= tol
                                            for g, w in zip(got, want))
    if not ok:
        failures.append(f"{name}: got {got!r}, want {want!r}")


# Two items, cut-off 0: object A = (1,1),(1,0); object B = (0,0).
st = ref.State()
st.n_items = 2
st.cut_off = [0] * (ref.KMAX + 1)
st.n_subjects_total = 3
ref.accumulate_object(st, 2, [None, [0, 1, 1], [0, 1, 0]], 0.5)
ref.accumulate_object(st, 1, [None, [0, 0, 0]], 0.5)
st.n_objects, st.n_multi = 2, 1
ref.pool(st)
check("pItem", st.p_item[1:3], [0.5, 0.25], 1e-15)
check("errWithin", [st.err_within[1][1], st.err_within[1][2],
                    st.err_within[2][1], st.err_within[2][2]],
      [0, 0.25, 0, 0], 1e-15)
check("errBetween", [st.err_between[1][1], st.err_between[1][2],
                     st.err_between[2][1], st.err_between[2][2]],
      [0, 0.5, 0, 0.5], 1e-15)
check("rawVar", st.raw_var, [0.125, -9.999], 1e-15)
check("moments", [st.c_param, st.mean_raw_var, st.mean_raw_score,
                  st.var_raw_score, st.nu_harmonic, st.sigma0_sq, st.rho],
      [0.5, 0.125, 3 / 8, 9 / 32, 4 / 3, 5 / 16, 0.6], 1e-12)

# The same data through the whole report.
status, text = ref.run_reference(b"1 1 1\r\n1 1 0\r\n2 0 0\r\n",
                                 ref.Dialogue(option=2, scores=True))
check("status", status, 0)
for line in ("Estimated w-object b-subject correlation rho =    0.600",
             "Estimated conditional variance parameter c   =    0.500",
             "Popularity         0.500 0.250"):
    if line not in text.split("\n"):
        failures.append("report lacks line " + repr(line))

# Three-item coefficients.
p = [0, 0.5, 0.25, 0.75]
M = [[0] * 4 for _ in range(4)]
M[1][2], M[2][1], M[1][3], M[3][1], M[2][3], M[3][2] = \
    0.3, 0.05, 0.05, 0.3, 0.02, 0.52
for rank, items, whole in (([0, 2, 1, 3], [0.6, 0.627, 0.627], 0.616),
                           ([0, 1, 2, 3], [0.3, 0.269, 0.627], 0.342)):
    co = ref.coefficients(3, p, M, M, rank)
    check(f"pairs {rank}", [[round(co.w_pair[k][l], 3) for l in (1, 2, 3)]
                            for k in (1, 2, 3)],
          [[1, 0.2, 0.6], [0.6, 1, 0.68], [0.2, 0.076, 1]])
    check(f"items {rank}", [round(v, 3) for v in co.w_item[1:]], items)
    check(f"scale {rank}", round(co.w_scale, 3), whole)

# Reliability rows.
check("alpha 0.5", ref.reliability_cells(0.5),
      ["%8s" % v for v in ("0.6667 0.8000 0.8571 0.8889 0.9091 0.9375 "
                           "0.9524 0.9615 0.9677").split()])
check("alpha 0.2", ref.reliability_cells(0.2),
      ["%8s" % v for v in ("0.3333 0.5000 0.6000 0.6667 0.7143 0.7895 "
                           "0.8333 0.8621 0.8824").split()])
check("alpha -1", ref.reliability_cells(-1.0)[0], "     ---")

# Estimated scores.
check("scores worked", [round(v, 4) for v in
                        ref.score_values(0.3, 10, 0.5, 0.02, 0.6)],
      [0.0879, 0.7212, 0.5279, 0.0747])
check("scores floor", [round(v, 4) for v in
                       ref.score_values(0.5, 4, 0.5, 0.02, 0.6)],
      [0.25, 0.2424, 0.5758, 0.1231])

# Popularity order with ties.
for probs, order in (([0.5, 0.5], [2, 1]), ([0.5] * 3, [3, 2, 1]),
                     ([0.5] * 4, [3, 4, 1, 2]), ([0.5] * 5, [4, 5, 3, 1, 2]),
                     ([0.3, 0.5, 0.3], [3, 1, 2]),
                     ([0.7, 0.2, 0.5, 0.2], [4, 2, 3, 1]),
                     ([0.9, 0.1, 0.5, 0.3, 0.7], [2, 4, 3, 5, 1]),
                     ([0.4], [1])):
    check(f"order {probs}", ref.popularity_order(probs), order)

# Data reader: line ends, trailing blanks, end-of-file character.
for data in (b"7 1 0\n7 0 1\n3 1 1\n", b"7 1 0  \r7 0 1\r\n3 1 1",
             b"7 1 0\t\r\n7 0 1\n\n3 $1 +1\r\n\r\n\x1a9 9 9"):
    status, text = ref.run_reference(data, ref.Dialogue(option=1))
    check(f"reader {data!r}", (status, "Number of items in datafile is 2."
                               in text, "Total number of subjects is 3."
                               in text), (0, True, True))
check("bad entry", ref.run_reference(b"1 1 x\n1 0 0\n2 1 1\n",
                                     ref.Dialogue())[0], 1)
check("no response", ref.run_reference(b"1\n1 0 0\n", ref.Dialogue())[0], 1)

if failures:
    print("\n".join(failures))
    print(f"selfcheck: {len(failures)} failed")
    sys.exit(1)
print("selfcheck: all passed")
