#!/usr/bin/env python3
"""Writes the whole-run cases of tests/cases: a data file, the scripted answers
and the report that the reference computation expects for them.

Run from anywhere: python3 tests/reference/make_cases.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nescal_ref as ref  # noqa: E402

CASES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cases")

# Four teachers rated by their pupils on four items, responses 1..5.
CLASS_DATA = (
    "11 2 3 4 5\n11 1 3 3 4\n11 2 2 4 5\n11 1 1 2 3\n11 3 4 5 5\n"
    "12 1 2 2 3\n12 1 1 2 2\n12 2 2 3 4\n"
    "13 3 4 4 5\n13 2 4 5 5\n13 3 3 4 4\n13 2 3 5 5\n"
    "14 1 1 1 2\n"
    "15 2 1 3 4\n15 1 2 2 5\n"
)

# Items 1 and 3 share their responses: equal probabilities, so the sort decides.
TIED_DATA = (
    "1 1 0 1 1\r\n1 0 0 0 1\r\n1 1 1 1 0\r\n"
    "2 0 0 0 1\r\n2 1 0 1 1\r\n"
    "3 1 1 1 1\r\n"
    "4 0 1 0 0\r\n4 0 0 0 1\r\n4 1 0 1 1\r\n4 0 0 0 0\r\n"
)

# Objects that repeat one pattern: the within-object variance is zero and rho
# is -1, so the reliability row has a cell without a value.
REPLICATED_DATA = "1 1 1\n1 0 0\n2 1 1\n2 0 0\n3 1 1\n3 0 0\n"


def answers(d: ref.Dialogue) -> str:
    """The scripted console input for a dialogue, one answer per line."""
    yn = lambda b: "y" if b else "n"  # noqa: E731
    out = [d.report_name, d.data_name, yn(d.use_all)]
    if not d.use_all:
        out.append(str(d.n_items_given))
        out += [yn(f) for f in d.use_flags]
    out.append(yn(d.same_cutoff))
    if d.same_cutoff:
        out.append(str(d.cutoff))
    else:
        if d.use_all:
            out.append(str(d.cutoff_count))
        out += [str(c) for c in d.cutoffs]
    out.append(str(d.option))
    if d.option == 3:
        if d.use_all and d.same_cutoff:
            out.append(str(d.option_count))
        out += [" ".join(str(p) for p in attempt) for attempt in d.positions]
    out.append(yn(d.scores))
    out.append("")  # the final key
    return "\n".join(out) + "\n"


CASES = {
    "input_order_all_items_scores": (CLASS_DATA, ref.Dialogue(cutoff=2, option=1, scores=True)),
    "popularity_order_subset": (
        CLASS_DATA,
        ref.Dialogue(use_all=False, n_items_given=4, use_flags=[True, False, True, True],
                     cutoff=2, option=2, scores=False)),
    "typed_order_item_cutoffs_scores": (
        CLASS_DATA,
        ref.Dialogue(same_cutoff=False, cutoff_count=4, cutoffs=[1, 2, 3, 4], option=3,
                     positions=[[2, 2, 1, 3], [4, 1, 3, 2]], scores=True)),
    "popularity_order_ties_single_subjects": (TIED_DATA, ref.Dialogue(cutoff=0, option=2, scores=True)),
    "input_order_subset_typed_names": (
        CLASS_DATA,
        ref.Dialogue(report_name="result.txt", data_name="class.dat", use_all=False,
                     n_items_given=4, use_flags=[False, True, True, True], cutoff=3, option=1)),
    "replicated_objects_negative_rho": (REPLICATED_DATA, ref.Dialogue(cutoff=0, option=2, scores=True)),
}


def main() -> None:
    for name, (data, dialogue) in CASES.items():
        folder = os.path.join(CASES_DIR, name)
        os.makedirs(folder, exist_ok=True)
        data_name = dialogue.data_name or "NESCAL.IN"
        status, report = ref.run_reference(data.encode(), dialogue)
        assert status == 0, name
        files = {data_name: data, "answers.txt": answers(dialogue), "expected.txt": report}
        for file_name, text in files.items():
            with open(os.path.join(folder, file_name), "w", newline="") as f:
                f.write(text)
        print("wrote", folder)


if __name__ == "__main__":
    main()
