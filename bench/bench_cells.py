"""Setting and reading back 1,000,000 cells from Python, against a plain dict.

Also: a macro that appends rows with End(xlUp), at two sizes, to show the
End index keeps the append loop linear.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from common import report  # noqa: E402

import quorvel  # noqa: E402

N_ROWS = 1000
N_COLS = 1000


def set_cells():
    vm = quorvel.Vm()
    set_cell = vm.set_cell
    for r in range(1, N_ROWS + 1):
        for c in range(1, N_COLS + 1):
            set_cell(r, c, r + c)
    return vm


def plain_dict():
    d = {}
    for r in range(1, N_ROWS + 1):
        for c in range(1, N_COLS + 1):
            d[(r, c)] = r + c
    return d


def main():
    vm = set_cells()
    cells = vm.cells()
    assert len(cells) == N_ROWS * N_COLS and cells == plain_dict()
    n = N_ROWS * N_COLS
    t_set = report(f"Vm.set_cell x {n:,}", set_cells, repeat=5)
    t_read = report(f"Vm.cells() of {n:,} cells", vm.cells, repeat=5)
    t_dict = report(f"plain dict of {n:,} (row, col) -> int", plain_dict, repeat=5)
    print(f"set_cell / plain dict: {t_set / t_dict:.2f}x   cells() / plain dict: {t_read / t_dict:.2f}x")

    for rows in (10_000, 40_000):
        source = ("Sub t()\n For i = 1 To %d\n  r = Cells(2000000, 1).End(xlUp).Row + 1\n"
                  "  Cells(r, 1).Value = i\n Next i\nEnd Sub\n" % rows)

        def append():
            v = quorvel.Vm()
            v.run(source, "t")

        try:
            report(f"macro appending {rows:,} rows with End(xlUp)", append, repeat=3)
        except RuntimeError as e:
            print(f"macro appending rows: not run ({e})")
            break


if __name__ == "__main__":
    main()
