"""quorvel side by side with the libraries a Python user would pick instead.

    make bench-peers                          # installs the peers, then runs this
    PYTHONPATH=build/dev python3 bench/peers.py [--rounds N] [--quick] [--only WORD]

Every command runs as a whole process (subprocess), quorvel's and the peer's
in interleaved rounds, so neither profits from a warm cache the other paid
for. Each child also reports the time of its own phase (the load, the save,
the recalculation) where the peer allows one to be cut out. Printed: medians
and spreads (min-max) of both, the median of the paired ratios quorvel/peer
(below 1 is faster), and each side's peak memory (the child's maxrss).

Each comparison runs one warm-up round first, unrecorded, and each round
rotates which command goes first. A child builds its inputs and imports its
library outside its timed phase; the wall time is the whole process.

The .xlsx load rows run on two files: this script's own grid and a file of
mixed kinds as producers write them (both described below), each beside
every peer reader; the .ods row runs on the mixed kinds as pandas writes
them. fastexcel's read_excel() opens the file lazily; its
load_sheet() parses every cell of the sheet into its native store and leaves
the Arrow conversion undone, so it is the row beside quorvel's native load,
and its to_arrow() row (load_sheet() plus to_arrow()) stands beside it.

A peer that is not installed is skipped with a note. Formula evaluation and
macros are timed against no other library, by the project's choice: the
build and recalculation rows compare quorvel with its own whole
recalculation of the same model, and the macro rows with the same loop in
plain Python, and say so. For the office-suite rows this also prints the
time per formula and per cell read at growing sizes, which must stay flat.
"""
import argparse
import json
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent

# --- Workloads ----------------------------------------------------------------

COLUMNS = 10
TEXTS = [f"item-{i:03d}" for i in range(200)]  # shared: few distinct texts


def grid_value(rng, col):
    """Column kinds cycle: int, float, bool, text; 5% of cells stay empty."""
    if rng.random() < 0.05:
        return None
    kind = col % 4
    if kind == 0:
        return rng.randrange(-1_000_000, 1_000_000)
    if kind == 1:
        return rng.uniform(-1e6, 1e6)
    if kind == 2:
        return rng.random() < 0.5
    return rng.choice(TEXTS)


def grid_rows(cells):
    rng = random.Random(cells)
    rows = cells // COLUMNS
    return [[grid_value(rng, c) for c in range(COLUMNS)] for _ in range(rows)]


def write_grid_xlsx(path, rows):
    import xlsxwriter

    wb = xlsxwriter.Workbook(str(path), {"constant_memory": True})
    ws = wb.add_worksheet("data")
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if v is not None:
                ws.write(r, c, v)
    wb.close()


# The mixed file: 100,000 rows of ten columns (a tenth of that with --quick)
# under a header row of names, as a report or an export writes it: texts
# from a few hundred and from several thousand distinct values, amounts with
# 2 decimals, rates and coordinates with 6, Booleans, a notes column that is
# mostly blank, and 5% blanks everywhere. XlsxWriter's default mode writes it,
# the mode that a user or a data frame's export reaches for first: texts go
# to the shared-string table, numbers to 16 significant digits, so most
# amounts stay short on disk ("611.71") and about one number in fourteen
# carries a tail ("87829.21000000001"). The grid, written in XlsxWriter's
# constant-memory mode, holds inline texts, integers and 16-digit floats.
MIXED_HEADER = ["region", "customer", "amount", "discount", "rate",
                "longitude", "paid", "shipped", "unit price", "note"]
REGIONS = [f"region {i:03d}" for i in range(300)]
CUSTOMERS = [f"customer {i:05d}" for i in range(8000)]
NOTES = [f"note {i:02d}: call back" for i in range(50)]


def mixed_value(rng, col):
    if rng.random() < 0.05 or (col == 9 and rng.random() < 0.8):
        return None
    if col == 0:
        return rng.choice(REGIONS)
    if col == 1:
        return rng.choice(CUSTOMERS)
    if col == 2:
        return round(rng.uniform(0, 100_000), 2)
    if col == 3:
        return round(rng.uniform(-500, 0), 2)
    if col == 4:
        return round(rng.random(), 6)
    if col == 5:
        return round(rng.uniform(-180, 180), 6)
    if col in (6, 7):
        return rng.random() < 0.5
    if col == 8:
        return round(rng.uniform(0.5, 999), 2)
    return rng.choice(NOTES)


def mixed_rows(cells):
    rng = random.Random(cells + 1)
    rows = cells // COLUMNS
    return [[mixed_value(rng, c) for c in range(COLUMNS)] for _ in range(rows)]


def write_mixed_xlsx(path, rows):
    import xlsxwriter

    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet("data")
    ws.write_row(0, 0, MIXED_HEADER)
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row):
            if v is not None:
                ws.write(r, c, v)
    wb.close()


# The .ods row reads the mixed kinds too (100,000 cells), as a data frame's
# export writes them: pandas' odf engine (odfpy) gives every cell its value
# attribute and a paragraph of its shown text, writes a missing value as an
# empty text cell and repeats nothing.
def write_mixed_ods(path, rows):
    import pandas

    frame = pandas.DataFrame(rows, columns=MIXED_HEADER)
    frame.to_excel(str(path), sheet_name="data", index=False, engine="odf")


# The mixed model: 200 input rows (A number, B category, C number) and
# formulas in five columns, one kind each, cycling over the input rows.
MODEL_ROWS = 200


def model_inputs():
    rng = random.Random(7)
    return [(rng.randrange(0, 100), f"k{r % 10}", round(rng.uniform(0, 1000), 3)) for r in range(1, MODEL_ROWS + 1)]


def model_formulas(count):
    per_kind = count // 5
    out = {}
    for i in range(per_kind):
        row = i + 1
        r = i % MODEL_ROWS + 1
        a = i % (MODEL_ROWS - 9) + 1
        out[(row, 5)] = f"=IF(A{r}>50,A{r}*2,C{r}/2)"
        out[(row, 6)] = f"=ROUND(C{r}*1.07,2)"
        out[(row, 7)] = f'=SUMIF(B1:B{MODEL_ROWS},"k{i % 10}",A1:A{MODEL_ROWS})'
        out[(row, 8)] = f"=AVERAGE(A{a}:A{a + 9})"
        out[(row, 9)] = f'=TEXT(C{r},"0.00")'
    return out


# The few-dependents model: the mixed model, with the first 14 formulas of
# its first kind also adding K1, which nothing else reads.
FEW_DEPENDENTS = 14
FEW_INPUT = (1, 11)


def few_dependents_formulas(count):
    out = model_formulas(count)
    for row in range(1, FEW_DEPENDENTS + 1):
        out[(row, 5)] = out[(row, 5)] + "+K1"
    return out


def running_totals(n):
    """n numbers in column A and their running totals =SUM(A1:An) for column B."""
    return [r * 0.5 for r in range(1, n + 1)], {(r, 2): f"=SUM(A1:A{r})" for r in range(1, n + 1)}


# Makes the next recalculation a whole one: in manual calculation, deleting a
# row far below the model changes no cell but edits the sheet's map directly.
WHOLE_NEXT = """
Sub Main()
  Application.Calculation = xlCalculationManual
  Range("A1000000").Delete
End Sub
"""


INSERTION_SORT_VBA = """
Sub Main()
  Dim a(1 To 3000) As Long
  Dim i As Long, j As Long, key As Long, x As Long
  x = 12345
  For i = 1 To 3000
    x = (x * 7919 + 13) Mod 100003
    a(i) = x
  Next i
  For i = 2 To 3000
    key = a(i)
    j = i - 1
    Do While j >= 1
      If a(j) <= key Then Exit Do
      a(j + 1) = a(j)
      j = j - 1
    Loop
    a(j + 1) = key
  Next i
  Range("A1").Value = a(1)
  Range("A2").Value = a(3000)
End Sub
"""


def insertion_sort_py():
    a = [0] * 3001
    x = 12345
    for i in range(1, 3001):
        x = (x * 7919 + 13) % 100003
        a[i] = x
    for i in range(2, 3001):
        key = a[i]
        j = i - 1
        while j >= 1:
            if a[j] <= key:
                break
            a[j + 1] = a[j]
            j = j - 1
        a[j + 1] = key
    return a[1], a[3000]


LOOP_VBA = """
Sub Main()
  Dim i As Long, s As Double
  For i = 1 To 10000000
    s = s + i
  Next i
  Range("A1").Value = s
End Sub
"""


def loop_py():
    s = 0
    for i in range(1, 10_000_001):
        s = s + i
    return s


# --- Child commands (each runs in its own process and prints one JSON line) --


def timed(fn):
    t0 = time.perf_counter()
    out = fn()
    return time.perf_counter() - t0, out


def child(task, args):
    if task == "write-workloads":
        folder, big = pathlib.Path(args[0]), int(args[1])
        for cells in {big, 100_000}:
            write_grid_xlsx(folder / f"grid{cells}.xlsx", grid_rows(cells))
        write_mixed_xlsx(folder / f"mixed{big}.xlsx", mixed_rows(big))
        if args[2] == "ods":
            write_mixed_ods(folder / "mixed100000.ods", mixed_rows(100_000))
        phase = 0.0
    elif task == "q-load":
        from quorvel import load_workbook

        phase, _ = timed(lambda: load_workbook(args[0]))
    elif task == "q-load-cells":
        from quorvel import load_workbook

        phase, _ = timed(lambda: load_workbook(args[0]).cells())
    elif task == "calamine":
        from python_calamine import CalamineWorkbook

        phase, _ = timed(lambda: CalamineWorkbook.from_path(args[0]).get_sheet_by_index(0).to_python())
    elif task in ("fastexcel", "fastexcel-arrow"):
        import fastexcel

        # The grid has no header row, the mixed file one: every row of the
        # grid is data, as it is to quorvel.
        header = None if args[1] == "none" else int(args[1])
        if task == "fastexcel":
            # The bare load never needs pyarrow, so its process does not
            # import it either.
            phase, _ = timed(lambda: fastexcel.read_excel(args[0]).load_sheet(0, header_row=header))
        else:
            import pyarrow  # noqa: F401  (fastexcel imports it on its first to_arrow(), not in its load)

            phase, _ = timed(lambda: fastexcel.read_excel(args[0]).load_sheet(0, header_row=header).to_arrow())
    elif task == "openpyxl":
        import openpyxl

        def read():
            wb = openpyxl.load_workbook(args[0], read_only=True)
            return [r for r in wb.worksheets[0].iter_rows(values_only=True)]

        phase, _ = timed(read)
    elif task == "q-save":
        from quorvel import load_workbook

        vm = load_workbook(args[0])
        phase, _ = timed(lambda: vm.save_workbook(args[1]))
    elif task == "xlsxwriter":
        import xlsxwriter  # noqa: F401  (write_grid_xlsx imports it again, for free)

        rows = grid_rows(int(args[2]))
        phase, _ = timed(lambda: write_grid_xlsx(args[1], rows))
    elif task == "rustpy-xlsxwriter":
        import rustpy_xlsxwriter

        records = peer_records(grid_rows(int(args[2])))
        phase, _ = timed(lambda: rustpy_xlsxwriter.write_worksheet(records, args[1], sheet_name="data"))
    elif task == "q-recalc-one":
        phase = quorvel_recalc(int(args[0]), change_one=True)
    elif task in ("q-recalc-few", "q-recalc-few-whole"):
        phase = quorvel_recalc_few(int(args[0]), whole=task.endswith("whole"))
    elif task == "q-build":
        phase = quorvel_build(int(args[0]), args[1])
    elif task == "q-vba":
        from quorvel import run_macro

        source = {"sort": INSERTION_SORT_VBA, "loop": LOOP_VBA}[args[0]]
        phase, _ = timed(lambda: run_macro(source, "Main"))
    elif task == "py-vba":
        fn = {"sort": insertion_sort_py, "loop": loop_py}[args[0]]
        phase, _ = timed(fn)
    else:
        raise SystemExit(f"unknown child task {task}")
    print(json.dumps({"phase": phase}))


def peer_records(rows):
    """The grid as rustpy-xlsxwriter takes it: one dict per row, by column."""
    return [{str(c): v for c, v in enumerate(row) if v is not None} for row in rows]


def model_vm(count):
    """A Vm holding the mixed model's inputs and `count` formulas, calculated once."""
    from quorvel import Vm

    vm = Vm()
    for r, (a, b, c) in enumerate(model_inputs(), start=1):
        vm.set_cell(r, 1, a)
        vm.set_cell(r, 2, b)
        vm.set_cell(r, 3, c)
    vm.set_cell_formula_batch(model_formulas(count))
    vm.recalculate()
    return vm


def quorvel_recalc(count, change_one):
    vm = model_vm(count)
    if change_one:
        vm.set_cell(1, 1, 99)
    phase, _ = timed(vm.recalculate)
    return phase


def quorvel_recalc_few(count, whole):
    """Changes the input that FEW_DEPENDENTS formulas read; times the
    recalculation that follows, or a whole one when `whole`."""
    from quorvel import Vm

    vm = Vm()
    for r, (a, b, c) in enumerate(model_inputs(), start=1):
        vm.set_cell(r, 1, a)
        vm.set_cell(r, 2, b)
        vm.set_cell(r, 3, c)
    vm.set_cell(*FEW_INPUT, 1)
    vm.set_cell_formula_batch(few_dependents_formulas(count))
    vm.recalculate()
    vm.set_cell(*FEW_INPUT, 2)
    if whole:
        vm.run(WHOLE_NEXT, "Main")
    phase, _ = timed(vm.recalculate)
    return phase


def quorvel_build(n, mode):
    """Times set_cell_formula_batch of n running totals ("batch"), the first
    recalculation of the model it builds, which parses and orders every
    formula again ("first"), or a whole recalculation that reuses them
    ("whole")."""
    from quorvel import Vm

    values, formulas = running_totals(n)
    vm = Vm()
    for r, v in enumerate(values, start=1):
        vm.set_cell(r, 1, v)
    if mode == "batch":
        phase, _ = timed(lambda: vm.set_cell_formula_batch(formulas))
        return phase
    vm.set_cell_formula_batch(formulas)
    if mode == "whole":
        vm.recalculate()
        vm.run(WHOLE_NEXT, "Main")
    phase, _ = timed(vm.recalculate)
    return phase


# --- The harness ----------------------------------------------------------------


def child_cmd(task, *args):
    return [sys.executable, str(HERE / "peers.py"), "--child", task, *map(str, args)]


def measure_isolated(cmd, results):
    """Runs one child; records its wall time, its phase time and its own peak
    memory (the rusage that wait4 gives for this child alone)."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - t0
    if proc.returncode != 0:
        last = err.decode(errors="replace").strip().splitlines()
        raise RuntimeError(last[-1] if last else f"exit {proc.returncode}")
    phase = json.loads(out.decode().strip().splitlines()[-1])["phase"]
    results["wall"].append(wall)
    results["phase"].append(phase)
    results["rss"] = max(results.get("rss", 0.0), usage.ru_maxrss / 1024.0)


def spread(xs):
    # Phases of a few microseconds keep their digits instead of printing 0.0.
    d = 1 if statistics.median(xs) >= 0.01 else 3
    return f"{statistics.median(xs) * 1000:9.{d}f} ms [{min(xs) * 1000:.{d}f}-{max(xs) * 1000:.{d}f}]"


def ratio(r):
    return f"{r:5.2f}" if r >= 0.1 else f"{r:.4f}"


def compare(title, ours, peers, rounds, per=None):
    """One warm-up round, then interleaved rounds of ours and each peer, each
    round starting with the next command in turn; prints the paired ratios
    and, given `per` (a count and its unit), the phase time per item."""
    print(f"\n== {title}", flush=True)
    runs = {"quorvel": {"wall": [], "phase": []}}
    alive = {"quorvel": ours}
    for name, cmd in peers.items():
        if cmd is None:
            continue
        alive[name] = cmd
        runs[name] = {"wall": [], "phase": []}
    for k in range(rounds + 1):
        names = list(alive)
        turn = k % len(names)
        for name in names[turn:] + names[:turn]:
            if name not in alive:
                continue
            record = runs[name] if k > 0 else {"wall": [], "phase": []}
            try:
                measure_isolated(alive[name], record)
            except RuntimeError as e:
                if name == "quorvel":
                    raise
                print(f"   {name}: skipped ({e})")
                del alive[name]
                runs.pop(name)
    del alive["quorvel"]
    q = runs["quorvel"]
    print(f"   {'quorvel':20s} process {spread(q['wall'])}  phase {spread(q['phase'])}  peak {q['rss']:7.1f} MiB")
    for name in alive:
        p = runs[name]
        wall_ratio = statistics.median(a / b for a, b in zip(q["wall"], p["wall"]))
        phase_ratio = statistics.median(a / b for a, b in zip(q["phase"], p["phase"]))
        print(f"   {name:20s} process {spread(p['wall'])}  phase {spread(p['phase'])}  peak {p['rss']:7.1f} MiB")
        print(f"   {'':20s} ratio quorvel/{name}: process {ratio(wall_ratio)}  phase {ratio(phase_ratio)}", flush=True)
    if per:
        count, unit = per
        print(f"   {'':20s} quorvel phase per {unit}: {statistics.median(q['phase']) / count * 1e6:.3f} us", flush=True)


def have(module):
    import importlib.util

    return importlib.util.find_spec(module) is not None


def peer(module, cmd):
    if have(module):
        return cmd
    print(f"   note: {module} is not installed; its row is skipped (pip install -r bench/requirements-peers.txt)")
    return None


def median_recalc(vm, rounds, write, check):
    """Median of `rounds` timed recalculations; before each, write(k) changes
    an input (untimed), so no pass finds nothing to do, and check(k) after it
    proves the pass took the change."""
    times = []
    for k in range(rounds):
        write(k)
        t0 = time.perf_counter()
        vm.recalculate()
        times.append(time.perf_counter() - t0)
        check(k)
    return statistics.median(times)


def scaling(rounds, quick):
    """Time per formula and per cell read of the two office-suite rows. Each
    repeat writes an input first; each row says which pass it times: a
    followed one (the formulas that read the written cell) or a whole one."""
    from quorvel import Vm

    print("\n== recalculation cost per formula and per cell read (office-suite rows are measured outside)")
    sizes = [2_500, 5_000] if quick else [2_500, 5_000, 10_000]
    for n in sizes:
        vm = Vm()
        values, formulas = running_totals(n)
        for r, v in enumerate(values, start=1):
            vm.set_cell(r, 1, v)
        vm.set_cell_formula_batch(formulas)
        vm.recalculate()
        rest = sum(values[1:])

        def write(k, vm=vm):
            vm.set_cell(1, 1, 1000.0 + k)

        def check(k, vm=vm, n=n, rest=rest):
            assert vm.get_cell(n, 2) == rest + 1000.0 + k, "the pass did not take the written input"

        t = median_recalc(vm, rounds, write, check)
        reads = n * (n + 1) // 2
        print(f"   running totals n={n:6,}, followed pass (A1 written; all {n:,} read it): {t * 1000:8.1f} ms, "
              f"{t / n * 1e6:7.2f} us/formula, {t / reads * 1e9:6.2f} ns/cell read")
    sizes = [5_000, 10_000] if quick else [5_000, 10_000, 20_000, 40_000]
    for n in sizes:
        vm = model_vm(n)

        def write(k, vm=vm):
            vm.set_cell(1, 1, 60 + k)
            vm.run(WHOLE_NEXT, "Main")

        def check(k, vm=vm):
            assert vm.get_cell(1, 5) == 2 * (60 + k), "the pass did not take the written input"

        t = median_recalc(vm, rounds, write, check)
        reads = (n // 5) * (2 * MODEL_ROWS + 10 + 3 + 1 + 1)
        print(f"   mixed model    n={n:6,}, whole pass (A1 written, then every formula): {t * 1000:8.1f} ms, "
              f"{t / n * 1e6:7.2f} us/formula, {t / reads * 1e9:6.2f} ns/cell read")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--quick", action="store_true", help="smaller files (100k instead of 1M cells)")
    ap.add_argument("--only", action="append", default=[], help="run rows whose title holds this word")
    ap.add_argument("--child", nargs=argparse.REMAINDER)
    ns = ap.parse_args()
    if ns.child:
        child(ns.child[0], ns.child[1:])
        return 0

    import quorvel

    print(f"quorvel from {pathlib.Path(quorvel.__file__).parent}; {ns.rounds} interleaved rounds; python {sys.version.split()[0]}")
    big = 100_000 if ns.quick else 1_000_000

    def wanted(title):
        return not ns.only or any(w.lower() in title.lower() for w in ns.only)

    with tempfile.TemporaryDirectory(prefix="quorvel-peers-") as tmp:
        tmp = pathlib.Path(tmp)
        files = {}
        native = "values kept native (quorvel load_workbook; fastexcel load_sheet, lazy only in its Arrow conversion)"
        file_rows = (f"load {big:,}-cell grid .xlsx, {native}",
                     f"load {big:,}-cell grid .xlsx into Python (quorvel cells())",
                     f"load {big:,}-cell mixed .xlsx, {native}",
                     f"load {big:,}-cell mixed .xlsx into Python (quorvel cells())",
                     "load 100,000-cell mixed .ods into Python (quorvel cells())",
                     f"save {big:,}-cell .xlsx (phase: the save alone)")
        if any(wanted(t) for t in file_rows):
            if not have("xlsxwriter"):
                print("XlsxWriter is needed to write the workloads: pip install -r bench/requirements-peers.txt")
                return 1
            ods = have("pandas") and have("odf")
            grids = " and ".join(f"{cells:,}-cell" for cells in sorted({big, 100_000}, reverse=True))
            print(f"writing workloads: {grids} grid .xlsx, {big:,}-cell mixed .xlsx"
                  + (", 100,000-cell mixed .ods (pandas, odf engine)" if ods else ""), flush=True)
            # Written by a child: a child's peak memory counts the parent's
            # size at the fork, so the parent stays small.
            subprocess.run(child_cmd("write-workloads", tmp, big, "ods" if ods else "no-ods"), check=True,
                           stdout=subprocess.DEVNULL)
            for cells in {big, 100_000}:
                files[("xlsx", cells)] = tmp / f"grid{cells}.xlsx"
            files[("mixed", big)] = tmp / f"mixed{big}.xlsx"
            if ods:
                files[("ods", 100_000)] = tmp / "mixed100000.ods"
        r = ns.rounds

        # The same rows on both files; "header" tells fastexcel whether the
        # first row holds column names (the mixed file's) or data (the grid's).
        for kind, path, header in (("grid", files.get(("xlsx", big)), "none"),
                                   ("mixed", files.get(("mixed", big)), "0")):
            title = f"load {big:,}-cell {kind} .xlsx, {native}"
            if wanted(title):
                fast = peer("fastexcel", True)
                compare(title, child_cmd("q-load", path),
                        {"fastexcel load_sheet": fast and child_cmd("fastexcel", path, header),
                         "fastexcel to_arrow()": fast and child_cmd("fastexcel-arrow", path, header)}, r)
            title = f"load {big:,}-cell {kind} .xlsx into Python (quorvel cells())"
            if wanted(title):
                compare(title, child_cmd("q-load-cells", path),
                        {"calamine": peer("python_calamine", child_cmd("calamine", path)),
                         "openpyxl": peer("openpyxl", child_cmd("openpyxl", path))}, r)
        title = "load 100,000-cell mixed .ods into Python (quorvel cells())"
        if wanted(title):
            path = files.get(("ods", 100_000))
            if path is None:
                print(f"\n== {title}\n   note: pandas and odfpy write this file; its row is skipped "
                      "(pip install -r bench/requirements-peers.txt)")
            else:
                compare(title, child_cmd("q-load-cells", path),
                        {"calamine": peer("python_calamine", child_cmd("calamine", path))}, r)
        title = f"save {big:,}-cell .xlsx (phase: the save alone)"
        if wanted(title):
            out = tmp / "out.xlsx"
            compare(title, child_cmd("q-save", files[("xlsx", big)], out),
                    {"rustpy-xlsxwriter": peer("rustpy_xlsxwriter",
                                               child_cmd("rustpy-xlsxwriter", "-", tmp / "peer.xlsx", big)),
                     "xlsxwriter": peer("xlsxwriter", child_cmd("xlsxwriter", "-", tmp / "peer2.xlsx", big))}, r)
        title = "recalculate after changing one input, 20,000 mixed formulas (phase: the recalculation)"
        if wanted(title):
            # Formulas are timed against no other library: only our own figure.
            compare(title, child_cmd("q-recalc-one", 20_000), {}, r)
        title = (f"recalculate after changing one input that {FEW_DEPENDENTS} of 20,000 mixed formulas read "
                 "(phase: the recalculation; beside it quorvel's whole recalculation of the same model)")
        if wanted(title):
            # Formulas are timed against no other library, by the project's
            # choice: the ratio is to our own whole pass.
            compare(title, child_cmd("q-recalc-few", 20_000),
                    {"whole recalc": child_cmd("q-recalc-few-whole", 20_000)}, r, per=(FEW_DEPENDENTS, "dependent"))
        for n in (2_500, 5_000, 10_000, 20_000):
            title = (f"build {n:,} running totals =SUM(A1:An) with set_cell_formula_batch "
                     "(phase: the batch; beside it quorvel's whole recalculation of the same model, and its first one)")
            if wanted(title):
                compare(title, child_cmd("q-build", n, "batch"),
                        {"whole recalc": child_cmd("q-build", n, "whole"),
                         "first recalc": child_cmd("q-build", n, "first")}, r, per=(n, "formula"))
        title = "VBA insertion sort of 3,000 Longs (phase: the run)"
        if wanted(title):
            compare(title, child_cmd("q-vba", "sort"), {"cpython": child_cmd("py-vba", "sort")}, r)
        title = "VBA For i = 1 To 10^7: s = s + i (phase: the run)"
        if wanted(title):
            compare(title, child_cmd("q-vba", "loop"), {"cpython": child_cmd("py-vba", "loop")}, r)
        if wanted("recalculation cost running totals mixed"):
            scaling(r, ns.quick)
    return 0


if __name__ == "__main__":
    sys.exit(main())
