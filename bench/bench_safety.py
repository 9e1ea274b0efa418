"""Growth of two loops that used to be quadratic: a VBA text built with
`t = t & c`, and SEARCH with a leading star over a long text. Each is timed at
100k and at 1M; a linear cost grows about tenfold.

    PYTHONPATH=build/dev python3 bench/bench_safety.py
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from common import report  # noqa: E402

from quorvel import Vm  # noqa: E402

SIZES = (100_000, 1_000_000)


def concat_loop(n):
    code = f'Sub t()\nt = ""\nFor i = 1 To {n}\n t = t & "c"\nNext\nRange("A1").Value = Len(t)\nEnd Sub\n'

    def go():
        vm = Vm()
        vm.run(code, "t")
        assert vm.get_cell(1, 1) == n

    return go


def python_concat_loop(n):
    def go():
        t = ""
        for _ in range(n):
            t = t + "c"
        assert len(t) == n

    return go


def search_star(n):
    vm = Vm()
    vm.set_cell(1, 1, "a" * n)

    def go():
        try:
            vm.set_cell_formula(1, 2, '=SEARCH("*a*a*b", A1)')
        except ValueError as e:
            assert str(e) == "SEARCH: value not found"
        else:
            raise AssertionError("SEARCH found a match")

    return go


def growth(name, make):
    times = [report(f"{name}, {n:,}", make(n), repeat=3) for n in SIZES]
    print(f"{name:60s} growth x{times[1] / times[0]:.1f} for x{SIZES[1] // SIZES[0]} the size", flush=True)


def main():
    growth('VBA t = t & "c" loop', concat_loop)
    growth('the same loop in Python, for scale', python_concat_loop)
    growth('SEARCH("*a*a*b") over a text of "a"', search_star)


if __name__ == "__main__":
    main()
