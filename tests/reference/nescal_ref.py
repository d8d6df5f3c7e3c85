"""Reference model of the report that nescal writes.

Given the bytes of a data file and the answers of the console dialogue,
`run_reference` returns the exit status and the full text of the report.
Every statistic is computed with the same formulas and the same order of
floating-point operations as the program uses, so the two reports can be
compared byte for byte (apart from the date and time lines of the header).
"""

from __future__ import annotations

import math
import sys
from dataclasses import dataclass, field

KMAX = 20
IMAX = 500
JMAX = 200

DEFAULT_REPORT = "NESCAL.OUT"
DEFAULT_DATA = "NESCAL.IN"

# Header lines 18 and 19 carry the clock; only their prefixes are fixed.
DATE_PREFIX = "date, d-m-y "
HOUR_PREFIX = "hour, h:m:s "
CLOCK_LINES = (17, 18)  # 0-based indexes of header lines 18 and 19


class InputError(Exception):
    """Malformed input: the run ends with exit status 1."""


class OrderlyStop(Exception):
    """A condition the run cannot continue from: exit status 0."""


# ---------------------------------------------------------------- guards

def safe_divide(x: float, y: float) -> float:
    return x / y if y > 1e-20 else 0.0


def larger(a: float, b: float) -> float:
    return b if b > a else a


def safe_sqrt(x: float) -> float:
    return math.sqrt(x) if x > 1e-20 else 0.0


# ------------------------------------------------------------ formatting

def number_width(n_items: int, w: int) -> int:
    """The width of a field of item numbers of a scale of n_items items: w,
    or one more than the digits of n_items where that is more."""
    return max(w, len(str(n_items)) + 1)


def label_width(n_items: int, w: int) -> int:
    """The width of a label of item numbers that blanks follow: w, or the
    digits of n_items where they need more."""
    return max(w, len(str(n_items)))


def fi(n: int, w: int = 0) -> str:
    """n:w, an integer right-aligned in w columns."""
    return "%*d" % (w, n)


def ff(x: float, w: int, d: int) -> str:
    """x:w:d, fixed point with d decimals right-aligned in w columns."""
    return "%*.*f" % (w, d, x)


def fc(x: float, w: int, d: int) -> str:
    """x:w:d as a cell of a table: a number that fills its field or more
    keeps a blank before it, so that it never runs into its neighbour."""
    text = ff(x, w, d)
    return text if text.startswith(" ") else " " + text


def fic(n: int, w: int) -> str:
    """n:w as a cell of a table, likewise."""
    text = fi(n, w)
    return text if text.startswith(" ") else " " + text


# ------------------------------------------------------------- dialogue

@dataclass
class Dialogue:
    report_name: str = ""              # empty: the default name
    data_name: str = ""                # empty: the default name
    use_all: bool = True
    n_items_given: int = 0             # subset: typed number of items
    use_flags: list = field(default_factory=list)   # subset: per position
    same_cutoff: bool = True
    cutoff: int = 0                    # one cut-off for all items
    cutoff_count: int = 0              # typed count for per-item cut-offs
    cutoffs: list = field(default_factory=list)     # per used item
    option: int = 2
    option_count: int = 0              # typed count for the keyboard order
    positions: list = field(default_factory=list)   # attempts, each a list
    scores: bool = False


# --------------------------------------------------------- integer entry

_HEX = set("0123456789abcdefABCDEF")
_DEC = set("0123456789")


def parse_entry(tok: bytes) -> int:
    s = tok.decode("latin-1")
    neg = False
    if s[:1] in ("+", "-"):
        neg = s[0] == "-"
        s = s[1:]
    if s.startswith("$"):
        digits = s[1:]
        if not digits or not set(digits) <= _HEX:
            raise InputError(tok)
        v = int(digits, 16)
    else:
        if not s or not set(s) <= _DEC:
            raise InputError(tok)
        v = int(s)
    if neg:
        v = -v
    if not -2**31 <= v <= 2**31 - 1:
        raise InputError(tok)
    return v


class DataReader:
    """Sequential reader of the data file's entries and line ends."""

    def __init__(self, data: bytes):
        cut = data.find(b"\x1a")
        self.d = data if cut < 0 else data[:cut]
        self.pos = 0

    def eof(self) -> bool:
        return self.pos >= len(self.d)

    def _entry(self) -> int:
        start = self.pos
        while self.pos < len(self.d) and self.d[self.pos] > 32:
            self.pos += 1
        return parse_entry(self.d[start:self.pos])

    def read_int(self, required: bool = False) -> int:
        while self.pos < len(self.d) and self.d[self.pos] <= 32:
            self.pos += 1
        if self.eof():
            if required:
                raise InputError("no entry")
            return 0
        return self._entry()

    def at_line_end_skipping_blanks(self) -> bool:
        """Skip separators that are not line ends; true at a line end."""
        while self.pos < len(self.d) and self.d[self.pos] <= 32 \
                and self.d[self.pos] not in (10, 13):
            self.pos += 1
        return self.eof() or self.d[self.pos] in (10, 13)

    def skip_line(self) -> None:
        d = self.d
        while self.pos < len(d) and d[self.pos] not in (10, 13):
            self.pos += 1
        if self.pos < len(d):
            if d[self.pos] == 13:
                self.pos += 1
                if self.pos < len(d) and d[self.pos] == 10:
                    self.pos += 1
            else:
                self.pos += 1


# --------------------------------------------------------- analysis state

class State:
    def __init__(self):
        k = KMAX + 1
        self.n_items = 0
        self.p_item = [0.0] * k
        self.err_within = [[0.0] * k for _ in range(k)]
        self.err_between = [[0.0] * k for _ in range(k)]
        self.mean_raw_score = 0.0
        self.var_raw_score = 0.0
        self.mean_raw_var = 0.0
        self.sum_pq = 0.0
        self.nu_harmonic = 0.0
        self.sigma0_sq = 0.0
        self.rho = 0.0
        self.c_param = 0.0
        self.cut_off = [0] * k
        self.object_id = []
        self.n_subjects = []
        self.raw_score = []
        self.raw_var = []
        self.scores_seen = set()  # every kept subject's score
        self.n_objects = 0
        self.n_multi = 0
        self.n_subjects_total = 0
        self.scale_order = [0] * k
        self.scale_rank = [0] * k


def accumulate_object(st: State, n: int, responses, inv_items: float) -> None:
    """Adds one object's contributions; responses[j][k] are 1-based."""
    K = st.n_items
    cut = st.cut_off
    inv_subjects = 1.0 / n
    inv_pairs = 1.0 / (n * (n - 1)) if n > 1 else 0.0
    pos_count = [0] * (K + 1)
    score = [0] * (n + 1)
    cw = [[0] * (K + 1) for _ in range(K + 1)]
    cb = [[0] * (K + 1) for _ in range(K + 1)]
    x = [[0] * (K + 1) for _ in range(n + 1)]
    for j in range(1, n + 1):
        for k in range(1, K + 1):
            x[j][k] = 1 if responses[j][k] > cut[k] else 0
    S = 0.0
    Q = 0.0
    for j in range(1, n + 1):
        for k in range(1, K + 1):
            if x[j][k] == 1:
                pos_count[k] += 1
                score[j] += 1
                for l in range(1, K + 1):
                    if x[j][l] == 0:
                        cw[k][l] += 1
                    for m in range(1, n + 1):
                        if m != j and x[m][l] == 0:
                            cb[k][l] += 1
        y = score[j] * inv_items
        Q = Q + y * y
        S = S + score[j]
    m_i = (S * inv_subjects) * inv_items
    st.raw_score.append(m_i)
    for k in range(1, K + 1):
        st.p_item[k] = st.p_item[k] + inv_subjects * pos_count[k]
        for l in range(1, K + 1):
            st.err_within[k][l] = st.err_within[k][l] + inv_subjects * cw[k][l]
            st.err_between[k][l] = st.err_between[k][l] + inv_pairs * cb[k][l]
    scores = set(score[1:n + 1])
    st.scores_seen |= scores
    if n > 1:
        # Subjects of one score vary by 0 exactly, whatever the rounding.
        v = 0.0 if len(scores) == 1 else (Q - n * m_i * m_i) / (n - 1)
        st.raw_var.append(v)
        st.mean_raw_var = st.mean_raw_var + v
        st.sum_pq = (st.sum_pq + m_i * (1 - m_i)) + v / n
    else:
        st.raw_var.append(-9.999)
    st.mean_raw_score = st.mean_raw_score + m_i
    st.var_raw_score = st.var_raw_score + m_i * m_i
    st.nu_harmonic = st.nu_harmonic + inv_subjects


def pool(st: State) -> None:
    N = st.n_objects
    N2 = st.n_multi
    K = st.n_items
    for k in range(1, K + 1):
        st.p_item[k] = st.p_item[k] / N
        for l in range(1, K + 1):
            st.err_within[k][l] = st.err_within[k][l] / N
            st.err_between[k][l] = st.err_between[k][l] / N2
    st.c_param = safe_divide(st.mean_raw_var, st.sum_pq)
    st.mean_raw_var = st.mean_raw_var / N2
    st.mean_raw_score = st.mean_raw_score / N
    # Every subject of one score: the object means are equal exactly.
    st.var_raw_score = 0.0 if len(st.scores_seen) == 1 else (
        (st.var_raw_score - N * st.mean_raw_score * st.mean_raw_score) / (N - 1))
    st.nu_harmonic = N / st.nu_harmonic
    nu = st.nu_harmonic
    st.sigma0_sq = ((nu - 1) / nu) * st.mean_raw_var + st.var_raw_score
    st.rho = safe_divide(st.var_raw_score - st.mean_raw_var / nu, st.sigma0_sq)


# ------------------------------------------------------------- ordering

def sort_keys(keys, index, lo: int, hi: int) -> None:
    """Partition-exchange sort of keys[lo..hi] with a middle pivot."""
    for s in range(lo, hi + 1):
        index[s] = s

    def quick(l: int, r: int) -> None:
        i, j = l, r
        x = keys[(l + r) // 2]
        while True:
            while keys[i] < x:
                i += 1
            while x < keys[j]:
                j -= 1
            if i <= j:
                keys[i], keys[j] = keys[j], keys[i]
                index[i], index[j] = index[j], index[i]
                i += 1
                j -= 1
            if not i <= j:
                break
        if l < j:
            quick(l, j)
        if i < r:
            quick(i, r)

    quick(lo, hi)


def popularity_order(p) -> list:
    """Scale order (1-based input numbers) for probabilities p[0..n-1]."""
    n = len(p)
    keys = [0.0] + list(p) + [0.0] * (KMAX - n)
    index = [0] * (KMAX + 1)
    sort_keys(keys, index, 1, n)
    return index[1:n + 1]


@dataclass
class Coefficients:
    w_pair: list
    b_pair: list
    w_item: list
    b_item: list
    ratio: list
    w_scale: float
    b_scale: float


def coefficient(F: float, E: float, rounding: float) -> float:
    """H = 1 - F / E; 1 where no errors are expected (E at or below 1e-20); 0
    where F and E agree within their relative rounding error, as a
    coefficient that is 0 in exact arithmetic."""
    if E > 1e-20 and abs(E - F) <= rounding * E:
        return 0.0
    return 1 - safe_divide(F, E)


def rounding_of(objects: int, n: int, m: int = 1) -> float:
    """The relative rounding error within which the pooled F and E of a run of
    `objects` objects and n items of m steps count as equal: a few units of
    the last place per term of their sums."""
    return 4 * (objects + (m + 1) ** 2 * n * n + 8) * sys.float_info.epsilon


def coefficients(n: int, p, err_w, err_b, rank, objects: int = 1) -> Coefficients:
    """All tables are 1-based (index 0 unused)."""
    rounding = rounding_of(objects, n)

    def e(a, b):
        return p[a] * (1 - p[b])

    def pairs(M):
        H = [[0.0] * (n + 1) for _ in range(n + 1)]
        for k in range(1, n + 1):
            for l in range(1, n + 1):
                H[k][l] = coefficient(M[k][l], e(k, l), rounding)
        return H

    def item(M, k):
        F = 0.0
        E = 0.0
        for l in range(1, n + 1):
            if rank[k] < rank[l]:
                F = F + M[k][l]
                E = E + e(k, l)
            elif rank[l] < rank[k]:
                F = F + M[l][k]
                E = E + e(l, k)
        return coefficient(F, E, rounding)

    def scale(M):
        F = 0.0
        E = 0.0
        for k in range(1, n + 1):
            for l in range(1, n + 1):
                if rank[k] < rank[l]:
                    F = F + M[k][l]
                    E = E + e(k, l)
        return coefficient(F, E, rounding)

    w_pair = pairs(err_w)
    w_item = [0.0] + [item(err_w, k) for k in range(1, n + 1)]
    w_scale = scale(err_w)
    b_pair = pairs(err_b)
    b_item = [0.0] * (n + 1)
    ratio = [0.0] * (n + 1)
    for k in range(1, n + 1):
        b_item[k] = item(err_b, k)
        ratio[k] = safe_divide(b_item[k], w_item[k])
    b_scale = scale(err_b)
    return Coefficients(w_pair, b_pair, w_item, b_item, ratio, w_scale, b_scale)


# ------------------------------------------------------- reliability, scores

RELIABILITY_NS = (2, 4, 6, 8, 10, 15, 20, 25, 30)


def reliability_cells(rho: float) -> list:
    cells = []
    for n in RELIABILITY_NS:
        # A divisor this near 0 is 0 in exact arithmetic on these small data
        # sets, missed only by the rounding of rho.
        den = (n - 1) * rho + 1
        cells.append("     ---" if abs(den) <= 1e-12 else fc(n * rho / den, 8, 4))
    return cells


def score_values(c: float, n: int, X: float, tau2: float, mu: float):
    """(se, lambda, eb, ebse) of one object."""
    f = safe_divide(c, 1 - c / n)
    se = larger(safe_sqrt(f * X * (1 - X) / n), 2 * c / n)
    lam = safe_divide(tau2, tau2 + se * se)
    eb = lam * X + (1 - lam) * mu
    ebse = safe_sqrt(lam) * se
    return se, lam, eb, ebse


# ------------------------------------------------------------------ run

HEADER_CREDITS = [
    "   the guide that comes with this program (README): two-level ",
    "   scalability coefficients of a cumulative (Mokken) scale for ",
    "   subjects nested in objects, their between-to-within ratios, ",
    "   the within-object correlation rho with a reliability table, ",
    "   and empirical Bayes estimates of the object scores. ",
]

CAVEATS = [
    "(upper right half matrix in scale order should be large;",
    " lower left half matrix is meaningless for this scale order,",
    " potentially meaningful only when you consider a different order.)",
]


def header_lines(report_name: str) -> list:
    stars = "                   ****************** "
    return [
        stars,
        "                         NESCAL         ",
        stars,
        "",
        "             two-level Mokken scale analysis ",
        "",
        "The technique implemented in this program is described in ",
        *HEADER_CREDITS,
        "(Program: revised version 22 December 2026)",
        "",
        "",
        "Name of this output file is " + report_name + ".",
        "This analysis was carried out on ",
        DATE_PREFIX + "<clock>",
        HOUR_PREFIX + "<clock>",
        "",
        "",
    ]


def valid_positions(ranks, n: int) -> bool:
    for i, r in enumerate(ranks):
        if r < 1 or r > n or r in ranks[:i]:
            return False
    return True


def run_reference(data: bytes | None, dlg: Dialogue, results: dict | None = None,
                  limits: bool = True) -> tuple[int, str]:
    """Exit status and report text; data None means a missing data file.

    With a dict as `results`, a run that ends normally leaves there its
    state ("st") and coefficients ("co"). With limits False, the run has no
    limit on objects and subjects, as a command-line run."""
    out: list[str] = []
    try:
        _run(data, dlg, out, results, limits)
        status = 0
    except OrderlyStop:
        status = 0
    except InputError:
        status = 1
    return status, "".join(line + "\n" for line in out)


def _run(data, dlg: Dialogue, out: list, results=None, limits=True) -> None:
    st = State()
    w = out.append
    report_name = dlg.report_name or DEFAULT_REPORT
    out.extend(header_lines(report_name))

    # Data file and item selection.
    data_name = dlg.data_name or DEFAULT_DATA
    if data is None:
        raise InputError("data file cannot be opened")
    w("Data file " + data_name + ".")
    w("")
    use_item = [False] * (KMAX + 1)
    count_given = False
    n_given = 0
    if dlg.use_all:
        use_item = [True] * (KMAX + 1)
    else:
        n_given = dlg.n_items_given
        count_given = True
        if n_given > KMAX:
            raise OrderlyStop("too many items")
        w("A selection of items in the input file is used.")
        w("  item    use   new number  ")
        st.n_items = 0
        for p in range(1, n_given + 1):
            use = dlg.use_flags[p - 1]
            use_item[p] = use
            if use:
                st.n_items += 1
                w(fi(p, 5) + "      Y  " + fi(st.n_items, 6))
            else:
                w(fi(p, 5) + "      N ")
        if st.n_items < 2:
            raise OrderlyStop("fewer than 2 items")
    w("")

    # Cut-off points.
    if dlg.same_cutoff:
        c = dlg.cutoff
        st.cut_off = [c] * (KMAX + 1)
        w("Dichotomization point: ")
        w("Values <= " + fi(c) + ' are scored as "no",' + " values > "
          + fi(c) + ' as "yes".')
    else:
        if not count_given:
            n_given = dlg.cutoff_count
            count_given = True
            st.n_items = n_given
            if n_given > KMAX:
                raise OrderlyStop("too many items")
        w("Dichotomization points: ")
        for k in range(1, st.n_items + 1):
            c = dlg.cutoffs[k - 1]
            st.cut_off[k] = c
            w("For item " + fi(k) + ", values <= " + fi(c)
              + ' are scored as "no",' + " values > " + fi(c) + ' as "yes".')

    # Scale order option.
    option = dlg.option
    w("")
    w("Option used for scale order : ")
    w({1: "  1: The order of the items in the data file.",
       2: "  2: The empirical popularity order in these data. ",
       3: "  3: An order indicated by input to be given from the keyboard."}
      [option])
    if option == 3:
        if not count_given:
            n_given = dlg.option_count
            if n_given > KMAX:
                raise OrderlyStop("too many items")
            count_given = True
            st.n_items = n_given
        ranks = None
        for attempt in dlg.positions:
            attempt = list(attempt[:max(st.n_items, 0)])
            if valid_positions(attempt, st.n_items):
                ranks = attempt
                break
        if ranks is None:
            raise ValueError("dialogue holds no valid scale order")
        w("Scale order for items is ")
        w("".join(fi(r, number_width(st.n_items, 3)) for r in ranks))
        w("")
        for k in range(1, st.n_items + 1):
            st.scale_rank[k] = ranks[k - 1]
            st.scale_order[ranks[k - 1]] = k

    # Data reading.
    rd = DataReader(data)
    cur_id = rd.read_int(required=True)
    responses = [[0] * (KMAX + 1) for _ in range(JMAX + 2)]
    imax, jmax = (IMAX, JMAX) if limits else (float("inf"), float("inf"))
    p = 0
    k = 0
    while not rd.at_line_end_skipping_blanks():
        p += 1
        if p > KMAX:
            raise OrderlyStop("too many items")
        v = rd._entry()
        if use_item[p]:
            k += 1
            responses[1][k] = v
    if p == 0:
        raise InputError("first line holds no response")
    n_in_file = p
    w("Number of items in datafile is " + fi(n_in_file) + ".")
    if count_given and n_in_file != n_given:
        raise OrderlyStop("not compatible")
    if dlg.use_all:
        st.n_items = n_in_file
    w("Scale consists of " + fi(st.n_items) + " items.")
    inv_items = 1.0 / st.n_items
    j = 1
    st.n_subjects_total = 1
    i = 0
    rd.skip_line()
    next_id = rd.read_int()
    while True:
        i += 1
        if i > imax:
            raise OrderlyStop("too many objects")
        st.object_id.append(cur_id)
        while not rd.eof() and next_id == cur_id:
            j += 1
            st.n_subjects_total += 1
            if j > jmax:
                raise OrderlyStop("too many subjects")
            if j >= len(responses):
                responses.append([0] * (KMAX + 1))
            k = 0
            for p in range(1, n_in_file + 1):
                v = rd.read_int()
                if use_item[p]:
                    k += 1
                    responses[j][k] = v
            rd.skip_line()
            if not rd.eof():
                next_id = rd.read_int()
        st.n_subjects.append(j)
        if j > 1:
            st.n_multi += 1
        accumulate_object(st, j, responses, inv_items)
        j = 0
        cur_id = next_id
        if rd.eof():
            break
    st.n_objects = i
    if st.n_objects < 2:
        raise OrderlyStop("fewer than two objects")
    if st.n_multi < 1:
        raise OrderlyStop("no object with more than one subject")
    pool(st)

    # Scale order in force and the popularity table.
    n = st.n_items
    if option == 1:
        for s in range(1, n + 1):
            st.scale_order[s] = s
    elif option == 2:
        keys = list(st.p_item)
        sort_keys(keys, st.scale_order, 1, n)
    for s in range(1, n + 1):
        st.scale_rank[st.scale_order[s]] = s
    order, rank, pi = st.scale_order, st.scale_rank, st.p_item
    w("Order of items according to empirical popularity is as follows.")
    w("Input rank number " + "".join(fi(k, 6) for k in range(1, n + 1)))
    w("Scale order       " + "".join(fi(rank[k], 6) for k in range(1, n + 1)))
    w("Popularity        " + "".join(ff(pi[k], 6, 3) for k in range(1, n + 1)))
    w("")

    co = coefficients(n, pi, st.err_within, st.err_between, rank, st.n_objects)
    _report_scale(st, co, option, w)
    if dlg.scores:
        _report_scores(st, w)
    if results is not None:
        results["st"] = st
        results["co"] = co


def _report_scale(st: State, co: Coefficients, option: int, w) -> None:
    n = st.n_items
    order, rank = st.scale_order, st.scale_rank
    reordered = option >= 2

    def header_row():
        w("  " + "".join(fi(k, 7) for k in range(1, n + 1)))

    def input_row(v):
        w("    " + "".join(fc(v[k], 7, 3) for k in range(1, n + 1)))

    def scale_row(v):
        w("    " + "".join(fc(v[order[s]], 7, 3) for s in range(1, n + 1)))

    def item_block(v):
        w("Items")
        header_row()
        scale_row(v)

    def pair_matrix(M):
        w("Item pairs ")
        header_row()
        for r in range(1, n + 1):
            cells = ["   --- " if s == r else fc(M[order[r]][order[s]], 7, 3)
                     for s in range(1, n + 1)]
            w(fi(r, label_width(n, 2)) + "  " + "".join(cells))

    w("Number of items is " + fi(n) + ".")
    w("Scale order is as follows ")
    width = number_width(n, 3)
    w("Item (order in input file) " + "".join(fi(k, width) for k in range(1, n + 1)))
    w("Scale order                " + "".join(fi(rank[k], width) for k in range(1, n + 1)))
    if option == 1:
        w("Scale order is the input order of items.")
    elif option == 2:
        w("Scale order is the empirical popularity order of items")
        w(" (1 = hardest item, " + fi(n) + " = easiest item).")
    elif option == 3:
        w("Scale order is the order provided by the user.")
    w("")
    w("Total number of objects is " + fi(st.n_objects) + ".")
    w("Total number of objects with more than one subject is "
      + fi(st.n_multi) + ".")
    w("Total number of subjects is " + fi(st.n_subjects_total) + ".")
    w("")
    w("Estimated item probabilities (averaged relative frequencies) :")
    if reordered:
        w(" in input order  : ")
        w("".join(ff(st.p_item[k], 7, 3) for k in range(1, n + 1)))
        w(" in scale order : ")
    w("".join(ff(st.p_item[order[s]], 7, 3) for s in range(1, n + 1)))

    w("")
    w("")
    w("Estimated within-subject scalability coefficients :")
    w("-" * 48 + "  ")
    w("")
    for line in CAVEATS:
        w(line)
    w("")
    if reordered:
        w(" items in input order : ")
        w("")
        w("")
        w("Items")
        header_row()
        input_row(co.w_item)
        w("")
        w(" items in scale order : ")
        w("")
    pair_matrix(co.w_pair)
    w("")
    item_block(co.w_item)
    w("")
    w("Scalability coefficient for the whole scale in this order "
      + fc(co.w_scale, 7, 3))
    w("")
    w("")

    w("Estimated between-subject scalability coefficients :")
    w("-" * 49 + "  ")
    w("")
    for line in CAVEATS:
        w(line)
    w("")
    if reordered:
        w(" items in input order : ")
        w("")
        w("")
        w("Items")
        header_row()
        input_row(co.b_item)
        w("")
        w(" items in scale order : ")
    w("")
    pair_matrix(co.b_pair)
    w("")
    item_block(co.b_item)
    w("")
    w("")
    w("Scalability coefficient for the whole scale in this order "
      + fc(co.b_scale, 7, 3))

    w("")
    w("")
    w("Between - to - within ratios of scalability coefficients :")
    w("-" * 56 + "  ")
    w("")
    w("Items")
    header_row()
    w(" in input order : ")
    input_row(co.ratio)
    w("")
    w(" in scale order : ")
    scale_row(co.ratio)
    w("")
    w("Whole scale in this order "
      + ff(safe_divide(co.b_scale, co.w_scale), 7, 3))
    w("")
    w("")

    w("Some other statistics for this scale ")
    w("-" * 36 + " ")
    w("")
    w("Mean raw object score                        = "
      + ff(st.mean_raw_score, 8, 3))
    w("Harmonic mean of number of level-1 units nu  = "
      + ff(st.nu_harmonic, 8, 3))
    w("Estimated raw score variance sigma0-squared  = "
      + ff(st.sigma0_sq, 8, 3))
    w("Estimated w-object b-subject correlation rho = " + ff(st.rho, 8, 3))
    w("Estimated conditional variance parameter c   = "
      + ff(st.c_param, 8, 3))
    w("")
    w("")
    w("Reliability coefficient alpha for various values of n[i] :")
    w("".join(fi(m, 8) for m in RELIABILITY_NS))
    w("".join(reliability_cells(st.rho)))
    w("")
    w("")


def _report_scores(st: State, w) -> None:
    w("Estimated scores: raw (= sum score) and empirical Bayes ")
    w("-" * 55 + " ")
    w("")
    w("ident.  # of   raw     raw    stand.  lambda  e.B. est.  e.B. ")
    w("number  obj.  score    var.   error             score    s.e. ")
    tau2 = st.sigma0_sq * st.rho
    for i in range(st.n_objects):
        n = st.n_subjects[i]
        X = st.raw_score[i]
        se, lam, eb, ebse = score_values(st.c_param, n, X, tau2,
                                         st.mean_raw_score)
        w(fi(st.object_id[i], 6) + fic(n, 5) + fc(X, 9, 4)
          + fc(st.raw_var[i], 8, 4) + fc(se, 8, 4) + fc(lam, 8, 4)
          + fc(eb, 9, 4) + fc(ebse, 9, 4))
    w("")
