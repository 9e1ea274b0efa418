"""Range objects as macros use them: the members of a range, .Cells inside
With, what a value or formula write stores, formulas that stay current,
formulas filled over a range, End, and arrays written to ranges."""
import pytest

from quorvel import ExcelError, Vm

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
    # other members keep reading Empty
    ('Set rg = Range("B2:D6")', "rg.Font.Bold", None),
    ('Set rg = Range("B2:D6")', "rg.Text", None),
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
    ('Range("B2:D6")', ".Font.Bold", None),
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
