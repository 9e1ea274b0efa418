"""Formula cells: setting and recalculating large sheets of formulas.

    PYTHONPATH=build/dev python3 bench/bench_formula_cells.py
"""
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from common import report  # noqa: E402

from quorvel import Vm  # noqa: E402

N = 100_000


def chained():
    """A1 = 1, A{n} = A{n-1}+1 down to row N."""
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula_batch({(n, 1): f"=A{n - 1}+1" for n in range(2, N + 1)})
    return vm


def independent():
    """A1:A100 hold numbers; B1:B{N} each =SUM(A1:A100)."""
    vm = Vm()
    for r in range(1, 101):
        vm.set_cell(r, 1, r)
    vm.set_cell_formula_batch({(n, 2): "=SUM(A1:A100)" for n in range(1, N + 1)})
    return vm


def rounded(amount, rate):
    """A{n} = amount(n), C1 = rate; B1:B{N} each =ROUND(A{n}*C1,2)."""
    vm = Vm()
    for r in range(1, N + 1):
        vm.set_cell(r, 1, amount(r))
    vm.set_cell(1, 3, rate)
    vm.set_cell_formula_batch({(n, 2): f"=ROUND(A{n}*C1,2)" for n in range(1, N + 1)})
    return vm


def write_and_recalculate(vm):
    vm.set_cell(1, 1, 2)
    vm.recalculate()


CHAIN = 5_000

# Manual calculation, so the macro's end does not recalculate, and a row
# operation, which loses the write journal: the next pass is a whole one.
WHOLE_NEXT = """
Sub Main()
  Application.Calculation = xlCalculationManual
  Range("A1000000").Delete
End Sub
"""


def indirect_chain(reverse):
    """A{r} = INDIRECT of the cell before it in the chain, plus 1: forward,
    each reads the cell above it, written earlier; reversed, the cell below,
    written later, so a first pass meets each reached cell before its turn."""
    vm = Vm()
    if reverse:
        vm.set_cell(CHAIN, 1, 1)
        vm.set_cell_formula_batch({(r, 1): f'=INDIRECT("A{r + 1}")+1' for r in range(1, CHAIN)})
        vm.recalculate()
        return vm, (CHAIN, 1), (1, 1)
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula_batch({(r, 1): f'=INDIRECT("A{r - 1}")+1' for r in range(2, CHAIN + 1)})
    vm.recalculate()
    return vm, (1, 1), (CHAIN, 1)


def report_passes(name, vm, source, last, whole, repeat=15):
    """Median of timed recalculations; before each (untimed) the chain's
    source is written, and for a whole pass the journal lost."""
    times = []
    for k in range(repeat):
        vm.set_cell(*source, k)
        if whole:
            vm.run(WHOLE_NEXT, "Main")
        t0 = time.perf_counter()
        vm.recalculate()
        times.append(time.perf_counter() - t0)
        assert vm.get_cell(*last) == k + CHAIN - 1
    median = statistics.median(times)
    print(f"{name:60s} median {median * 1000:10.2f} ms   best {min(times) * 1000:10.2f} ms", flush=True)
    return median


FIRST = 10_000


def report_first_pass(repeat=7):
    """A chain of FIRST written in one batch: its first recalculation, which
    plans the sheet, against a later one through the same formulas."""
    firsts, laters = [], []
    for _ in range(repeat):
        vm = Vm()
        vm.set_cell(1, 1, 1)
        vm.set_cell_formula_batch({(n, 1): f"=A{n - 1}+1" for n in range(2, FIRST + 1)})
        t0 = time.perf_counter()
        vm.recalculate()
        firsts.append(time.perf_counter() - t0)
        vm.set_cell(1, 1, 2)
        t0 = time.perf_counter()
        vm.recalculate()
        laters.append(time.perf_counter() - t0)
        assert vm.get_cell(FIRST, 1) == FIRST + 1
    for name, times in ((f"first recalculate of {FIRST:,} chained formulas after their batch", firsts),
                        (f"later recalculate of the same {FIRST - 1:,} formulas", laters)):
        print(f"{name:60s} median {statistics.median(times) * 1000:10.2f} ms   best {min(times) * 1000:10.2f} ms",
              flush=True)


def main():
    report_first_pass()
    vm = chained()
    assert vm.get_cell(N, 1) == N
    report(f"set {N:,} chained formulas (=A{{n-1}}+1)", chained, repeat=3)
    # Each round writes A1 again, so every formula depends on what changed.
    report(f"recalculate {N:,} chained formulas", lambda: write_and_recalculate(vm), repeat=5)
    assert vm.get_cell(N, 1) == N + 1

    # Written bottom-up, so the cell map's order is the reverse of the
    # reference order and the ordering step has to do all the work.
    def reversed_chain():
        v = Vm()
        v.set_cell_formula_batch({(n, 1): f"=A{n + 1}+1" for n in range(1, N)})
        v.set_cell(N, 1, 1)
        return v
    rv = reversed_chain()
    report(f"recalculate {N:,} chained formulas, reverse order",
           lambda: (rv.set_cell(N, 1, 1), rv.recalculate()), repeat=5)
    assert rv.get_cell(1, 1) == N

    for reverse in (False, True):
        chain, source, last = indirect_chain(reverse)
        way = "reversed" if reverse else "forward"
        report_passes(f"recalculate {CHAIN:,} INDIRECT chain, {way}, followed pass", chain, source, last, False)
        report_passes(f"recalculate {CHAIN:,} INDIRECT chain, {way}, whole pass", chain, source, last, True)

    vm = independent()
    assert vm.get_cell(N, 2) == 5050
    report(f"set {N:,} independent =SUM(A1:A100)", independent, repeat=3)
    report(f"recalculate {N:,} independent =SUM(A1:A100)", lambda: write_and_recalculate(vm), repeat=5)
    assert vm.get_cell(N, 2) == 5051

    # Writing C1 makes every ROUND due. Amounts of every size and fraction
    # seldom meet a half cent; quantities times 1.005 do every other row.
    vm = rounded(lambda r: r * 1234.5678 / 97.0 - 600.0, 1.07)
    report(f"recalculate {N:,} =ROUND(A{{n}}*C1,2), amounts", lambda: (vm.set_cell(1, 3, 1.07), vm.recalculate()),
           repeat=5)
    vm = rounded(lambda r: r, 1.005)
    report(f"recalculate {N:,} =ROUND(A{{n}}*C1,2), quantities x 1.005",
           lambda: (vm.set_cell(1, 3, 1.005), vm.recalculate()), repeat=5)
    assert vm.get_cell(3, 2) == 3.02


if __name__ == "__main__":
    main()
