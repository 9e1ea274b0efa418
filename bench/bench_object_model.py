"""Range and cell statements at scale: a macro filling 1,000,000 cells with a
loop, with numbers and with texts, one reading them back with Range(...).Value,
a range write of the same size, an append loop using End(xlUp), and Sort of
100,000 rows. Plain Python doing the same work is measured beside them for
scale.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from common import report  # noqa: E402

import quorvel  # noqa: E402

N = 1000  # rows and columns: N * N cells

FILL = f"Sub t()\n For r = 1 To {N}\n  For c = 1 To {N}\n   Cells(r, c).Value = r + c\n  Next c\n Next r\nEnd Sub\n"
FILL_TEXT = (f'Sub t()\n For r = 1 To {N}\n  For c = 1 To {N}\n   Cells(r, c).Value = "north"\n  Next c\n Next r\n'
             'End Sub\n')
READ = 'Sub t()\n x = Range("A1:ALL1000").Value\n n = UBound(x) + 1\nEnd Sub\n'
WRITE = 'Sub t()\n Range("A1:ALL1000").Value = 7\nEnd Sub\n'
APPEND = ("Sub t()\n For i = 1 To {rows}\n  r = Cells(Rows.Count, 1).End(xlUp).Row + 1\n"
          "  Cells(r, 1).Value = i\n Next i\nEnd Sub\n")
SORT_ROWS = 100_000
SORT_FILL = (f"Sub fill()\n For r = 1 To {SORT_ROWS}\n  Cells(r, 1).Value = (r * 7919) Mod 100003\n"
             "  Cells(r, 2).Value = r\n Next r\nEnd Sub\n"
             f'Sub s()\n Range("A1:B{SORT_ROWS}").Sort Key1:=Range("A1")\nEnd Sub\n')


def fill():
    vm = quorvel.Vm()
    vm.run(FILL, "t")
    return vm


def python_fill():
    d = {}
    for r in range(1, N + 1):
        for c in range(1, N + 1):
            d[(r, c)] = r + c
    return d


def python_read(d):
    return [d.get((r, c)) for r in range(1, N + 1) for c in range(1, N + 1)]


def main():
    vm = fill()
    assert len(vm.cells()) == N * N
    vm.run(READ, "t")
    assert vm.variables()["n"] == N * N

    t_fill = report(f"macro: Cells(r, c).Value = r + c, {N * N:,} cells", fill, repeat=3)
    report(f"macro: Cells(r, c).Value = \"north\", {N * N:,} cells", lambda: quorvel.Vm().run(FILL_TEXT, "t"), repeat=3)
    t_py_fill = report(f"python: dict fill of {N * N:,} cells", python_fill, repeat=3)
    t_read = report(f"macro: Range(\"A1:ALL1000\").Value ({N * N:,} cells)", lambda: vm.run(READ, "t"), repeat=5)
    d = python_fill()
    t_py_read = report(f"python: list of {N * N:,} dict reads", lambda: python_read(d), repeat=5)
    report(f"macro: Range(\"A1:ALL1000\").Value = 7 ({N * N:,} cells)", lambda: vm.run(WRITE, "t"), repeat=3)
    print(f"fill macro / python: {t_fill / t_py_fill:.2f}x   read macro / python: {t_read / t_py_read:.2f}x")

    for rows in (25_000, 100_000):
        def append():
            v = quorvel.Vm()
            v.run(APPEND.format(rows=rows), "t")
        report(f"macro: append {rows:,} rows with End(xlUp)", append, repeat=3)

    sorter = quorvel.Vm()

    def sort():
        sorter.run(SORT_FILL, "fill")
        sorter.run(SORT_FILL, "s")
    report(f"macro: fill and Sort {SORT_ROWS:,} rows", sort, repeat=3)
    report(f"macro: fill {SORT_ROWS:,} rows (no sort)", lambda: sorter.run(SORT_FILL, "fill"), repeat=3)


if __name__ == "__main__":
    main()
