"""Recalculation after writes evaluates only the formulas that depend on what
was written, and must give what a whole recalculation gives."""
import random

import pytest

from quorvel import Vm

from recalc_paths import quick_path

ROWS = 12
INPUT_COLS = (1, 2, 3)  # A:C
FORMULA_COLS = (4, 5, 6, 7)  # D:G
COL = " ABCDEFGHIJ"
WORDS = ["apple", "pear", "fig"]


def addr(row, col):
    return f"{COL[col]}{row}"


def random_value(rng):
    return rng.choice([
        lambda: rng.randrange(-20, 50),
        lambda: round(rng.uniform(-10, 10), 2),
        lambda: rng.choice(WORDS),
        lambda: rng.random() < 0.5,
    ])()


def random_formula(rng, col):
    """A formula for column col that reads only columns left of it, so the
    model has no cycle and one whole recalculation settles it, references
    made while running (INDIRECT, OFFSET) into formula cells included.
    IFERROR keeps a text read as a number from failing the whole pass."""
    far = col

    def cell(right=col):
        return addr(rng.randrange(1, ROWS + 1), rng.randrange(1, right))

    def area():
        r1, r2 = sorted(rng.randrange(1, ROWS + 1) for _ in range(2))
        c1, c2 = sorted(rng.randrange(1, col) for _ in range(2))
        return f"{addr(r1, c1)}:{addr(r2, c2)}"

    def column_area(right=col):
        c = rng.randrange(1, right)
        r1, r2 = sorted(rng.randrange(1, ROWS + 1) for _ in range(2))
        return f"{addr(r1, c)}:{addr(r2, c)}"

    forms = [
        lambda: f"={cell()}+{cell()}",
        lambda: f"=SUM({area()})",
        lambda: f"=SUM({column_area()})",
        lambda: f"=IF(ISNUMBER({cell()}),{cell()}*2,{rng.randrange(9)})",
        lambda: f'=SUMIF({column_area()},">3")',
        lambda: f'=COUNTIF({area()},"apple")',
        lambda: f"=MAX({column_area()})+MIN({area()})",
        lambda: f"=IFERROR(AVERAGE({area()}),-1)",
        lambda: f"=IFERROR(VLOOKUP({cell()},{area()},1,FALSE),\"none\")",
        lambda: f'=IFERROR(INDIRECT("{COL[rng.randrange(1, far)]}"&{rng.randrange(1, ROWS + 1)}),0)',
        lambda: f"=IFERROR(OFFSET({cell(far)},{rng.randrange(0, 3)},0),0)",
        lambda: f"=IFERROR(INDEX({column_area(far)},{rng.randrange(1, 4)}),0)",
        lambda: f"=LEN({cell()})&\"-\"&ROUND(COUNT({area()})/3,2)",
    ]

    # Lookups over a table reaching past this column, whose later cells may
    # read this one: the match and the cell read lie left of it.
    def table_rows():
        return sorted(rng.randrange(1, ROWS + 1) for _ in range(2))

    def any_cell():
        return addr(rng.randrange(1, ROWS + 1), rng.randrange(1, FORMULA_COLS[-1] + 1))

    def lookup():
        r1, r2 = table_rows()
        key, k = cell(), rng.randrange(1, col)
        keys, results = f"A{r1}:A{r2}", f"{COL[k]}{r1}:{COL[k]}{r2}"
        return rng.choice([
            f'=IFERROR(VLOOKUP({key},A{r1}:G{r2},{k},FALSE),"none")',
            f'=XLOOKUP({key},{keys},{results},"none")',
            f"=INDEX(A{r1}:G{r2},MATCH({key},{keys},0),{k})",
            f"=INDEX({results},XMATCH({key},{keys}))",
        ])

    # Addresses of references computed to any cell: nothing read there.
    def addressed():
        return rng.choice([
            f"OFFSET({any_cell()},{rng.randrange(0, 3)},0)",
            f'INDIRECT("{any_cell()}")',
            f"INDEX(A1:G{ROWS},{rng.randrange(1, ROWS + 1)},{rng.randrange(1, FORMULA_COLS[-1] + 1)})",
        ])

    forms += [
        lookup,
        lookup,
        lambda: f"=N({cell()})+ROW({addressed()})*10+COLUMN({addressed()})",
        lambda: f'=CELL("address",{addressed()})&"/"&{cell()}',
    ]
    if rng.random() < 0.1:
        return f"={rng.randrange(100)}"
    return f"=IFERROR({rng.choice(forms)()[1:]},-7)"


class Model:
    """What a Vm should hold: input values and formula texts by cell."""

    def __init__(self):
        self.values = {}
        self.formulas = {}

    def value(self, key, v):
        self.formulas.pop(key, None)
        if v is None:
            self.values.pop(key, None)
        else:
            self.values[key] = v

    def formula(self, key, text):
        self.values.pop(key, None)
        self.formulas[key] = text

    def fresh(self):
        """A fresh Vm holding the model, recalculated once as a whole."""
        vm = Vm()
        for (r, c), v in self.values.items():
            vm.set_cell(r, c, v)
        vm.set_cell_formula_batch(dict(self.formulas))
        vm.recalculate()
        return vm


def build(rng, vms, model):
    for r in range(1, ROWS + 1):
        for c in INPUT_COLS:
            if rng.random() < 0.85:
                v = random_value(rng)
                model.value((r, c), v)
                for vm in vms:
                    vm.set_cell(r, c, v)
    formulas = {(r, c): random_formula(rng, c) for r in range(1, ROWS + 1) for c in FORMULA_COLS}
    for key, text in formulas.items():
        model.formula(key, text)
    for vm in vms:
        vm.set_cell_formula_batch(formulas)
        vm.recalculate()


def macro_value(v):
    if isinstance(v, bool):
        return "True" if v else "False"
    if isinstance(v, str):
        return f'"{v}"'
    return repr(v)


def random_edit(rng, model):
    """One edit as (apply(vm) -> None, description); the model follows it."""
    r = rng.randrange(1, ROWS + 1)
    kind = rng.randrange(7)
    if kind <= 1:
        c = rng.choice(INPUT_COLS)
        v = random_value(rng)
        model.value((r, c), v)
        return (lambda vm: vm.set_cell(r, c, v)), f"set_cell {addr(r, c)} {v!r}"
    if kind == 2:
        c = rng.choice(INPUT_COLS + FORMULA_COLS)
        model.value((r, c), None)
        return (lambda vm: vm.set_cell(r, c, None)), f"erase {addr(r, c)}"
    if kind == 3:
        c = rng.choice(FORMULA_COLS)
        text = random_formula(rng, c)
        model.formula((r, c), text)
        return (lambda vm: vm.set_cell_formula(r, c, text)), f"formula {addr(r, c)} {text}"
    # Macros: value writes, a block write, a clear and a formula write, and
    # a read of a formula cell in the middle, which recalculates first.
    c = rng.choice(INPUT_COLS)
    v = rng.choice([rng.randrange(-20, 50), rng.choice(WORDS), True])
    r2 = min(ROWS, r + 2)
    fc = rng.choice(FORMULA_COLS)
    fr = rng.randrange(1, ROWS + 1)
    text = random_formula(rng, fc)
    read = addr(rng.randrange(1, ROWS + 1), rng.choice(FORMULA_COLS))
    lines = [f'Range("{addr(r, c)}").Value = {macro_value(v)}', f'x = Range("{read}").Value']
    model.value((r, c), v)
    if kind == 5:
        lines.append(f'Range("{addr(r, c)}:{addr(r2, c)}").Value = 7')
        for row in range(r, r2 + 1):
            model.value((row, c), 7)
    elif kind == 6:
        lines.append(f'Range("{addr(r, c)}:{addr(r2, c)}").ClearContents')
        for row in range(r, r2 + 1):
            model.value((row, c), None)
    lines.append(f'Range("{addr(fr, fc)}").Formula = "{text.replace(chr(34), chr(34) * 2)}"')
    model.formula((fr, fc), text)
    lines.append(f'y = Range("{read}").Value')
    code = "Sub t()\n" + "\n".join(lines) + "\nEnd Sub"
    return (lambda vm: vm.run(code, "t")), "macro " + "; ".join(lines)


def same(a, b):
    return (type(a), repr(a)) == (type(b), repr(b))


@pytest.mark.parametrize("seed", range(12))
def test_recalculation_after_edits_matches_a_fresh_whole_one(seed):
    rng = random.Random(seed)
    model = Model()
    vm = Vm()
    build(rng, [vm], model)
    history = []
    for step in range(30):
        apply, what = random_edit(rng, model)
        history.append(what)
        apply(vm)
        if rng.random() < 0.5:
            vm.recalculate()
        else:
            # Read back through a macro: its end recalculates after its writes.
            vm.run('Sub t()\nRange("J1").Value = 1\nEnd Sub', "t")
            model.value((1, 10), 1)
        want = model.fresh()
        got = vm.cells()
        expected = want.cells()
        assert got.keys() == expected.keys(), (set(got) ^ set(expected), history)
        for key, value in expected.items():
            assert same(got[key], value), (key, got[key], value, history)
        if what.startswith("macro"):
            # The macro's last read saw the formulas as its writes left them.
            y = vm.variables()["y"]
            read = what.rsplit("Range(\"", 1)[1].split('"')[0]
            col = COL.index(read[0])
            assert same(y, want.get_cell(int(read[1:]), col)), (what, y)


@pytest.mark.parametrize("seed", range(6))
def test_recalculation_quick_and_plain_agree(seed):
    # The same history on two Vms, one through the pass's caches and the
    # dependents-only recalculation, one through the plain path: every
    # formula evaluated on every pass with nothing kept between formulas.
    rng = random.Random(100 + seed)
    quick, plain = Vm(), Vm()
    model = Model()
    with quick_path(True):
        build(random.Random(seed), [quick], model)
    with quick_path(False):
        build(random.Random(seed), [plain], Model())
    for _ in range(25):
        apply, what = random_edit(rng, model)
        with quick_path(True):
            apply(quick)
            quick.recalculate()
        with quick_path(False):
            apply(plain)
            plain.recalculate()
        got, want = quick.cells(), plain.cells()
        assert got.keys() == want.keys(), what
        for key, value in want.items():
            assert same(got[key], value), (key, got[key], value, what)


@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
def test_formulas_rewritten_before_a_recalculation_take_their_last_text(quick):
    # The first pass takes the trees the writes parsed where a cell still
    # holds the text written: every other cell's formula is read afresh.
    with quick_path(quick):
        vm = Vm()
        vm.set_cell(1, 2, 1)
        vm.set_cell_formula_batch({(1, 1): "=B1+1", (2, 1): "=A1*2", (3, 1): "=A2+1", (4, 1): "=A3+1"})
        vm.set_cell_formula(1, 1, "=B1+10")
        vm.set_cell_formula_batch({(2, 1): "=A1*3", (1, 1): "=B1+100"})
        vm.set_cell(3, 1, 5)
        vm.run('Sub t()\nApplication.Calculation = xlCalculationManual\nRange("A4").Formula = "=A3*7"\nEnd Sub', "t")
        vm.set_cell(1, 2, 2)
        vm.recalculate()
        assert [vm.get_cell(r, 1) for r in range(1, 5)] == [102, 306, 5, 35]


def test_column_reads_quick_and_plain_agree():
    # The summed column's formulas read through the pass's snapshots and
    # running sums, and without any pass: the same values, bit for bit.
    from test_formula_cells import COLUMN_READS, SUMMED_COLUMN, column_sheet

    n = len(SUMMED_COLUMN)
    formulas = {}
    for read in range(len(COLUMN_READS)):
        for k in range(1, n + 1):
            formulas[(k, 3 + read)] = COLUMN_READS[read](k, n)[0]
    results = []
    for on in (True, False):
        with quick_path(on):
            vm = column_sheet()
            vm.set_cell_formula_batch(formulas)
            snapshots = [vm.cells()]
            for _ in range(2):
                vm.recalculate()
                snapshots.append(vm.cells())
            results.append(snapshots)
    for got, want in zip(*results):
        assert got.keys() == want.keys()
        for key, value in want.items():
            assert same(got[key], value), (key, got[key], value)


def chain_sheet():
    """A1:A3 inputs; B1 = SUM(A1:A3); C1 = B1*2; D1 = C1+A1; two passes run,
    so the next one follows only what is written."""
    vm = Vm()
    for r in (1, 2, 3):
        vm.set_cell(r, 1, r)
    vm.set_cell_formula_batch({(1, 2): "=SUM(A1:A3)", (1, 3): "=B1*2", (1, 4): "=C1+A1"})
    vm.recalculate()
    vm.recalculate()
    return vm


def edited(vm):
    vm.set_cell_formula(1, 3, "=B1*3")


def moved(vm):
    vm.run('Sub t()\nApplication.Calculation = xlCalculationManual\n'
           'Range("C1").ClearContents\nRange("C2").Formula = "=B1*2"\nRange("D1").Formula = "=C2+A1"\nEnd Sub', "t")


def erased(vm):
    vm.run('Sub t()\nApplication.Calculation = xlCalculationManual\nRange("C1").ClearContents\nEnd Sub', "t")


def rows_deleted(vm):
    vm.run('Sub t()\nApplication.Calculation = xlCalculationManual\nRange("A2").Delete\nEnd Sub', "t")


@pytest.mark.parametrize("change, cells", [
    (edited, {(1, 2): 6, (1, 3): 18, (1, 4): 19}),
    (moved, {(1, 3): None, (2, 3): 12, (1, 4): 13}),
    (erased, {(1, 3): None, (1, 4): 1}),
    (rows_deleted, {(1, 2): 4, (1, 3): 8, (1, 4): 9, (2, 1): 3}),
])
def test_formula_changes_between_recalculations_are_recalculated(change, cells):
    vm = chain_sheet()
    change(vm)
    vm.recalculate()
    for (row, col), value in cells.items():
        assert vm.get_cell(row, col) == value, (row, col)


@pytest.mark.parametrize("formula, target", [
    ('=INDIRECT("A"&B1)', (3, 1)),
    ("=OFFSET(B1,2,-1)", (3, 1)),
    ("=INDEX(A1:A3,3)", (3, 1)),
    ('=CELL("contents")', (1, 1)),
])
def test_references_made_while_running_are_followed(formula, target):
    # The cell each formula reads is named nowhere in its text, or only as
    # part of an area.
    vm = Vm()
    vm.set_cell(1, 2, 3)
    vm.set_cell(*target, 5)
    vm.set_cell_formula(1, 3, formula)
    vm.set_cell_formula(1, 4, "=C1*10")
    vm.recalculate()
    vm.recalculate()
    assert (vm.get_cell(1, 3), vm.get_cell(1, 4)) == (5, 50)
    vm.set_cell(*target, 8)
    vm.recalculate()
    assert (vm.get_cell(1, 3), vm.get_cell(1, 4)) == (8, 80)


def test_volatile_functions_run_on_every_pass():
    vm = Vm()
    vm.set_cell_formula(1, 1, "=RAND()")
    vm.set_cell_formula(1, 2, "=A1*2")
    vm.set_cell_formula(1, 3, "=RANDBETWEEN(1,1000000000)")
    vm.set_cell_formula(1, 4, "=5")
    seen = set()
    for _ in range(4):
        vm.recalculate()  # nothing written in between
        a, b, c = vm.get_cell(1, 1), vm.get_cell(1, 2), vm.get_cell(1, 3)
        assert b == a * 2
        seen.add((a, c))
    assert len(seen) == 4


def test_cycles_and_self_references_run_on_every_pass():
    vm = Vm()
    vm.set_cell(1, 5, 1)
    vm.set_cell_formula_batch({(1, 1): "=A1+1", (1, 2): "=C1+E1", (1, 3): "=B1+1", (1, 4): "=SUM(D1:D2)+1"})
    vm.recalculate()
    before = [vm.get_cell(1, c) for c in (1, 2, 3, 4)]
    vm.recalculate()
    after = [vm.get_cell(1, c) for c in (1, 2, 3, 4)]
    assert after[0] == before[0] + 1
    assert after[3] == before[3] + 1
    assert after[1] > before[1] and after[2] > before[2]


def test_writes_to_another_sheet_reach_its_formulas():
    vm = chain_sheet()
    vm.set_sheet("other")
    vm.run('Sub t()\nSheets("sheet1").Range("A1").Value = 10\nEnd Sub', "t")
    vm.set_sheet("sheet1")
    vm.recalculate()
    assert [vm.get_cell(1, c) for c in (2, 3, 4)] == [15, 30, 40]


@pytest.mark.parametrize("writes", [1, 20_000])
def test_many_writes_between_recalculations(writes):
    # Past the journal's cap the pass is a whole one: the same values.
    vm = chain_sheet()
    for i in range(writes):
        vm.set_cell(1 + i % 3, 1, i)
    vm.recalculate()
    a = [vm.get_cell(r, 1) for r in (1, 2, 3)]
    assert [vm.get_cell(1, c) for c in (2, 3, 4)] == [sum(a), 2 * sum(a), 2 * sum(a) + a[0]]


def test_plan_with_too_many_links_to_keep_recalculates_whole():
    # Every formula's range holds every other formula: 9,000,000 links, more
    # than a plan keeps for following writes, so each pass is a whole one.
    vm = Vm()
    n = 3000
    for r in range(1, n + 1):
        vm.set_cell(r, 1, r)
    vm.set_cell_formula_batch({(r, 2): f"=IF(FALSE,SUM(B1:B{n}),A{r}*2)" for r in range(1, n + 1)})
    vm.recalculate()
    vm.set_cell(7, 1, 100)
    vm.recalculate()
    assert (vm.get_cell(7, 2), vm.get_cell(8, 2)) == (200, 16)


@pytest.mark.parametrize("seed", range(4))
def test_arrays_held_in_cells_quick_and_plain_agree(seed):
    # Column B holds an Array or a number by what column A says, so Arrays
    # lay their items down the column or meet a value in their way; columns
    # C:F read B's ranges through the pass's running sums, snapshots, lookup
    # indexes and kept results, then without any pass: the same values.
    rng = random.Random(seed)
    rows = 10
    reads = [
        lambda r: f"=SUM(B1:B{r})",
        lambda r: f"=IFERROR(MATCH({rng.randrange(1, 8)},B1:B{rows},0),-1)",
        lambda r: f"=IFERROR(XLOOKUP({rng.randrange(1, 8)},B1:B{rows},B1:B{rows}),-1)",
        lambda r: f'=COUNTIF(B{r}:B{rows},">2")',
        lambda r: f'=TEXTJOIN(",",TRUE,B1:B{r})',
        lambda r: f"=IFERROR(MAX(B{r}:B{rows}),-1)",
        lambda r: f"=IFERROR(LOOKUP(3,B1:B{rows}),-1)",
        lambda r: f"=IFERROR(INDEX(B1:B{rows},{rng.randrange(1, rows + 1)}),-1)",
        lambda r: f"=IFERROR(VLOOKUP({rng.randrange(1, 8)},B1:B{rows},1,FALSE),-1)",
        lambda r: f"=IFERROR(SUM(FILTER(B1:B{rows},B1:B{rows}>1)),-1)",
        lambda r: f"=SUBTOTAL(9,B{r}:B{rows})",
        lambda r: f"=SUM(BYROW(B1:B{r},LAMBDA(x,x*2)))",
    ]
    # Every third row: an Array of up to three items shows, of four does not.
    formulas = {(r, 2): f"=IF(A{r}>0,SEQUENCE(A{r}),A{r})" for r in range(1, rows + 1, 3)}
    for r in range(1, rows + 1):
        for c in range(3, 7):
            formulas[(r, c)] = rng.choice(reads)(r)
    edits = [(rng.randrange(1, rows + 1), rng.randrange(-2, 5)) for _ in range(15)]
    results = []
    for on in (True, False):
        with quick_path(on):
            vm = Vm()
            for r in range(1, rows + 1):
                vm.set_cell(r, 1, (r * 7 + seed) % 5 - 1)
            vm.set_cell_formula_batch(formulas)
            vm.recalculate()
            seen = [vm.cells()]
            for row, value in edits:
                vm.set_cell(row, 1, value)
                vm.recalculate()
                seen.append(vm.cells())
            results.append(seen)
    for got, want in zip(*results):
        assert got.keys() == want.keys()
        for key, value in want.items():
            assert same(got[key], value), (key, got[key], value)


# --- Every macro read follows the macro's writes -------------------------------


def read_paths_sheet():
    """A1 = 1; D1 = A1*10 and D2 = 30; IF(A1>1,7,B9), which is Empty until A1
    passes 1, in G2 between G1 and G3, in K1 between J1 and L1, and in N5
    below N1. Recalculated, so D1 holds 10."""
    vm = Vm()
    for row, col, value in [(1, 1, 1), (2, 4, 30), (1, 7, 1), (3, 7, 1), (1, 10, 1), (1, 12, 1), (1, 14, 1)]:
        vm.set_cell(row, col, value)
    empty_until = "=IF(A1>1,7,B9)"
    vm.set_cell_formula_batch({(1, 4): "=A1*10", (2, 7): empty_until, (1, 11): empty_until, (5, 14): empty_until})
    vm.recalculate()
    return vm


# Each way a macro reads cells, after it wrote A1 = 5: (the read, where its
# result is: the variable x or a cell, the result from current formula
# values, the result from the values before the write).
READ_PATHS = {
    "Range.Value": ('x = Range("D1").Value', "x", 50, 10),
    "Cells": ("x = Cells(1, 4).Value", "x", 50, 10),
    "Offset": ('x = Range("A1").Offset(0, 3).Value', "x", 50, 10),
    "sheet Range": ('x = Sheets("sheet1").Range("D1").Value', "x", 50, 10),
    "sheet Cells": ("x = Worksheets(1).Cells(1, 4).Value", "x", 50, 10),
    "range array": ('v = Range("D1:D2").Value\nx = v(0)', "x", 50, 10),
    "range variable": ('Set r = Range("D1")\nx = r.Value', "x", 50, 10),
    "With": ('With Range("D1")\n x = .Value\nEnd With', "x", 50, 10),
    "Areas of a Union": ('Set u = Union(Range("B1"), Range("D1"))\nSet a = u.Areas(2)\nx = a.Value', "x", 50, 10),
    "WorksheetFunction over Range()": ('x = WorksheetFunction.Sum(Range("D1:D2"))', "x", 80, 40),
    "CountA": ('x = WorksheetFunction.CountA(Range("G1:G3"))', "x", 3, 2),
    "For Each over an address": ('For Each c In Range("D1:D2")\n x = c\n Exit For\nNext', "x", 50, 10),
    "For Each over a range variable": ('Set r = Range("D1:D2")\nFor Each c In r\n x = c\n Exit For\nNext', "x", 50, 10),
    "For Each over a Union": ('Set u = Union(Range("B1"), Range("D1"))\nFor Each c In u\n x = c\nNext', "x", 50, 10),
    "Copy Destination": ('Range("D1").Copy Destination:=Range("F1")', (1, 6), 50, 10),
    "range variable Copy": ('Set r = Range("D1")\nr.Copy Destination:=Range("F1")', (1, 6), 50, 10),
    "Copy and Paste": ('Range("D1").Copy\nRange("F1").Paste', (1, 6), 50, 10),
    "Copy and PasteSpecial": ('Range("D1:D2").Copy\nRange("F1").PasteSpecial Transpose:=True', (1, 6), 50, 10),
    "Copy and sheet Paste": ('Range("D1").Copy\nActiveSheet.Paste Destination:=Range("F1")', (1, 6), 50, 10),
    "multi-area Copy": ('Range("B1,D1").Copy\nRange("E1,F1").Paste', (1, 6), 50, 10),
    "Union Copy": ('Set u = Union(Range("B1"), Range("D1"))\nu.Copy\nRange("E1,F1").Paste', (1, 6), 50, 10),
    # Sort writes the values it moves: D1:D2 holds 50 and 30, or 10 and 30.
    "Sort": ('Range("D1:D2").Sort Key1:=Range("D1")', (2, 4), 50, 30),
    "Cells.Find": ("x = Cells.Find(What:=50).Row", "x", 1, 0),
    "End": ('x = Range("G1").End(xlDown).Row', "x", 3, 1),
    "Cells End": ("x = Cells(1, 7).End(xlDown).Row", "x", 3, 1),
    "End across": ('x = Range("J1").End(xlToRight).Column', "x", 12, 10),
    "End up": ('x = Range("N9").End(xlUp).Row', "x", 5, 1),
}


@pytest.mark.parametrize("automatic", [True, False], ids=["automatic", "manual"])
@pytest.mark.parametrize("read, where, current, before", list(READ_PATHS.values()), ids=list(READ_PATHS))
def test_every_macro_read_follows_the_writes(read, where, current, before, automatic):
    # Automatic calculation: the read sees what the write makes. Manual: the
    # values from before it, until the next recalculation.
    vm = read_paths_sheet()
    mode = "" if automatic else "Application.Calculation = xlCalculationManual\n"
    vm.run(f'Sub t()\n{mode}Range("A1").Value = 5\n{read}\nEnd Sub', "t")
    got = vm.variables()["x"] if where == "x" else vm.get_cell(*where)
    assert got == (current if automatic else before)
