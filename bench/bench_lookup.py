"""Lookup functions: many lookups of one large table in one recalculation,
and ordered matching over a million sorted cells.

    PYTHONPATH=build/dev python3 bench/bench_lookup.py
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from common import timeit  # noqa: E402

from quorvel import Vm  # noqa: E402

TABLE_ROWS = 100_000
LOOKUPS = 10_000
SORTED_CELLS = 1_000_000
ORDERED_CALLS = 10_000


def per_call(name, fn, calls, repeat=3):
    best, median = timeit(fn, repeat)
    print(f"{name:60s} median {median * 1000:10.2f} ms   "
          f"{median / calls * 1e6:10.2f} us per call", flush=True)


def formulas_then_data(formula, rows, fill):
    """Formulas go in first, against empty data, so setting them is cheap;
    the data goes in after and the timed recalculation does the work."""
    vm = Vm()
    vm.set_cell_formula_batch({(r, 4): formula(r) for r in range(1, rows + 1)})
    fill(vm)
    return vm


def rewrite_and_recalculate(vm, first):
    vm.set_cell(1, 1, first)
    vm.recalculate()


def main():
    def table(vm):
        for r in range(1, TABLE_ROWS + 1):
            vm.set_cell(r, 1, r * 3)
            vm.set_cell(r, 2, f"v{r}")

    # Keys spread over the whole table; every one is found.
    step = TABLE_ROWS // LOOKUPS
    vm = formulas_then_data(lambda r: f"=VLOOKUP({r * step * 3},A1:B{TABLE_ROWS},2,FALSE)", LOOKUPS, table)
    # Each round writes the table's first cell again (the same value), so every
    # lookup depends on what changed.
    per_call(f"recalculate {LOOKUPS:,} exact VLOOKUP, {TABLE_ROWS:,}-row table",
             lambda: rewrite_and_recalculate(vm, 3), LOOKUPS)
    assert vm.get_cell(LOOKUPS, 4) == f"v{LOOKUPS * step}"
    # What each of them would cost as a walk of the column (the middle key).
    per_call(f"one exact VLOOKUP, {TABLE_ROWS:,}-row table, no recalculation",
             lambda: vm.set_cell_formula(1, 5, f"=VLOOKUP({TABLE_ROWS // 2 * 3},A1:B{TABLE_ROWS},2,FALSE)"), 1)

    def sorted_column(vm):
        for r in range(1, SORTED_CELLS + 1):
            vm.set_cell(r, 1, r * 2)

    span = SORTED_CELLS * 2 // ORDERED_CALLS
    for name, formula, expect in [
        ("MATCH type 1", lambda r: f"=MATCH({r * span + 1},A1:A{SORTED_CELLS})", lambda r: (r * span) // 2),
        ("XMATCH mode -1", lambda r: f"=XMATCH({r * span + 1},A1:A{SORTED_CELLS},-1)", lambda r: (r * span) // 2),
        ("XLOOKUP mode 1",
         lambda r: f"=XLOOKUP({r * span - 1},A1:A{SORTED_CELLS},A1:A{SORTED_CELLS},0,1)", lambda r: r * span),
    ]:
        vm = formulas_then_data(formula, ORDERED_CALLS, sorted_column)
        per_call(f"recalculate {ORDERED_CALLS:,} {name}, {SORTED_CELLS:,} sorted cells",
                 lambda: rewrite_and_recalculate(vm, 2), ORDERED_CALLS)
        assert vm.get_cell(ORDERED_CALLS, 4) == expect(ORDERED_CALLS)

    # One formula on its own, outside a recalculation: a walk of the cells.
    vm = Vm()
    sorted_column(vm)
    per_call(f"one MATCH type 1 over {SORTED_CELLS:,} cells, no recalculation",
             lambda: vm.set_cell_formula(1, 4, f"=MATCH(777777,A1:A{SORTED_CELLS})"), 1)
    per_call("one approximate VLOOKUP over 1,000,000 rows, no recalculation",
             lambda: vm.set_cell_formula(1, 4, f"=VLOOKUP(777777,A1:A{SORTED_CELLS},1)"), 1)


if __name__ == "__main__":
    main()
