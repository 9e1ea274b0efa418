"""The workbook object model from Python: range and sheet statements, object
references, range values, and the reads of ranges and sheets."""
import pytest

import quorvel
from quorvel import Vm

from macro_helpers import fails, run, sub


FILL_A1_B3 = (
    'Range("A1").Value = "a": Range("B1").Value = 1\n'
    'Range("A2").Value = "b": Range("B2").Value = 3\n'
    'Range("A3").Value = "c": Range("B3").Value = 2\n'
)

FILL_ROWS = "For r = 1 To 5\n Cells(r, 1).Value = r\n Cells(r, 4).Value = -r\nNext\n"

# Statements on sheets and ranges: (body, cells of the active sheet afterwards)
STATEMENTS = [
    ('Range("A1").Value = 1 + 2', {(1, 1): 3}),
    ('Range("a1:b2").Value = 7', {(1, 1): 7, (1, 2): 7, (2, 1): 7, (2, 2): 7}),
    ('Range("A1:B1").Name = "Data"\nRange("DATA").Value = 1', {(1, 1): 1, (1, 2): 1}),
    ('Range("A1:B1").Value = Array(1, 2)', {(1, 1): 1, (1, 2): 2}),
    ('Range("B3:A1").Value = 2', {(r, c): 2 for r in (1, 2, 3) for c in (1, 2)}),
    ("Cells(5000000000, 1).Value = 1", {(4294967295, 1): 1}),
    ('Range("B2").Offset(1, 1).Value = 5', {(3, 3): 5}),
    ('Range("B2").Offset(1.9, -1.9).Value = 5', {(3, 1): 5}),
    ('Range("A1:B2").Value = 1\nRange("A1:A2").ClearContents', {(1, 2): 1, (2, 2): 1}),
    ('Range("A1:B2").Value = 1\nRange("B1:B2").EntireColumn.Clear', {(1, 1): 1, (2, 1): 1}),
    ('Range("A1").Value = 1\nRange("C3:A1").Clear', {}),
    (FILL_ROWS + 'Range("B2:C3").Delete', {(1, 1): 1, (1, 4): -1, (2, 1): 4, (2, 4): -4, (3, 1): 5, (3, 4): -5}),
    ('Range("A1").Value = 1\nRange("A2").Value = 2\nRange("B2").Insert Shift:=xlDown', {(1, 1): 1, (3, 1): 2}),
    ('Range("A1").Value = 1\nRange("A4294967295").Value = 2\nRange("A4294967295").Delete', {(1, 1): 1}),
    (FILL_A1_B3 + 'Range("A1:B3").Sort Key1:=Range("B1"), Order1:=xlDescending',
     {(1, 1): "b", (1, 2): 3, (2, 1): "c", (2, 2): 2, (3, 1): "a", (3, 2): 1}),
    (FILL_A1_B3 + 'Range("A1:B3").Sort Key1:=Range("B1"), Order1:=xlAscending, Header:=xlNo',
     {(1, 1): "a", (1, 2): 1, (2, 1): "c", (2, 2): 2, (3, 1): "b", (3, 2): 3}),
    # A key column left of the range sorts by the first column.
    ('Range("B1").Value = 2: Range("B2").Value = 1\nRange("B1:B2").Sort Key1:=Range("A1")', {(1, 2): 1, (2, 2): 2}),
    # Equal keys keep their order in both directions.
    ('Range("A1").Value = 1: Range("B1").Value = "x"\nRange("A2").Value = 1: Range("B2").Value = "y"\n'
     'Range("A1:B2").Sort Key1:=Range("A1"), Order1:=xlDescending', {(1, 1): 1, (1, 2): "x", (2, 1): 1, (2, 2): "y"}),
    ("With Sheets(\"Data\")\n .Cells(1, 1).Value = 1\nEnd With\nCells(1, 2).Value = 2", {(1, 2): 2}),
    ("Application.ScreenUpdating = False\nApplication.DisplayAlerts = 1 / 0", {}),
    ("Set r = Range(\"A1:B1\")\nr.Value = 7", {(1, 1): 7, (1, 2): 7}),
    ("Set r = Range(\"A1:B3\").Areas(1)\nr.Value = 1\nr.Font.Bold = True", {(r, c): 1 for r in (1, 2, 3) for c in (1, 2)}),
]


# Formatting members are reported as skipped; the reports have tests of their own.
@pytest.mark.filterwarnings("ignore::quorvel.SkippedStatementWarning")
@pytest.mark.parametrize("body, cells", STATEMENTS)
def test_statements(body, cells):
    assert run(body).cells() == cells
    assert quorvel.run_macro(sub(body), "t") == cells


# Failures: (body, exact message)
FAILURES = [
    ('Range("A1,B2").Value = 7', "RangeWrite: invalid address 'A1,B2'"),
    ('Range("nope").Value = 7', "RangeWrite: invalid address 'nope'"),
    ("Cells(0, 1).Value = 1", "Cell row must be a positive integer, got 0"),
    ("Cells(1, 2.5).Value = 1", "Cell col must be a positive integer, got 2.5"),
    ('Cells("x", 1).Value = 1', "Cannot convert 'x' to number"),
    ('Sheets("A").Range("A1:").Value = 1', "SheetRangeWrite: invalid address 'A1:'"),
    ('Range("A1:").Offset(1, 1).Value = 1', "RangeOffsetWrite: invalid address 'A1:'"),
    ('Range("A1").Offset(-1, 0).Value = 5', "RangeOffsetWrite: offset (-1, 0) from 'A1' leaves the sheet"),
    ('Range("A4294967295").Offset(1, 0).Value = 5',
     "RangeOffsetWrite: offset (1, 0) from 'A4294967295' leaves the sheet"),
    ('Range("A1,").ClearContents', "RangeClear: invalid address 'A1,'"),
    ('Range("A1,").Delete', "RangeDelete: invalid address 'A1,'"),
    ('Range("2:3").EntireRow.Delete', "RangeDelete: invalid address '2:3'"),
    ('Range("A1,").Insert', "RangeInsert: invalid address 'A1,'"),
    ('Range("A1,").Sort', "RangeSort: invalid address 'A1,'"),
    ('Range("A1:ZZZ99999").Value = 1', "RangeWrite: range has more than 4194304 cells"),
    ('Range("A1:ZZZZZZZ4294967295").Value = 1', "RangeWrite: range has more than 4194304 cells"),
    ('Sheets("b").Range("A1:A1000000000").Value = 1', "SheetRangeWrite: range has more than 4194304 cells"),
    ('Range("A1:A5000000").Sort', "RangeSort: range has more than 4194304 cells"),
    ('Range("A1:A5000000").Formula = "=1"', "RangeWrite: range has more than 4194304 cells"),
    ('Set r = Range("A1:A5000000")\nr.Formula = "=1"', "Range.Formula: range has more than 4194304 cells"),
    ('Set r = Range("A1:A5000000")\nr.Value = 1', "Range.Value: range has more than 4194304 cells"),
    ('With Range("A1:A5000000")\n x = .Value\nEnd With', "Range.Value: range has more than 4194304 cells"),
    ("Worksheets(3).Cells(1, 1).Value = 1", "Sheet index 3 not found"),
    ('Workbooks("Book1.xlsx").Worksheets("Sheet1").Cells(1, 1).Value = 1', "Workbook 'Book1.xlsx' not found"),
    ('Sheets("Nope").Protect', "Sheet 'Nope' not found"),
    ('Set ws = ThisWorkbook\nws.Range("A1").Value = 1',
     "'ws' is a Workbook object \u2014 use 'ws.Worksheets(name)', not '.Range(...)'/'.Cells(...)' directly"),
    ('Set r = Range("A1")\nr.Cells(1, 1).Value = 1', "'r' is a Range object, not a Worksheet"),
    ('Set r = Nothing\nr.Range("A1").Value = 1', "Object variable or With block variable not set"),
    ('zz.Range("A1").Value = 1', "'zz' is Nothing \u2014 Set was never called"),
    ('x = zz.Range("A1").Value', "'zz' is Nothing \u2014 Set was never called"),
]


@pytest.mark.parametrize("body, message", FAILURES)
def test_failures(body, message):
    vm = fails(body, message)
    assert vm.cells() == {}


def test_failed_insert_leaves_the_sheet_as_it_was():
    vm = fails('Range("A4294967290").Value = 1\nRange("A1").Value = 2\nRange("A1:A9").Insert',
               "RangeInsert: inserting 9 rows would move cells past row 4294967295")
    assert vm.cells() == {(4294967290, 1): 1, (1, 1): 2}


def test_sort_mixed_kinds_one_order():
    body = ('Range("A1").Value = "b": Range("A2").Value = True: Range("A3").Value = 10\n'
            'Range("B5").Value = 1: Range("A6").Value = 10.5\n'
            'Range("A7").Value = "B": Range("A8").Value = False\n'
            'Range("A1:B9").Sort Key1:=Range("A1")')
    # Arithmetic never makes NaN in a macro; the host can still store one.
    vm = Vm()
    vm.set_cell(9, 1, float("nan"))
    vm.set_cell(4, 1, "9")  # a macro's value write would store the number 9
    vm = run(body, vm)
    got = [vm.get_cell(r, 1) for r in range(1, 10)]
    assert got[:8] == [None, 10, 10.5, "9", "b", "B", False, True]
    assert vm.get_cell(1, 2) == 1
    assert got[8] != got[8]  # NaN sorts last


def test_sort_descending_reverses_with_stable_ties():
    body = ("For r = 1 To 6\n Cells(r, 1).Value = r Mod 3\n Cells(r, 2).Value = r\nNext\n"
            'Range("A1:B6").Sort Key1:=Range("A1"), Order1:=xlDescending')
    cells = run(body).cells()
    assert [cells[(r, 2)] for r in range(1, 7)] == [2, 5, 1, 4, 3, 6]


def test_sort_of_100000_rows():
    body = ("For r = 1 To 100000\n Cells(r, 1).Value = (r * 7919) Mod 100003\n Cells(r, 2).Value = r\nNext\n"
            'Range("A1:B100000").Sort Key1:=Range("A1")')
    cells = run(body).cells()
    keys = [cells[(r, 1)] for r in range(1, 100001)]
    assert keys == sorted(keys)


def test_sheets_add_delete_protect():
    vm = run('Sheets.Add\nSheets("Data").Cells(2, 3).Value = 7\nWorksheets(2).Range("A1").Value = 1')
    assert vm.sheet_names() == ["sheet1", "sheet2", "Data"]
    assert vm.get_sheet("data") == {(2, 3): 7}
    assert vm.cells() == {(1, 1): 1}
    run('Sheets.Add', vm)  # "sheet4" is added: four sheets now
    assert vm.sheet_names() == ["sheet1", "sheet2", "Data", "sheet4"]
    fails('Sheets("Data").Protect\nSheets("data").Cells(1, 1).Value = 1', "Cannot edit: sheet 'data' is protected", vm)
    fails('Sheets("DATA").Range("A1").Value = 1', "Cannot edit: sheet 'DATA' is protected", vm)
    fails('Sheets("Data").Delete', "Cannot edit: sheet 'Data' is protected", vm)
    run('Sheets("Data").Protect UserInterfaceOnly:=True\nSheets("Data").Cells(1, 1).Value = 1', vm)
    assert vm.get_sheet("data") == {(1, 1): 1, (2, 3): 7}
    run('Sheets("sheet2").Delete\nSheets("sheet1").Delete\nWorksheets(2).Delete', vm)
    assert vm.sheet_names() == ["Data", "sheet4"]  # the active sheet stays


# Sheets.Add on a workbook whose sheet1 holds a header in A1, then writes
# through Range and ActiveSheet: (body, sheet names, active sheet, cells of
# each sheet but sheet1, failure message or None).
HEADER = 'Range("A1").Value = "header"\n'
WRITES = 'Range("A1").Value = "report title"\nActiveSheet.Range("B2").Value = 5\n'
TITLED = {(1, 1): "report title", (2, 2): 5}
SHEETS_ADD = [
    # The added sheet is the active one: the header stays.
    ("Worksheets.Add\n" + WRITES, ["sheet1", "sheet2"], "sheet2", {"sheet2": TITLED}, None),
    ("Sheets.Add\nSheets.Add\n" + WRITES, ["sheet1", "sheet2", "sheet3"], "sheet3",
     {"sheet2": {}, "sheet3": TITLED}, None),
    # Before:=, After:= and Count:= change nothing.
    ("Sheets.Add After:=Sheets(1)\n" + WRITES, ["sheet1", "sheet2"], "sheet2", {"sheet2": TITLED}, None),
    ("Sheets.Add Before:=Sheets(1), Count:=2\n" + WRITES, ["sheet1", "sheet2"], "sheet2", {"sheet2": TITLED}, None),
    # The next free sheet{m} is found when sheet{count + 1} is taken.
    ('Sheets("Sheet3").Cells(9, 9).Value = 1\nSheets.Add\n' + WRITES, ["sheet1", "Sheet3", "sheet4"], "sheet4",
     {"sheet3": {(9, 9): 1}, "sheet4": TITLED}, None),
    ('Sheets("sheet3").Cells(9, 9).Value = 1\nSheets("SHEET4").Cells(9, 9).Value = 1\nSheets.Add\n' + WRITES,
     ["sheet1", "sheet3", "SHEET4", "sheet5"], "sheet5", {"sheet5": TITLED}, None),
    ('Sheets("Sheet2").Cells(9, 9).Value = 1\nSheets("sheet2").Delete\nSheets.Add\n' + WRITES,
     ["sheet1", "sheet2"], "sheet2", {"sheet2": TITLED}, None),
    # .Name = e names the added sheet.
    ('Sheets.Add.Name = "Report"\n' + WRITES, ["sheet1", "Report"], "Report", {"Report": TITLED}, None),
    ('Worksheets.Add.Name = "Q" & 1 + 1\n' + WRITES, ["sheet1", "Q2"], "Q2", {"q2": TITLED}, None),
    ('Sheets.Add(After:=Sheets(Sheets.Count)).Name = "Report"\n' + WRITES, ["sheet1", "Report"], "Report",
     {"Report": TITLED}, None),
    ('n = 2025\nSheets.Add.Name = n\nSheets("2025").Range("C3").Value = 1', ["sheet1", "2025"], "2025",
     {"2025": {(3, 3): 1}}, None),
    # A name in use fails, naming it, and adds nothing.
    ('Sheets.Add.Name = "SHEET1"\n' + WRITES, ["sheet1"], "sheet1", {},
     "Cannot add sheet 'SHEET1': that name is already taken"),
    ('Sheets.Add.Name = "Report"\nSheets("sheet1").Range("C1").Value = 1\nWorksheets.Add.Name = "report"',
     ["sheet1", "Report"], "Report", {"Report": {}}, "Cannot add sheet 'report': that name is already taken"),
    ("Sheets.Add.Name = 1 / 0", ["sheet1"], "sheet1", {}, "Division by zero"),
]


@pytest.mark.parametrize("body, names, active, sheets, message", SHEETS_ADD)
def test_sheets_add(body, names, active, sheets, message):
    vm = run(HEADER)
    if message is None:
        run(body, vm)
    else:
        fails(body, message, vm)
    assert vm.sheet_names() == names
    assert vm.active_sheet() == active
    data = vm.get_sheet("sheet1")
    assert data.pop((1, 1)) == "header" and (1, 1) not in data
    assert data in ({}, {(1, 3): 1})
    for name, cells in sheets.items():
        assert vm.get_sheet(name) == cells, name


def test_protection_checked_before_expressions_run():
    vm = Vm()
    run('ActiveSheet.Protect', vm)
    fails('Cells(1, 1).Value = f()', "Cannot edit: sheet 'sheet1' is protected", vm)
    fails('Range("A1").Value = 1', "Cannot edit: sheet 'sheet1' is protected", vm)
    fails('Range("A1").Clear', "Cannot edit: sheet 'sheet1' is protected", vm)
    fails('Range("A1").Sort', "Cannot edit: sheet 'sheet1' is protected", vm)
    fails('With Range("A1")\n.Value = 1\nEnd With', "Cannot edit: sheet 'sheet1' is protected", vm)
    run('x = Range("A1").Value\nActiveSheet.Unprotect\nRange("A1").Value = 2', vm)
    assert vm.cells() == {(1, 1): 2}


def test_with_sheet_runs_on_that_sheet_and_switches_back():
    with pytest.warns(quorvel.SkippedStatementWarning, match=r"^Sheets\(\.\.\.\)\.value is not implemented$"):
        vm = run('With Sheets("Data")\n Range("A1").Value = 1\n .Cells(2, 1).Value = 2\n .Value = 9\nEnd With')
    assert vm.active_sheet() == "sheet1"
    assert vm.get_sheet("data") == {(1, 1): 1, (2, 1): 2}
    fails('With Sheets("Data")\n x = 1 / 0\nEnd With', "Division by zero", vm)
    assert vm.active_sheet() == "sheet1"


def test_with_sheet_guards_the_sheet_it_returns_to():
    vm = fails('With Sheets("Data")\n Sheets("sheet1").Delete\nEnd With',
               "Cannot delete sheet 'sheet1': an enclosing With block returns to it")
    assert vm.active_sheet() == "sheet1"
    fails('With Sheets("b")\n With Sheets("c")\n  Sheets("b").Delete\n End With\nEnd With',
          "Cannot delete sheet 'b': an enclosing With block returns to it", vm)
    run('With Sheets("b")\n Sheets("b").Delete\n Sheets("c").Delete\nEnd With\nSheets("b").Delete', vm)
    assert vm.sheet_names() == ["sheet1", "Data"]
    assert vm.active_sheet() == "sheet1"


def test_with_members_formatting_is_not_a_value():
    body = ('With Range("A1:B2")\n .Value = 5\n .Font.Bold = True\n .NumberFormat = "0.00"\n'
            ' .Cells(1, 1).Value = 3\n .Cells(2, 2).Font.Bold = True\n .Range("C1:D1").Value = 0\n'
            ' .Range("E1").Interior.Color = 255\n .Cells(3, 3) = 9\n .Range("F1").Value2 = 4\nEnd With')
    with pytest.warns(quorvel.SkippedStatementWarning) as reports:
        vm = run(body)
    assert vm.cells() == {(1, 1): 3, (1, 2): 5, (2, 1): 5, (2, 2): 5, (1, 3): 0, (1, 4): 0, (1, 6): 4, (3, 3): 9}
    # Each formatting member is reported, with its line.
    assert [(str(r.message), r.lineno) for r in reports] == [
        ("Range property/method 'font' is not implemented", 4),
        ("Range property/method 'numberformat' is not implemented", 5),
        ("Range property/method 'font' is not implemented", 7),
        ("Range property/method 'interior' is not implemented", 9),
    ]


def test_with_member_failures():
    fails('With Range("A1")\n .Cells(0, 1).Value = 1\nEnd With', "Cell row must be a positive integer, got 0")
    fails('With Range("A1")\n .Range("A1:").Value = 1\nEnd With', "Invalid range address 'A1:'")
    fails(".Value = 1", "Object variable or With block variable not set")
    fails("Set r = Nothing\nWith r\nEnd With", "Object variable or With block variable not set")


def test_with_variable_record():
    vm = run('v = 3\nWith v\n .name = "x"\n .a.b = 2\nEnd With\nWith v\n y = .name\n z = .a.b\nEnd With')
    got = vm.variables()
    assert got["v"] == {"name": "x", "a": {"b": 2}} and got["y"] == "x" and got["z"] == 2


def test_application_set_leaves_no_pending_raise():
    vm = Vm()
    vm.run("Function f()\nErr.Raise 5\nEnd Function\n"
           "Sub t()\nApplication.ScreenUpdating = f()\nOn Error Resume Next\nx = 1 / 0\nn = Err.Number\nEnd Sub\n", "t")
    assert vm.variables()["n"] == 11


# Reads: (body, the value of x)
READS = [
    ('Range("A1").Value = 1: Range("B2").Value = 4\nx = Range("A1:B2").Value', [1, None, None, 4]),
    ('x = Range("B3:A1").Value', [None] * 6),
    ('Set r = Range("B3:A1").SpecialCells(xlCellTypeVisible)\nx = r.Areas.Count', 1),
    ('Range("A1:B1").Name = "two"\nRange("A1").Value = 5\nx = Range("Two").Value', [5, None]),
    ('Range("A1").Value = 3\nx = Range("B2").Offset(-1, -1).Value', 3),
    ('x = Range("A1").Offset(-1, 0).Value', None),
    ('Range("B3").Value = 5: Range("C2").Value = 5\nr = Cells.Find(What:=5).Row\nx = Cells.Find(What:=5).Column', 3),
    ("x = Cells.Find(What:=5).Row", 0),
    ('x = Sheets("Missing").Cells(1, 1).Value', None),
    ('Sheets("Data").Range("A2").Value = 1\nx = Sheets("data").Range("A1:A2").Value', [None, 1]),
    ('x = Sheets("Missing").Range("A1:B1").Value', [None, None]),
    ("x = Cells(Rows.Count, 1).End(xlUp).Row", 1),
    ("x = Cells(1, 1).End(xlDown).Row", 1048576),
    ("For r = 1 To 3: Cells(r, 1).Value = r: Next\nCells(5, 1).Value = 5\nx = Cells(1, 1).End(xlDown).Row", 3),
    ("For r = 1 To 3: Cells(r, 1).Value = r: Next\nCells(5, 1).Value = 5\nx = Cells(4, 1).End(xlDown).Row", 5),
    ("For r = 1 To 3: Cells(r, 1).Value = r: Next\nCells(5, 1).Value = 5\nx = Cells(10, 1).End(xlUp).Row", 5),
    ("For r = 1 To 3: Cells(r, 1).Value = r: Next\nx = Cells(3, 1).End(xlUp).Row", 3),
    ("Cells(2, 1).Value = 1: Cells(2, 2).Value = 1\nx = Cells(2, 1).End(xlToRight).Column", 2),
    ("Cells(2, 4).Value = 1\nx = Cells(2, 9).End(xlToLeft).Column", 4),
    ("Cells(2, 4).Value = 1\nx = Cells(2, 9).End(xlToLeft).Row", 2),
    ("x = ActiveSheet.Range(\"A1\").Value", None),
    ("Set ws = ActiveSheet\nws.Range(\"B1\").Value = 2\nx = ws.Cells(1, 2).Value", 2),
    ("Set r = Range(\"A1:B2,D4\")\nx = r.Areas.Count", 2),
    ('Range("D4").Value = 9\nSet r = Range("A1:B2,D4")\nSet s = r.Areas(2)\nx = s.Value', 9),
    ('Set r = Range("A1:B2,D4").Areas(1.9)\nx = r.Areas.Count', 1),
    ('Set r = Range("A1, C3")\nx = r.Areas.Count', 2),
    ('Set r = Union(Range("A1:B2"), Range("B2:C3"))\nx = r.Areas.Count', 2),
    ('Set r = Union(Range("A1"), Range("B1")).Areas(2)\nr.Value = 6\nx = Range("B1").Value', 6),
    ('Range("A1:C3").Name = "blk"\nSet r = Range("blk")\nx = r.Areas.Count', 1),
    ("Set r = q\nx = r Is Nothing", True),
    ("Set r = Nothing\nx = r Is Nothing", True),
    ('Set r = Range("A1")\nx = r Is Nothing', False),
    ('Set r = Range("B2")\nx = r.Value', None),
    ('Range("A1").Value = 1: Range("B2").Value = "x"\nSet r = Range("A1:B2")\nx = r.Value', [1, None, None, "x"]),
    ('With Sheets("b")\n Set r = Range("A1")\nEnd With\nr.Value = 3\nx = Sheets("b").Range("A1").Value', 3),
    ('With Sheets("b")\n Set r = Range("A1")\nEnd With\nSheets("b").Delete\nr.Value = 3\nx = 1', 1),
    ('Range("A1:B1").Value = 2\nWith Range("A1:B1")\n x = .Value\nEnd With', [2, 2]),
    ('Set r = Range("A1:B5").SpecialCells(xlCellTypeVisible)\nx = r.Areas.Count', 1),
    # The End index follows rows moved by Insert and Delete.
    ('Cells(1, 1).Value = 1: Cells(2, 1).Value = 2\nRange("A1").Insert\nx = Cells(10, 1).End(xlUp).Row', 3),
    ('Cells(1, 1).Value = 1: Cells(3, 1).Value = 2\nRange("A2").Delete\nx = Cells(1, 1).End(xlDown).Row', 2),
]


@pytest.mark.parametrize("body, x", READS)
def test_reads(body, x):
    assert run(body).variables()["x"] == x


READ_FAILURES = [
    ('x = Range("A1,B2").Value', "RangeRead: invalid address 'A1,B2'"),
    ('x = Range("A1:").Offset(1, 1).Value', "RangeOffsetRead: invalid address 'A1:'"),
    ('x = Sheets(1).Range("A1:").Value', "SheetRangeRead: invalid address 'A1:'"),
    ('x = Range("A1:A5000000").Value', "RangeRead: range has more than 4194304 cells"),
    ("x = Workbooks(1).Worksheets(1).Cells(1, 1).Value", "Workbook '1' not found"),
    ("x = Sheets(2).Cells(1, 1).Value", "Sheet index 2 not found"),
    ("x = Cells(0, 1).Value", "Cell row must be a positive integer, got 0"),
    ('Set r = Range("A1:B2,D4").Areas(3)', "Areas: index 3 out of range (range has 2 areas)"),
    ('Set r = Range("A1").Areas(0)', "Areas: index 0 out of range (range has 1 area)"),
    ('Set r = Range("A1,")', "Range: invalid address 'A1,'"),
    ('Set r = Range("A1,C3")\nx = r.Value',
     "Range.Value: multi-area range has no single .Value \u2014 read through .Areas(n) instead"),
    ('Set r = Range("A1,C3")\nr.Value = 1',
     "Range.Value: multi-area range has no single .Value \u2014 write through .Areas(n) instead"),
    ('With Sheets("b")\n Set r = Range("A1")\nEnd With\nSet u = Union(r, Range("B1"))',
     "Union: all ranges must be on the same sheet"),
    ('Set ws = ActiveSheet\nSet u = Union(ws, Range("A1"))', "Union: expected a Range object, got a Worksheet reference"),
    ('Set wb = ThisWorkbook\nSet u = Union(Range("A1"), wb)', "Union: expected a Range object, got a Workbook reference"),
    ('Set u = Union(Range("A1"), nope)',
     "Object variable 'nope' is not set (Set was never called, or it holds Nothing)"),
]


@pytest.mark.parametrize("body, message", READ_FAILURES)
def test_read_failures(body, message):
    fails(body, message)


def test_named_multi_area():
    vm = Vm()
    vm.run(sub('Range("A1,C3").Name = "pair"\nSet r = Range("pair")\nn = r.Areas.Count'), "t")
    assert vm.variables()["n"] == 2
    fails('x = Range("pair").Value', "RangeRead: invalid address 'PAIR'", vm)
    # A name spelled like an address is never consulted.
    run('Range("A1").Name = "AB1"\nRange("AB1").Value = 1', vm)
    assert vm.get_cell(1, 28) == 1 and vm.get_cell(1, 1) is None


def test_object_variables_persist_between_runs():
    vm = run('Set r = Range("B2")')
    run("r.Value = 5", vm)
    assert vm.cells() == {(2, 2): 5}


def test_formula_writes_through_ranges():
    # A2 gets =A2*2: each cell refers to itself, and the end of the run
    # recalculates once (A1 doubles again, A2 stays 0).
    vm = run('Range("A1").Value = 5\nRange("A1:A2").Formula = "=A1*2"')
    assert vm.cells() == {(1, 1): 20, (2, 1): 0}
    vm = run('Sheets("b").Range("A1:B1").Formula = "=1+1"')
    assert vm.get_sheet("b") == {(1, 1): 2, (1, 2): 2}
    assert vm.active_sheet() == "sheet1"
    vm = Vm()
    with pytest.raises(RuntimeError):
        vm.run(sub('With Sheets("b")\nEnd With\nRange("A1:A2").Formula = "=1+"'), "t")
    assert vm.cells() == {}
    assert vm.active_sheet() == "sheet1"


# --- Sheet switches and names --------------------------------------------------

def two_sheets():
    """A workbook of sheet1 (active) and Data."""
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_sheet("sheet1")
    return vm


# (module body on two_sheets(), VBA's value of x, Err.Number when it fails;
# a failing row gives the message instead of the value)
SHEET_SWITCHES_AND_NAMES = [
    # the writes after a switch land on the sheet switched to
    ('Sheets("Data").Select\nRange("A1").Value = 1\n'
     'x = Sheets("Data").Range("A1").Value & "/" & IsEmpty(Sheets("sheet1").Range("A1").Value)', "1/True", None),
    ('Sheets("DATA").Activate\nCells(2, 2).Value = 5\nx = Sheets("data").Cells(2, 2).Value', 5, None),
    ('Worksheets(2).Activate\nRange("A1").Value = 2\nx = Sheets("Data").Range("A1").Value', 2, None),
    ('Sheets("Data").Select\nActiveSheet.Select\nRange("A1").Value = 3\nx = Sheets("Data").Range("A1").Value', 3, None),
    ('Set ws = ActiveSheet\nSheets("Data").Activate\nws.Activate\nRange("A1").Value = 4\n'
     'x = Sheets("sheet1").Range("A1").Value', 4, None),
    ('With Sheets("Data")\n.Activate\nEnd With\nRange("A1").Value = 5\nx = Sheets("Data").Range("A1").Value', 5, None),
    ('Sheets.Add.Name = "Other"\nSheets(1).Activate\nWith Sheets("Data")\nSheets("Other").Select\nEnd With\n'
     'Range("A1").Value = 6\nx = Sheets("Other").Range("A1").Value', 6, None),
    ('Sheets("Nope").Select', "Subscript out of range", 9),
    ('Worksheets(3).Activate', "Subscript out of range", 9),
    ('Sheets(0).Activate', "Subscript out of range", 9),
    ('Set ws = Nothing\nws.Activate', "Object variable or With block variable not set", 91),
    # renames: lookups by the new name, in any case, find the same sheet
    ('ActiveSheet.Name = "Report"\nRange("A1").Value = 1\nx = Sheets("report").Range("A1").Value', 1, None),
    ('Sheets("Data").Name = "Input"\nSheets("Input").Range("A1").Value = 2\nx = Sheets("INPUT").Range("A1").Value',
     2, None),
    ('Sheets(2).Name = 2025\nSheets("2025").Range("A1").Value = 3\nx = Worksheets(2).Range("A1").Value', 3, None),
    ('Set ws = ActiveSheet\nws.Name = "Main"\nws.Range("A1").Value = 4\nx = Sheets("main").Range("A1").Value', 4, None),
    ('Set rg = Sheets("Data").Cells(1, 1)\nSheets("Data").Name = "Input"\nrg.Value = 5\n'
     'x = Sheets("Input").Cells(1, 1).Value', 5, None),
    ('With Sheets("Data")\n.Name = "Input"\n.Cells(1, 1).Value = 6\nEnd With\nx = Sheets("Input").Cells(1, 1).Value',
     6, None),
    ('With Sheets("Data")\nSheets("sheet1").Name = "Main"\nEnd With\nRange("A1").Value = 7\n'
     'x = Sheets("Main").Range("A1").Value', 7, None),
    ('Sheets("Data").Name = "data"\nx = Sheets("DATA").Range("A1").Value', None, None),
    # the formulas of a renamed sheet stay current
    ('Range("B1").Formula = "=A1+1"\nRange("A1").Value = 1\nx = Range("B1").Value\nActiveSheet.Name = "Calc"\n'
     'Range("A1").Value = 5\nx = x & "/" & Range("B1").Value & "/" & Sheets("calc").Range("B1").Value', "2/6/6", None),
    ('Range("A1").Value = 4\nRange("A1").Copy\nActiveSheet.Name = "Src"\nSheets("Data").Paste Destination:=Range("B2")\n'
     'x = Sheets("Data").Range("B2").Value', 4, None),
    ('Sheets("Data").Name = "SHEET1"', "Cannot name sheet 'SHEET1': that name is already taken", 1004),
    ('Sheets("Nope").Name = "x"', "Subscript out of range", 9),
    ('Sheets("Data").Protect\nSheets("Data").Name = "Locked"\nSheets("Locked").Range("A1").Value = 1',
     "Cannot edit: sheet 'Locked' is protected", 1004),
]


@pytest.mark.parametrize("body, want, number", SHEET_SWITCHES_AND_NAMES)
def test_sheet_switches_and_names(body, want, number):
    if number is None:
        got = run(body, two_sheets()).variables()["x"]
        assert got == want and type(got) is type(want)
        return
    vm = fails(body, want, two_sheets())
    assert vm.variables().get("x") is None
    vm = run(f"On Error Resume Next\n{body}\nn = Err.Number", two_sheets())
    assert vm.variables()["n"] == number


def test_a_failed_switch_or_rename_changes_nothing():
    for body, message in [('Sheets("Nope").Activate', "Subscript out of range"),
                          ("Worksheets(3).Select", "Subscript out of range"),
                          ('Sheets("Data").Name = "sheet1"', "Cannot name sheet 'sheet1': that name is already taken")]:
        vm = fails(f'Range("A1").Value = 1\n{body}', message, two_sheets())
        assert vm.active_sheet() == "sheet1"
        assert vm.sheet_names() == ["sheet1", "Data"]
        assert vm.cells() == {(1, 1): 1} and vm.get_sheet("Data") == {}


# A macro neither names nor makes a sheet whose name the .xlsx save refuses:
# (module body on two_sheets(), the name it gives)
REFUSED_SHEET_NAMES = [
    ('ActiveSheet.Name = "a/b"', "a/b"),
    ('Sheets("Data").Name = "q1:q2"', "q1:q2"),
    ('Set ws = ActiveSheet\nws.Name = "[x"', "[x"),
    ('With Sheets("Data")\n.Name = "why?"\nEnd With', "why?"),
    ('Sheets(2).Name = ""', ""),
    (f'ActiveSheet.Name = "{"x" * 32}"', "x" * 32),
    ("ActiveSheet.Name = \"q'\"", "q'"),
    ('Sheets.Add.Name = "a*b"', "a*b"),
    # made by a write to it
    ('Sheets("a/b").Range("A1").Value = 1', "a/b"),
    ('Sheets("a\\b").Cells(1, 1).Value = 1', "a\\b"),
    ('With Sheets("x]")\nRange("A1").Value = 1\nEnd With', "x]"),
    ('Range("A1").Value = 1\nRange("A1").Copy\nSheets("c:d").Paste Destination:=Range("B1")', "c:d"),
]


@pytest.mark.parametrize("body, name", REFUSED_SHEET_NAMES)
def test_sheet_names_the_save_refuses_are_refused_at_once(tmp_path, body, name):
    # The message is the one the save gives for the name.
    named = Vm()
    named.set_sheet(name)
    with pytest.raises(ValueError) as saved:
        named.save_workbook(str(tmp_path / "named.xlsx"))
    vm = fails(body, str(saved.value), two_sheets())
    assert vm.sheet_names() == ["sheet1", "Data"] and vm.active_sheet() == "sheet1"
    assert vm.get_sheet("Data") == {}
    vm = run(f"On Error Resume Next\n{body}\nn = Err.Number", two_sheets())
    assert vm.variables()["n"] == 1004


def test_a_sheet_the_host_named_so_is_still_written():
    vm = two_sheets()
    vm.set_sheet("a/b")
    vm.set_sheet("sheet1")
    run('Sheets("a/b").Range("A1").Value = 1\nSheets("Data").Name = "' + "y" * 31 + '"\nActiveSheet.Name = "it\'s"',
        vm)
    assert vm.get_sheet("a/b") == {(1, 1): 1}
    assert vm.sheet_names() == ["it's", "y" * 31, "a/b"]


def test_renames_and_new_sheets_keep_the_spelling_written():
    vm = two_sheets()
    run('ActiveSheet.Name = "Report"\nSheets("REPORT").Range("A1").Value = 1\n'
        'Sheets("Summary").Range("A1").Value = 2\nWith Worksheets("Notes")\nEnd With\n'
        'Sheets("Data").Name = "DATA"', vm)
    assert vm.sheet_names() == ["Report", "DATA", "Summary", "Notes"]
    assert vm.active_sheet() == "Report"
    assert vm.get_sheet("report") == {(1, 1): 1}
    assert vm.get_sheet("summary") == {(1, 1): 2}


def test_a_renamed_file_sheet_keeps_its_hidden_rows_and_saves_under_its_name(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = 1
    ws.row_dimensions[3].hidden = True
    ws.merge_cells("D1:E2")
    wb.create_sheet("Other")
    path = str(tmp_path / "in.xlsx")
    wb.save(path)
    vm = quorvel.load_workbook(path)
    body = ('Set r = Range("A1:A5").SpecialCells(xlCellTypeVisible)\nx = r.Areas.Count\n'
            'Sheets("Data").Name = "Report"\n'
            'Set r = Range("A1:A5").SpecialCells(xlCellTypeVisible)\ny = r.Areas.Count\n'
            'Sheets("report").Protect\n')
    got = run(body, vm).variables()
    assert (got["x"], got["y"]) == (2, 2)
    assert vm.sheet_names() == ["Report", "Other"]
    fails('Range("A1").Value = 2', "Cannot edit: sheet 'report' is protected", vm)
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    back = openpyxl.load_workbook(out)
    assert back.sheetnames == ["Report", "Other"]
    assert back["Report"]["A1"].value == 1
