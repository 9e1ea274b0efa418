"""Range objects as macros use them: the members of a range, reads that would
read nothing, .Cells inside With, what a value or formula write stores,
formulas that stay current, formulas filled over a range, End, and arrays
written to ranges."""
import datetime
import warnings

import pytest

from quorvel import ExcelError, SkippedStatementWarning, Vm

from macro_helpers import sub

NA = ExcelError("#N/A")


def run(body, vm=None):
    vm = vm or Vm()
    vm.run(sub(body), "t")
    return vm


def check_failure(body, message, number):
    """The body fails with `message` unhandled and sets Err.Number under
    On Error Resume Next."""
    with pytest.raises(RuntimeError) as info:
        run(body)
    assert str(info.value) == message
    got = run(f"On Error Resume Next\n{body}\nn = Err.Number").variables()
    assert got["n"] == number


# --- Members of a range -------------------------------------------------------

# (setup, expression, VBA's value)
RANGE_MEMBERS = [
    ('Set rg = Range("B2:D6")', "rg.Rows.Count", 5),
    ('Set rg = Range("B2:D6")', "rg.Columns.Count", 3),
    ('Set rg = Range("B2:D6")', "rg.Cells.Count", 15),
    ('Set rg = Range("B2:D6")', "rg.Address", "$B$2:$D$6"),
    ('Set rg = Range("A1")', "rg.Address", "$A$1"),
    ('Set rg = Range("D6:B2")', "rg.Address", "$B$2:$D$6"),
    ('Set rg = Range("AA10")', "rg.Rows.Count", 1),
    # the sizes are the first area's; Count covers every area
    ('Set rg = Union(Range("A1:B3"), Range("D1"))', "rg.Rows.Count", 3),
    ('Set rg = Union(Range("A1:B3"), Range("D1"))', "rg.Columns.Count", 2),
    ('Set rg = Union(Range("A1:B3"), Range("D1"))', "rg.Cells.Count", 6),
    ('Set rg = Union(Range("A1:B3"), Range("D1"))', "rg.Count", 7),
    ('Set rg = Union(Range("A1:B3"), Range("D1"))', "rg.Address", "$A$1:$B$3,$D$1"),
    ('Set rg = Union(Range("A1:B3"), Range("D1"))', "rg.Areas.Count", 2),
]


@pytest.mark.parametrize("setup, expr, want", RANGE_MEMBERS)
def test_members_of_a_range_variable(setup, expr, want):
    got = run(f"{setup}\nx = {expr}").variables()["x"]
    assert got == want and type(got) is type(want)


# (With target, member, VBA's value)
WITH_MEMBERS = [
    ('Range("B2:D6")', ".Row", 2),
    ('Range("B2:D6")', ".Column", 2),
    ('Range("B2:D6")', ".Count", 15),
    ('Range("B2:D6")', ".Rows.Count", 5),
    ('Range("B2:D6")', ".Columns.Count", 3),
    ('Range("B2:D6")', ".Cells.Count", 15),
    ('Range("B2:D6")', ".Address", "$B$2:$D$6"),
    ("Cells(4, 3)", ".Address", "$C$4"),
    ("Cells(4, 3)", ".Row", 4),
    ("rg", ".Columns.Count", 2),
    ("rg", ".Address", "$E$1:$F$2"),
]


@pytest.mark.parametrize("target, member, want", WITH_MEMBERS)
def test_members_inside_with(target, member, want):
    got = run(f'Set rg = Range("E1:F2")\nWith {target}\nx = {member}\nEnd With').variables()["x"]
    assert got == want and type(got) is type(want)


def test_rows_count_drives_a_for_loop():
    vm = Vm()
    for row in range(1, 5):
        vm.set_cell(row, 1, row)
    got = run('Set rg = Range("A1:A4")\nt = 0\nFor i = 1 To rg.Rows.Count\nt = t + rg.Cells.Count\nNext', vm)
    assert got.variables()["t"] == 16


# --- Range bindings -------------------------------------------------------------

# (module body, VBA's value of x, Err.Number when it fails; a failing row
# gives the message instead of the value)
RANGE_BINDINGS = [
    # Set to Cells(r, c) binds that one cell, on the active sheet or a named one
    ('Set rg = Range("A1")\nSet rg = Cells(2, 3)\nrg.Value = 5\nx = Range("C2").Value', 5, None),
    ('Set rg = Range("A1")\nSet rg = Cells(2, 3)\nrg.Value = 5\nx = IsEmpty(Range("A1").Value)', True, None),
    ("r = 4\nSet rg = Cells(r, r + 1)\nx = rg.Address", "$E$4", None),
    ("Set rg = Cells(7, 2)\nx = rg.Row * 100 + rg.Column", 702, None),
    ('Sheets.Add.Name = "Data"\nSheets(1).Select\nSet rg = Sheets("Data").Cells(2, 3)\nrg.Value = 7\n'
     'x = Sheets("Data").Range("C2").Value & "/" & IsEmpty(Range("C2").Value)', "7/True", None),
    ('Set rg = Worksheets(1).Cells(1, 1)\nrg.Value = "a"\nx = Range("A1").Value', "a", None),
    ('For i = 1 To 3\nSet rg = Cells(i, 1)\nrg.Value = i * i\nNext\nx = Range("A1:A3").Value', [1, 4, 9], None),
    ('Set rg = Sheets("Nope").Cells(1, 1)', "Subscript out of range", 9),
    ("Set rg = Cells(0, 1)", "Cell row must be a positive integer, got 0", 1004),
    # .Range inside With a range counts from its first cell, as .Cells does
    ('With Range("C3:D4")\n.Range("A1").Value = 1\n.Range("B2:B3").Value = 2\nEnd With\n'
     'x = Range("C3").Value & Range("D4").Value & Range("D5").Value & IsEmpty(Range("A1").Value)', "122True", None),
    ('With Cells(2, 2)\n.Range("A1").Formula = "=1+1"\nEnd With\nx = Range("B2").Value', 2, None),
    ('With Range("C3")\n.Range("A4294967295").Value = 1\nEnd With',
     'Range("A4294967295") of the With range leaves the sheet', 1004),
    # .Formula of a range variable: the formula text, a plain cell's value as
    # a String
    ('Range("A1").Value = 2\nRange("B1").Formula = "=A1*3"\nSet rg = Range("B1")\nx = rg.Formula', "=A1*3", None),
    ('Range("A1").Value = 2\nSet rg = Range("A1")\nx = rg.Formula', "2", None),
    ('Set rg = Range("A1")\nx = rg.Formula', "", None),
    ('Range("A1").Value = 2\nRange("B1").Formula = "=A1*3"\nSet rg = Range("A1:C1")\nx = rg.Formula',
     ["2", "=A1*3", ""], None),
    ('Set rg = Range("A1,C3")\nx = rg.Formula',
     "Range.Formula: multi-area range has no single .Formula \u2014 read through .Areas(n) instead", 1004),
    # members not modelled fail instead of reading Empty
    ('Set rg = Range("B2:D6")\nx = rg.Font.Bold', "Range property 'font' is not supported", 1004),
    ('Set rg = Range("C3")\nx = rg.Text', "Range property 'text' is not supported", 1004),
    ('Set rg = Range("C3")\nx = rg.NumberFormat & ""', "Range property 'numberformat' is not supported", 1004),
    # a bare one-cell Range is its value; several cells are still an Array
    ('Range("A1").Value = 5\nIf Range("A1") = 5 Then x = Range("A1") + 1', 6, None),
    ('x = Range("A1")', None, None),
    ('Range("A1").Value = "a"\nx = Range("A1") & "b"', "ab", None),
    ('Range("A1").Name = "one"\nRange("A1").Value = 4\nx = Range("one") * 2', 8, None),
    ('Range("A1:B1").Value = 3\nx = Range("A1:B1")', [3, 3], None),
    ('Range("B1").Formula = "=A1+1"\nRange("A1").Value = 10\nx = Range("B1")', 11, None),
    ('Range("A1:B1").Value = 3\nx = Range("A1:B1") + 1', "Cannot convert array to number", 13),
]


@pytest.mark.parametrize("body, want, number", RANGE_BINDINGS)
def test_range_bindings(body, want, number):
    if number is None:
        got = run(body).variables()["x"]
        assert got == want and type(got) is type(want)
    else:
        check_failure(body, want, number)


# --- Reads that would read nothing fail -----------------------------------------

ACTIVE_CELL = "'{}' reads the active cell, which is not modelled"
SELECTION = "'{}' reads the selection, which is not modelled"

# (module body, VBA's value of x, Err.Number when it fails; a failing row
# gives the message instead of the value)
READS_OF_NOTHING = [
    # inside With a range or a cell, members read as a range variable's do
    ('Range("A1").Formula = "=1+1"\nWith Range("A1")\nx = .Formula\nEnd With', "=1+1", None),
    ('Range("B2").Value = 4\nWith Cells(2, 2)\nx = .Formula & "/" & .Value2\nEnd With', "4/4", None),
    ('Range("B2").Value = 4\nSet rg = Range("B2")\nx = rg.Value2', 4, None),
    ('With Range("A1:B1")\nx = .Formula\nEnd With', ["", ""], None),
    ('With Range("A1")\nx = .Text\nEnd With', "Range property 'text' is not supported", 1004),
    ('With Cells(1, 1)\nx = .Interior.ColorIndex\nEnd With', "Range property 'interior' is not supported", 1004),
    ('With Range("B2:D6")\nx = .Font.Bold\nEnd With', "Range property 'font' is not supported", 1004),
    # .Formula is a String whatever the cell holds
    ('Range("A1").Value = 5\nSet rg = Range("A1")\nx = TypeName(rg.Formula) & ":" & rg.Formula', "String:5", None),
    ('Range("A1").Value = 1.5\nSet rg = Range("A1")\nx = TypeName(rg.Formula) & ":" & rg.Formula', "String:1.5", None),
    ('Range("A1").Value = True\nSet rg = Range("A1")\nx = rg.Formula', "TRUE", None),
    ('Range("A1").Value = "abc"\nWith Range("A1")\nx = .Formula\nEnd With', "abc", None),
    ('Set rg = Range("A1")\nx = TypeName(rg.Formula)', "String", None),
    # no active cell or selection is kept: reads of them fail
    ("x = ActiveCell.Row", ACTIVE_CELL.format("activecell.row"), 1004),
    ("x = ActiveCell.Value", ACTIVE_CELL.format("activecell.value"), 1004),
    ("x = Selection.Value", SELECTION.format("selection.value"), 1004),
    ("x = Selection.Rows.Count", SELECTION.format("selection.rows.count"), 1004),
    ("With Selection\nx = .Value\nEnd With", "With-block '.value' reads a With target that is not modelled", 1004),
    ("With ActiveCell\nx = .Row\nEnd With", "With-block '.row' reads a With target that is not modelled", 1004),
    # writes to them stay skipped, with their warning
    ("ActiveCell.Value = 1\nSelection.ClearContents\nx = 2", 2, None),
]


@pytest.mark.parametrize("body, want, number", READS_OF_NOTHING)
def test_reads_of_nothing_fail(body, want, number):
    if number is None:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", SkippedStatementWarning)
            got = run(body).variables()["x"]
        assert got == want and type(got) is type(want)
    else:
        check_failure(body, want, number)


# --- .Cells inside With Range -------------------------------------------------

# (With target, writes inside the block, cells afterwards)
WITH_CELLS = [
    ('Range("C3:D4")', ".Cells(1, 1).Value = 5", {(3, 3): 5}),
    ('Range("C3:D4")', ".Cells(2, 2).Value = 6", {(4, 4): 6}),
    # beyond the range, as VBA allows
    ('Range("C3:D4")', ".Cells(3, 1).Value = 7", {(5, 3): 7}),
    ("Cells(2, 2)", ".Cells(1, 2).Value = 8", {(2, 3): 8}),
    ('Union(Range("B2"), Range("F9"))', ".Cells(1, 1).Value = 9", {(2, 2): 9}),
]


@pytest.mark.parametrize("target, body, cells", WITH_CELLS)
def test_cells_inside_with_range_count_from_its_first_cell(target, body, cells):
    assert run(f"With {target}\n{body}\nEnd With").cells() == cells


# (body, message, Err.Number)
WITH_CELLS_FAILURES = [
    ('With Range("C3")\n.Cells(4294967295, 1).Value = 1\nEnd With',
     "Cells(4294967295, 1) of the With range leaves the sheet", 1004),
    ('With Range("C3")\n.Cells(1, 4294967294).Value = 1\nEnd With',
     "Cells(1, 4294967294) of the With range leaves the sheet", 1004),
    ('With Range("C3")\n.Cells(0, 1).Value = 1\nEnd With', "Cell row must be a positive integer, got 0", 1004),
]


@pytest.mark.parametrize("body, message, number", WITH_CELLS_FAILURES)
def test_cells_inside_with_range_off_the_sheet_fail(body, message, number):
    check_failure(body, message, number)


def test_cells_inside_with_worksheet_stay_absolute():
    assert run('With ActiveSheet\n.Cells(2, 3).Value = 1\nEnd With').cells() == {(2, 3): 1}


# --- End from an empty cell ---------------------------------------------------

FILLED = ('Range("A3").Value = 1: Range("A4").Value = 1: Range("A8").Value = 1\n'
          'Range("C2").Value = 1: Range("F2").Value = 1\n')

# (expression, VBA's value) over FILLED
END_FROM_EMPTY = [
    ('Range("A1").End(xlDown).Row', 3),
    ('Range("A5").End(xlDown).Row', 8),
    ('Range("A9").End(xlDown).Row', 1048576),
    ('Range("B1").End(xlDown).Row', 1048576),
    ('Range("A7").End(xlUp).Row', 4),
    ('Range("A2").End(xlUp).Row', 1),
    ('Range("B1").End(xlToRight).Column', 16384),
    ('Range("A2").End(xlToRight).Column', 3),
    ('Range("B2").End(xlToRight).Column', 3),
    ('Range("D2").End(xlToRight).Column', 6),
    ('Range("G2").End(xlToRight).Column', 16384),
    ('Range("E2").End(xlToLeft).Column', 3),
    ('Range("B2").End(xlToLeft).Column', 1),
    ("Cells(5, 1).End(xlDown).Row", 8),
    ("Cells(2, 4).End(xlToRight).Column", 6),
    # from a filled cell, as before: the end of the run of filled cells
    ('Range("A3").End(xlDown).Row', 4),
    ('Range("C2").End(xlToRight).Column', 3),
    # a range starts from its top-left cell
    ('Range("A6:B7").End(xlDown).Row', 8),
    ('Range("A1").End(xlDown).Column', 1),
]


@pytest.mark.parametrize("expr, want", END_FROM_EMPTY)
def test_end_from_an_empty_cell_goes_to_the_next_filled_cell(expr, want):
    assert run(f"{FILLED}x = {expr}").variables()["x"] == want


# --- What a value write stores ------------------------------------------------

# (body, expression read afterwards, VBA's value)
VALUE_WRITES = [
    ('Range("A1").Value = "3"', 'Range("A1").Value', 3),
    ('Range("A1").Value = "-2.5"', 'Range("A1").Value', -2.5),
    ('Range("A1").Value = "1e3"', 'Range("A1").Value', 1000),
    ('Range("A1").Value = ".5"', 'Range("A1").Value', 0.5),
    ('Range("A1").Value = "+5"', 'Range("A1").Value', 5),
    ('Range("A1").Value = "00123"', 'Range("A1").Value', 123),
    ('Range("A1").Value = "99999999999999999999"', 'Range("A1").Value', 1e20),
    ('f = Split("3,4", ",")\nRange("A1").Value = f(0): Range("A2").Value = f(1)',
     'Range("A1").Value + Range("A2").Value', 7),
    ('Cells(1, 1).Value = "12"', "Cells(1, 1).Value * 2", 24),
    ('Range("A1:B1").Value = Array("1", "x")', 'Range("A1").Value + 1', 2),
    ('Range("A1").Offset(0, 1).Value = "8"', 'Range("B1").Value - 1', 7),
    # blanks around a number and thousands separators are read as typing reads them
    ('Range("A1").Value = " 3"', 'Range("A1").Value', 3),
    ('Range("A1").Value = "3 "', 'Range("A1").Value', 3),
    ('Range("A1").Value = "1,000"', 'Range("A1").Value', 1000),
    # texts that read as no number stay texts
    ('Range("A1").Value = "&H10"', 'Range("A1").Value', "&H10"),
    ('Range("A1").Value = "inf"', 'Range("A1").Value', "inf"),
    ('Range("A1").Value = "1e999"', 'Range("A1").Value', "1e999"),
    ('Range("A1").Value = "3x"', 'Range("A1").Value', "3x"),
    # a text starting with "=" is a formula
    ('Range("A1").Value = 2\nRange("B1").Value = "=A1*3"', 'Range("B1").Value', 6),
    ('Range("A1").Value = 2\nCells(1, 2).Value = "=A1+1"', "Cells(1, 2).Value", 3),
    ('Range("A1").Value = 2\nSet rg = Range("B1")\nrg.Value = "=A1-5"', 'Range("B1").Value', -3),
    ('Range("A1:A2").Value = 4\nRange("B1:B2").Value = "=A1*2"', 'Range("B2").Value', 8),
    ('Sheets("s").Range("A1").Value = "=2*21"', 'Sheets("s").Range("A1").Value', 42),
    # "" clears, by value or by formula
    ('Range("A1").Formula = "=1+1"\nRange("A1").Formula = ""', 'IsEmpty(Range("A1").Value)', True),
    ('Range("A1:B2").Value = 1\nRange("A1:B2").Formula = ""', 'IsEmpty(Range("B2").Value)', True),
    ('Range("A1").Value = 1\nSet rg = Range("A1")\nrg.Formula = ""', 'IsEmpty(Range("A1").Value)', True),
]


@pytest.mark.parametrize("body, expr, want", VALUE_WRITES)
def test_value_writes_store_what_typing_would(body, expr, want):
    got = run(f"{body}\nx = {expr}").variables()["x"]
    assert got == want and type(got) is type(want)


def test_cleared_formula_leaves_no_cell():
    assert run('Range("A1:B2").Formula = "=1"\nRange("A1:B2").Formula = ""').cells() == {}


def test_host_writes_keep_number_texts():
    vm = Vm()
    vm.set_cell(1, 1, "3")
    assert vm.get_cell(1, 1) == "3"


# --- A value write reads a text as typing it into a cell does -------------------

# (text written, the cell's value, IsNumeric of the text, CDbl of it or the
# Err.Number it fails with)
TYPED_TEXTS = [
    (" 12", 12, True, 12.0),
    ("12 ", 12, True, 12.0),
    ("1,234", 1234, True, 1234.0),
    ("-1,234,567.5", -1234567.5, True, -1234567.5),
    ("50%", 0.5, True, 0.5),
    ("$5", 5, True, 5.0),
    ("-$5", -5, True, -5.0),
    ("(5)", -5, True, -5.0),
    ("($1,234.50)", -1234.5, True, -1234.5),
    ("00123", 123, True, 123.0),
    ("TRUE", True, False, 13),
    ("false", False, False, 13),
    (" True ", True, False, 13),
    ("'00123", "00123", False, 13),
    ("'=1+1", "=1+1", False, 13),
    ("'TRUE", "TRUE", False, 13),
    # a whole date is a Date; other groupings, words and blanks inside stay texts as written
    ("2024-01-15", datetime.date(2024, 1, 15), False, 13),
    ("1/2", "1/2", False, 13),
    ("1,2", "1,2", False, 13),
    ("- 5", "- 5", False, 13),
    ("5 %", "5 %", False, 13),
    ("€5", "€5", False, 13),
    ("nan", "nan", False, 13),
    ("-inf", "-inf", False, 13),
    ("truth", "truth", False, 13),
    (" x ", " x ", False, 13),
]


@pytest.mark.parametrize("text, stored, numeric, cdbl", TYPED_TEXTS)
def test_value_writes_read_texts_as_typing_does(text, stored, numeric, cdbl):
    got = run(f'Range("A1").Value = "{text}"\na = Range("A1").Value\nb = IsNumeric("{text}")\n'
              f'On Error Resume Next\nc = CDbl("{text}")\nn = Err.Number').variables()
    assert got["a"] == stored and type(got["a"]) is type(stored)
    assert got["b"] is numeric
    if isinstance(cdbl, float):
        assert (got["c"], got["n"]) == (cdbl, 0)
    else:
        assert "c" not in got and got["n"] == cdbl


# (text written, the decimal it stands for, or the text kept and the
# Err.Number CDbl fails with): a percent is read once, as the decimal, by
# value writes, CDbl and Format alike
PERCENT_TEXTS = [
    ("12.3%", 0.123, 0),
    ("1.1%", 0.011, 0),
    ("0.07%", 0.0007, 0),
    ("680.95%", 6.8095, 0),
    ("(1.1%)", -0.011, 0),
    ("-$1,234.5%", -12.345, 0),
    ("1.5e1%", 0.15, 0),
    ("1.1 %", "1.1 %", 13),
]


@pytest.mark.parametrize("text, want, number", PERCENT_TEXTS)
def test_percent_texts_are_read_once_as_decimals(text, want, number):
    got = run(f'Range("A1").Value = "{text}"\na = Range("A1").Value\nf = Format("{text}", "General Number")\n'
              f'On Error Resume Next\nc = CDbl("{text}")\nn = Err.Number').variables()
    assert got["a"] == want and type(got["a"]) is type(want)
    if number:
        assert ("c" in got, got["n"], got["f"]) == (False, number, text)
    else:
        assert (got["c"], got["n"], got["f"]) == (want, 0, repr(want))


# (text written, the cell's value): a whole date is stored as the Date; times,
# dates with a time and texts that are no calendar day stay texts
DATE_TEXTS = [
    ("2024-01-15", datetime.date(2024, 1, 15)),
    ("2024/1/5", datetime.date(2024, 1, 5)),
    ("1/15/2024", datetime.date(2024, 1, 15)),
    (" 2024-02-29 ", datetime.date(2024, 2, 29)),
    ("1900-01-01", datetime.date(1900, 1, 1)),
    ("9999-12-31", datetime.date(9999, 12, 31)),
    ("2023-02-29", "2023-02-29"),
    ("2024-13-01", "2024-13-01"),
    ("15/01/2024", "15/01/2024"),
    ("24-1-15", "24-1-15"),
    ("1899-12-31", "1899-12-31"),
    ("2024 - 1 - 15", "2024 - 1 - 15"),
    ("2024-01-15 13:45", "2024-01-15 13:45"),
    ("10:30", "10:30"),
    ("2024-01-15x", "2024-01-15x"),
    ("555-123-4567", "555-123-4567"),
    ("'2024-01-15", "2024-01-15"),
]


@pytest.mark.parametrize("text, want", DATE_TEXTS)
def test_value_writes_store_whole_dates_as_dates(text, want):
    got = run(f'Range("A1").Value = "{text}"').get_cell(1, 1)
    assert got == want and type(got) is type(want)


def test_a_written_date_is_a_date_to_formulas():
    vm = run('Range("A1").Value = "2024-01-15"\nRange("B1").Formula = "=YEAR(A1)"\nRange("C1").Formula = "=A1+1"\n'
             'Cells(2, 1).Value = "1/15/2024"\nx = (Range("A2").Value = Range("A1").Value)')
    assert (vm.get_cell(1, 2), vm.get_cell(1, 3), vm.variables()["x"]) == (2024, 45307, True)


# (body, the cells it leaves)
TYPED_WRITE_PATHS = [
    ('Cells(1, 1).Value = " 7"', {(1, 1): 7}),
    ('Range("A1:B1").Value = "1,000"', {(1, 1): 1000, (1, 2): 1000}),
    ('Range("A1:B1").Value = Array("50%", "\'7")', {(1, 1): 0.5, (1, 2): "7"}),
    ('Range("A1").Offset(1, 0).Value = "(3)"', {(2, 1): -3}),
    ('Set rg = Range("B2")\nrg.Value = "TRUE"', {(2, 2): True}),
    ('With Range("A1")\n.Value = "$2"\nEnd With', {(1, 1): 2}),
    ('ActiveSheet.Range("A1").Value = "\'"', {(1, 1): ""}),
]


@pytest.mark.parametrize("body, cells", TYPED_WRITE_PATHS)
def test_every_value_write_reads_texts_as_typing_does(body, cells):
    assert run(body).cells() == cells


def test_sheets_value_writes_read_texts_as_typing_does():
    vm = run('Sheets("Data").Range("A1").Value = " 4"\nSheets("Data").Cells(2, 1).Value = "false"')
    assert vm.get_sheet("Data") == {(1, 1): 4, (2, 1): False}


def test_worksheet_functions_count_the_typed_numbers():
    got = run('Range("A1:A5").Value = Array(" 12", "1,234", "50%", "$5", "(5)")\n'
              'x = WorksheetFunction.Sum(Range("A1:A5"))').variables()
    assert got["x"] == 1246.5


def test_host_writes_keep_typed_texts():
    vm = Vm()
    for col, text in enumerate([" 12", "1,234", "TRUE", "'5"], start=1):
        vm.set_cell(1, col, text)
    assert [vm.get_cell(1, c) for c in range(1, 5)] == [" 12", "1,234", "TRUE", "'5"]


# (body, message, Err.Number): a formula text that does not parse fails the write
FORMULA_TEXT_FAILURES = [
    ('Range("A1").Value = "=1+"', "Unexpected end of formula", 1004),
    ('Range("A1").Formula = "=SUM(Sales!B2:B9)"',
     "sheet references such as 'Sales!B2:B9' are not supported in formulas", 1004),
]


@pytest.mark.parametrize("body, message, number", FORMULA_TEXT_FAILURES)
def test_bad_formula_text_fails_the_value_write(body, message, number):
    check_failure(body, message, number)


# --- Formula cells are current after later writes ------------------------------

# (body, variables afterwards)
CURRENT_FORMULAS = [
    ('Range("B1").Formula = "=A1+1"\nRange("A1").Value = 10\nx = Range("B1").Value', {"x": 11}),
    ('Range("B1").Formula = "=A1+1"\nCells(1, 1).Value = 4\nx = Cells(1, 2).Value', {"x": 5}),
    ('Range("C1").Formula = "=B1*2"\nRange("B1").Formula = "=A1+1"\nRange("A1").Value = 1\nx = Range("C1").Value',
     {"x": 4}),
    ('Range("B1").Formula = "=SUM(A1:A3)"\nFor i = 1 To 3\nCells(i, 1).Value = i\nNext\nx = Range("B1").Value',
     {"x": 6}),
    ('Range("B1").Formula = "=A1+1"\nRange("A1").Value = 1\nx = Range("A1:B1").Value', {"x": [1, 2]}),
    ('Range("B1").Formula = "=A1+1"\nRange("A1").Value = 1\nx = Range("A1").Offset(0, 1).Value', {"x": 2}),
    ('Range("B1").Formula = "=A1+1"\nRange("A1").Value = 1\nSet rg = Range("B1")\nx = rg.Value', {"x": 2}),
    ('Range("B1").Formula = "=A1+1"\nRange("A1").Value = 1\nWith Range("B1")\nx = .Value\nEnd With', {"x": 2}),
    ('Range("B1").Formula = "=A1+1"\nRange("A1").Value = 1\nx = Sheets("Sheet1").Cells(1, 2).Value', {"x": 2}),
    ('Range("B1:B2").Formula = "=A1*2"\nRange("A1:A2").Value = 3\nx = WorksheetFunction.Sum(Range("B1:B2"))',
     {"x": 12}),
    ('Range("B1").Formula = "=A1*2"\nRange("A1").Value = 3\nRange("A1").ClearContents\nx = Range("B1").Value',
     {"x": 0}),
    ('Range("B2").Formula = "=A1+1"\nRange("A1").Value = 5\nRange("A1").Copy\nRange("A1").Value = 0\n'
     'Range("A1").Paste\nx = Range("B2").Value', {"x": 6}),
    # manual calculation keeps the value until calculation is automatic again
    ('Application.Calculation = xlCalculationManual\nRange("B1").Formula = "=A1+1"\nRange("A1").Value = 10\n'
     'x = Range("B1").Value\nApplication.Calculation = xlCalculationAutomatic\ny = Range("B1").Value',
     {"x": 1, "y": 11}),
]


@pytest.mark.parametrize("body, want", CURRENT_FORMULAS)
def test_formula_cells_read_current_values(body, want):
    got = run(body).variables()
    assert {k: got[k] for k in want} == want


# (body, cells after the run)
RUN_END_RECALCULATES = [
    ('Range("B1").Formula = "=A1+1"\nRange("A1").Value = 10', {(1, 1): 10, (1, 2): 11}),
    ('Range("B1").Formula = "=A1*A1"\nFor i = 1 To 3\nRange("A1").Value = i\nNext', {(1, 1): 3, (1, 2): 9}),
    ('Application.Calculation = xlCalculationManual\nRange("B1").Formula = "=A1+1"\nRange("A1").Value = 10',
     {(1, 1): 10, (1, 2): 1}),
]


@pytest.mark.parametrize("body, cells", RUN_END_RECALCULATES)
def test_the_end_of_a_run_recalculates(body, cells):
    assert run(body).cells() == cells


def test_host_writes_count_as_writes_for_the_next_run():
    vm = run('Range("B1").Formula = "=A1+1"')
    vm.set_cell(1, 1, 41)
    assert vm.get_cell(1, 2) == 1
    assert run("x = Range(\"B1\").Value", vm).variables()["x"] == 42


MANUAL = "Application.Calculation = xlCalculationManual\n"
B1_READS_A1 = 'Range("B1").Formula = "=A1+1"\n'

# The switch to manual calculation brings formulas up to date with the
# writes before it: (body, VBA's values, Err.Number when it fails; a failing
# row gives the message instead of the values)
SWITCH_TO_MANUAL = [
    (B1_READS_A1 + 'Range("A1").Value = 10\n' + MANUAL + 'x = Range("B1").Value', {"x": 11}, None),
    (B1_READS_A1 + 'Range("A1").Value = 10\n' + MANUAL + 'Range("A1").Value = 20\nx = Range("B1").Value\n'
     'y = WorksheetFunction.Sum(Range("A1:B1"))', {"x": 11, "y": 31}, None),
    # a second switch to manual changes nothing
    (MANUAL + B1_READS_A1 + 'Range("A1").Value = 10\n' + MANUAL + 'x = Range("B1").Value', {"x": 1}, None),
    # a formula that cannot be computed fails the switch, which stands
    (B1_READS_A1 + 'Range("A1").Value = "x"\n' + MANUAL, "Cannot convert 'x' to a number", 1004),
    (B1_READS_A1 + 'Range("A1").Value = "x"\nOn Error Resume Next\n' + MANUAL +
     'n = Err.Number\nRange("A1").Value = 5\nx = Range("B1").Value', {"n": 1004, "x": 1}, None),
]


@pytest.mark.parametrize("body, want, number", SWITCH_TO_MANUAL)
def test_the_switch_to_manual_keeps_the_writes_before_it(body, want, number):
    if number is not None:
        check_failure(body, want, number)
        return
    got = run(body).variables()
    assert {k: got[k] for k in want} == want


def test_the_switch_to_manual_follows_host_writes():
    vm = run(B1_READS_A1)
    vm.set_cell(1, 1, 41)
    assert run(MANUAL + 'x = Range("B1").Value', vm).variables()["x"] == 42
    assert vm.get_cell(1, 2) == 42


def test_a_formula_that_cannot_be_computed_fails_the_read_once():
    body = 'Range("B1").Formula = "=A1+1"\nRange("A1").Value = "x"\nOn Error Resume Next\n'
    got = run(body + 'y = Range("B1").Value\nn = Err.Number\nErr.Clear\nz = Range("B1").Value\nm = Err.Number\n'
              'Range("A1").Value = 2').variables()
    assert (got["n"] != 0, got["z"], got["m"]) == (True, 1, 0)


# --- A formula written to a range moves its references ------------------------

COLUMN_C = 'Range("A1").Value = 1: Range("B1").Value = 2\nFor i = 1 To 4\nCells(i, 3).Value = i * 10\nNext\n'

# (body after COLUMN_C, cells read back, VBA's values)
FORMULA_FILLS = [
    ('Range("D1:D3").Formula = "=C1*2"', "D1:D3", [20, 40, 60]),
    ('Range("E2:F2").Formula = "=A1+B1"', "E2:F2", [3, 12]),
    ('Range("E1:F2").Formula = "=C1"', "E1:F2", [10, None, 20, None]),
    ('Range("E1:E3").Formula = "=SUM(C1:C2)"', "E1:E3", [30, 50, 70]),
    ('Range("E1:E2").Formula = "=C1&""C1"""', "E1:E2", ["10C1", "20C1"]),
    ('Range("E1:E2").Formula = "=LEN(""A1:B2"")+C1"', "E1:E2", [15, 25]),
    ('Range("E1:E2").Formula = "=5"', "E1:E2", [5, 5]),
    ('Range("E1:E2").Value = "=C2+1"', "E1:E2", [21, 31]),
    ('Set rg = Range("E1:E2")\nrg.Formula = "=C1-1"', "E1:E2", [9, 19]),
    ('With Range("E1:E2")\n.Formula = "=C1+C2"\nEnd With', "E1:E2", [30, 50]),
    ('Range("E3:E1").Formula = "=C1"', "E1:E3", [10, 20, 30]),
]


@pytest.mark.parametrize("body, address, want", FORMULA_FILLS)
def test_formula_over_a_range_moves_references(body, address, want):
    got = run(f'{COLUMN_C}{body}\nx = Range("{address}").Value').variables()["x"]
    assert got == want


def test_a_reference_moved_off_the_sheet_is_ref():
    vm = run('Range("A4294967294:A4294967295").Formula = "=B4294967295+1"')
    assert vm.cells() == {(4294967294, 1): 1, (4294967295, 1): ExcelError("#REF!")}


def test_off_sheet_cells_keep_ref_through_recalculation():
    vm = run('Range("A4294967294:A4294967295").Formula = "=B4294967295+1"\nRange("B4294967295").Value = 1')
    vm.recalculate()
    assert vm.cells()[(4294967295, 1)] == ExcelError("#REF!")


# --- Arrays written to ranges -------------------------------------------------

# (body, cells afterwards)
ARRAY_SPREADS = [
    ('Range("A1:C1").Value = Array(1, 2)', {(1, 1): 1, (1, 2): 2, (1, 3): NA}),
    ('Range("A1:B2").Value = Array(1, 2, 3)', {(1, 1): 1, (1, 2): 2, (2, 1): 3, (2, 2): NA}),
    ('Range("A1:A2").Value = Array(1, 2, 3)', {(1, 1): 1, (2, 1): 2}),
    ('Range("A1").Value = Array(7, 8)', {(1, 1): 7}),
    ('Cells(1, 1).Value = Array(7, 8)', {(1, 1): 7}),
    ('Range("A1:B1").Value = Array()', {(1, 1): NA, (1, 2): NA}),
    ('Set rg = Range("A1:A3")\nrg.Value = Array("x")', {(1, 1): "x", (2, 1): NA, (3, 1): NA}),
    ('Range("A1:B1").Value = Array("5", "=1+1")', {(1, 1): 5, (1, 2): 2}),
    ('a = Split("1 2 3 4 5")\nRange("A1:B2").Value = a', {(1, 1): 1, (1, 2): 2, (2, 1): 3, (2, 2): 4}),
]


@pytest.mark.parametrize("body, cells", ARRAY_SPREADS)
def test_arrays_of_another_size_spread_over_the_range(body, cells):
    assert run(body).cells() == cells
