"""Workbook files: load and save 100,000 and 1,000,000-cell .xlsx workbooks.

Load is measured beside python-calamine (reading every value, when installed),
openpyxl in read-only mode and the floor of inflating the sheet part to nowhere;
save beside XlsxWriter writing the same values. Memory per stored cell is the
growth of the resident set of a fresh process that holds the loaded workbook.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import report  # noqa: E402

import quorvel  # noqa: E402

COLS = 10


def value(i):
    kind = i % 3
    if kind == 0:
        return i
    if kind == 1:
        return i * 0.25 + 0.1
    return f"text {i % 1000}"


def make_fixture(path, cells):
    import xlsxwriter

    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    for i in range(cells):
        ws.write(i // COLS, i % COLS, value(i))
    wb.close()


def xlsxwriter_save(path, rows):
    import xlsxwriter

    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("data")
    for r, row in enumerate(rows):
        ws.write_row(r, 0, row)
    wb.close()


def inflate_floor(path):
    with zipfile.ZipFile(path) as z, z.open("xl/worksheets/sheet1.xml") as f:
        while f.read(1 << 20):
            pass


def openpyxl_read_only(path):
    import openpyxl

    wb = openpyxl.load_workbook(path, read_only=True)
    n = 0
    for row in wb["Data"].iter_rows(values_only=True):
        n += sum(v is not None for v in row)
    wb.close()
    return n


def calamine_read(path):
    import python_calamine

    wb = python_calamine.CalamineWorkbook.from_path(path)
    rows = wb.get_sheet_by_name("Data").to_python()
    return sum(len(r) for r in rows)


MEMORY_PROBE = """
import sys, quorvel
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096
before = rss()
vm = quorvel.load_workbook(sys.argv[1])
print(rss() - before)
"""


def bytes_per_cell(path, cells):
    env = dict(os.environ)
    out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, path], capture_output=True, text=True, env=env, check=True)
    return int(out.stdout) / cells


def main():
    try:
        import python_calamine  # noqa: F401

        have_calamine = True
    except ImportError:
        have_calamine = False
        print("python-calamine not installed: skipped")
    with tempfile.TemporaryDirectory() as tmp:
        for cells in (100_000, 1_000_000):
            path = os.path.join(tmp, f"book_{cells}.xlsx")
            make_fixture(path, cells)
            slow = 1 if cells >= 1_000_000 else 3
            tag = f"{cells:>9,} cells"
            t_load = report(f"{tag} quorvel.load_workbook", lambda: quorvel.load_workbook(path))
            t_floor = report(f"{tag} inflate sheet part (floor)", lambda: inflate_floor(path))
            t_calamine = report(f"{tag} python-calamine", lambda: calamine_read(path), slow) if have_calamine else None
            t_openpyxl = report(f"{tag} openpyxl read-only", lambda: openpyxl_read_only(path), slow)

            vm = quorvel.load_workbook(path)
            out = os.path.join(tmp, "out.xlsx")
            t_save = report(f"{tag} Vm.save_workbook", lambda: vm.save_workbook(out))
            cells_map = vm.get_sheet("data")
            rows = [[None] * COLS for _ in range(cells // COLS)]
            for (r, c), v in cells_map.items():
                rows[r - 1][c - 1] = v
            t_xw = report(f"{tag} XlsxWriter save", lambda: xlsxwriter_save(out + "2.xlsx", rows), slow)
            per_cell = bytes_per_cell(path, cells)

            print(f"{tag} load: {t_load / t_floor:.2f}x the inflate floor, ", end="")
            if t_calamine:
                print(f"{t_calamine / t_load:.2f}x faster than python-calamine, ", end="")
            print(f"{t_openpyxl / t_load:.1f}x faster than openpyxl read-only")
            print(f"{tag} save: {t_xw / t_save:.1f}x faster than XlsxWriter; memory {per_cell:.0f} bytes per stored cell")
            print(flush=True)


if __name__ == "__main__":
    main()
