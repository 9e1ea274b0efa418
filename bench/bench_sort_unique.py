"""SORT and UNIQUE over 100,000 and 1,000,000 stored values: a tenfold input
should cost about tenfold (n log n for SORT, linear for UNIQUE). TOCOL, which
only reads and copies the range, is the floor both stand on.

    PYTHONPATH=build/dev python3 bench/bench_sort_unique.py
"""
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from common import report  # noqa: E402

from quorvel import Vm  # noqa: E402

SIZES = [100_000, 1_000_000]


def column(n, seed=19):
    """Mixed values, about half of them repeats: Integers, Floats, the same
    numbers as texts in both cases of a letter, and a few booleans."""
    rng = random.Random(seed)
    vm = Vm()
    set_cell = vm.set_cell
    for r in range(1, n + 1):
        k = rng.randrange(n // 2)
        pick = k % 10
        if pick < 5:
            v = k
        elif pick < 7:
            v = k + 0.5
        elif pick < 9:
            v = f"{'K' if rng.random() < 0.5 else 'k'}{k}"
        else:
            v = bool(k & 16)
        set_cell(r, 1, v)
    return vm


def main():
    for n in SIZES:
        vm = column(n)
        for name, formula in [
            ("TOCOL (read and copy only)", f"=TOCOL(A1:A{n})"),
            ("SORT ascending", f"=SORT(A1:A{n})"),
            ("SORT descending", f"=SORT(A1:A{n},1,-1)"),
            ("UNIQUE", f"=UNIQUE(A1:A{n})"),
        ]:
            report(f"{name}, {n:,} values", lambda f=formula: vm.set_cell_formula(1, 3, f), repeat=5)
        vm.set_cell_formula(1, 3, f"=UNIQUE(A1:A{n})")
        print(f"    UNIQUE kept {len(vm.get_cell(1, 3)):,} of {n:,}", flush=True)


if __name__ == "__main__":
    main()
