"""Reference functions through formula cells: INDEX, CHOOSE, OFFSET, INDIRECT,
ADDRESS, ROW, COLUMN and FORMULATEXT."""
import pytest

from quorvel import ExcelError, Vm


def grid():
    """A1:C3 hold 1..9 row by row; E1 holds a formula."""
    vm = Vm()
    for row in range(1, 4):
        for col in range(1, 4):
            vm.set_cell(row, col, (row - 1) * 3 + col)
    vm.set_cell_formula(1, 5, "=A1+B1")
    return vm


@pytest.mark.parametrize("text, expected", [
    # INDEX: the cell at that place in the table (corners put in order); a
    # row or column of 0 gives the whole column or row, one index into a table
    # of several rows and columns its row; outside it is #REF!
    ("=INDEX(A1:B2,2,2)", 5),
    ("=INDEX(A1:B2,1)", [1, 2]),
    ("=INDEX(A1:A2,2)", 4),
    ("=INDEX(A1:C3,2)", [4, 5, 6]),
    ("=INDEX(C3:A1,3)", [7, 8, 9]),
    ("=INDEX(A1:C1,2)", 2),
    ("=INDEX(A1:C3,0)", [1, 2, 3, 4, 5, 6, 7, 8, 9]),
    ("=INDEX(A1:C3,4)", ExcelError("#REF!")),
    ("=SUM(INDEX(A1:C3,3))", 24),
    ("=INDEX(A1:B2,3,1)", ExcelError("#REF!")),
    ("=INDEX(A2:B3,0,1)", [4, 7]),
    ("=INDEX(B2:A1,1,1)", 1),
    ("=INDEX(A1:B2,2.9,1.5)", 4),
    ("=INDEX(A1:B2,0,0)", [1, 2, 4, 5]),
    ("=INDEX(A1:B2,-5,1)", ExcelError("#REF!")),
    ("=INDEX(A1:B3,\"2\",\"2\")", 5),
    # far beyond the last row or column: never a wrapped one
    ("=INDEX(A2:A3,4294967295,1)", ExcelError("#REF!")),
    ("=INDEX(B1:B2,1,4294967295)", ExcelError("#REF!")),
    ("=INDEX(A1:A2,99999999999*99999999999,1)", ExcelError("#REF!")),
    # CHOOSE evaluates only the chosen value
    ("=CHOOSE(2,\"a\",\"b\",\"c\")", "b"),
    ("=CHOOSE(2,1/0,\"b\")", "b"),
    ("=CHOOSE(1.9,\"a\",\"b\")", "a"),
    ("=CHOOSE(1,NA(),\"b\")", ExcelError("#N/A")),
    ("=CHOOSE(3,1,2,B2)", 5),
    # OFFSET: one cell, or an area's values by height and width; #REF! off
    # the sheet
    ("=OFFSET(B2,1,1)", 9),
    ("=OFFSET(B2,-1,0)", 2),
    ("=OFFSET(B2,0,-1)", 4),
    ("=OFFSET(B2,-2,0)", ExcelError("#REF!")),
    ("=OFFSET(B2,0,-2)", ExcelError("#REF!")),
    ("=OFFSET(B2:D4,1,1,2,2)", [9, None, None, None]),
    ("=OFFSET(B2,1,1,1,1)", 9),
    ("=OFFSET(B2,5,5)", None),
    ("=OFFSET(B2,4294967293,0)", None),
    ("=OFFSET(B2,4294967294,0)", ExcelError("#REF!")),
    ("=OFFSET(B2,0,4294967294)", ExcelError("#REF!")),
    ("=OFFSET(B2,9223372036854775807,0)", ExcelError("#REF!")),
    ("=OFFSET(B2,-9223372036854775808,0)", ExcelError("#REF!")),
    ("=OFFSET(B2,99999999999*99999999999,-99999999999*99999999999)", ExcelError("#REF!")),
    # a height or width left out is the reference's own (corners in order)
    ("=OFFSET(A1:B2,1,1)", [5, 6, 8, 9]),
    ("=OFFSET(B2:A1,1,1)", [5, 6, 8, 9]),
    ("=SUM(OFFSET(A1:C3,1,1))", 28),
    ("=OFFSET(A1:A3,0,2)", [3, 6, 9]),
    ("=OFFSET(A1:C1,2,0)", [7, 8, 9]),
    ("=OFFSET(A1:B2,1,1,1)", [5, 6]),
    ("=OFFSET(A1:B2,0,0,3)", [1, 2, 4, 5, 7, 8]),
    ("=OFFSET(A1:B2,4294967294,0)", ExcelError("#REF!")),
    # INDIRECT: a cell's value, or a range's values row by row
    ("=INDIRECT(\" b3 \")", 8),
    ("=INDIRECT(\"A1:B2\")", [1, 2, 4, 5]),
    ("=INDIRECT(\"c2:a1\")", [1, 2, 3, 4, 5, 6]),
    ("=INDIRECT(\"Z99\")", None),
    ("=INDIRECT(\"A\"&2)", 4),
    ("=INDIRECT(\"A1\",FALSE,1/0)", 1),
    # ADDRESS
    ("=ADDRESS(3,2)", "$B$3"),
    ("=ADDRESS(3,2,1)", "$B$3"),
    ("=ADDRESS(3,2,2)", "B$3"),
    ("=ADDRESS(3,2,3)", "$B3"),
    ("=ADDRESS(3,2,4)", "B3"),
    ("=ADDRESS(3,2,9)", "B3"),
    ("=ADDRESS(3,2,-1)", "B3"),
    ("=ADDRESS(1,28)", "$AB$1"),
    ("=ADDRESS(0,0)", "$$0"),
    ("=ADDRESS(-4,99999999999)", "$MWLQKWU$0"),
    ("=ADDRESS(3,2,2,FALSE,\"Sheet\")", "B$3"),
    # ROW and COLUMN: the first corner as written, else the calling cell
    # (the fixture writes the formula at row 100, column 20)
    ("=ROW()", 100),
    ("=COLUMN()", 20),
    ("=ROW(B5)", 5),
    ("=ROW(B5:C9)", 5),
    ("=ROW(C9:B5)", 9),
    ("=COLUMN(C2)", 3),
    ("=COLUMN(D1:B1)", 4),
    ("=ROW(7)", 1),
    ("=COLUMN(\"x\")", 1),
    ("=ROW(B5,1/0,\"x\")", 5),
    # a reference INDEX, OFFSET or INDIRECT computes: its first corner too
    ("=ROW(OFFSET(B5,2,1))", 7),
    ("=COLUMN(OFFSET(B5,2,1,3,2))", 3),
    ("=ROW(INDIRECT(\"D12:C9\"))", 9),
    ("=COLUMN(INDEX(A1:D4,2,3))", 3),
    ("=ROW(INDEX(A1:D4,0,2))", 1),
    ("=ROW(OFFSET(A1,-1,0))", ExcelError("#REF!")),
    ("=COLUMN(INDEX(A1:B2,3,1))", ExcelError("#REF!")),
    # FORMULATEXT
    ("=FORMULATEXT(E1)", "=A1+B1"),
    ("=FORMULATEXT(E1:F2)", "=A1+B1"),
    ("=FORMULATEXT(A1)", ExcelError("#N/A")),
    ("=FORMULATEXT(Z9)", ExcelError("#N/A")),
    ("=FORMULATEXT(1)", ExcelError("#VALUE!")),
    ("=FORMULATEXT(\"E1\")", ExcelError("#VALUE!")),
])
def test_reference_values(text, expected, formula_value):
    value = formula_value(text, grid())
    assert value == expected
    assert type(value) is type(expected)


@pytest.mark.parametrize("text, message", [
    # counts
    ("=INDEX(A1:B2)", "INDEX requires 2 or 3 arguments"),
    ("=INDEX(A1:B2,1,1,1)", "INDEX requires 2 or 3 arguments"),
    ("=CHOOSE(1)", "CHOOSE requires at least 2 arguments"),
    ("=OFFSET(A1,1)", "OFFSET requires at least 3 arguments"),
    ("=OFFSET(B2,1,1,1/0,\"x\")", "#DIV/0!"),
    ("=INDIRECT()", "INDIRECT requires 1 argument"),
    ("=ADDRESS(1)", "ADDRESS requires at least 2 arguments"),
    ("=FORMULATEXT()", "FORMULATEXT requires 1 argument"),
    ("=FORMULATEXT(A1,A2)", "FORMULATEXT requires 1 argument"),
    # shapes of the reference arguments
    ("=INDEX(A1,1)", "INDEX: table argument must be a range"),
    ("=INDEX(5,1,1)", "INDEX: table argument must be a range"),
    ("=OFFSET(5,1,1)", "OFFSET: first argument must be a cell reference"),
    ("=OFFSET(\"B2\",1,1)", "OFFSET: first argument must be a cell reference"),
    # CHOOSE's index
    ("=CHOOSE(4,\"a\",\"b\",\"c\")", "CHOOSE: index out of range"),
    ("=CHOOSE(0.5,\"a\")", "CHOOSE: index out of range"),
    ("=CHOOSE(-1,\"a\")", "CHOOSE: index out of range"),
    ("=CHOOSE(1,A1:A2)", "Range cannot be used as a scalar value"),
    # INDIRECT of values that are no text, and texts that are no address
    ("=INDIRECT(5)", "INDIRECT: expected string, got 5"),
    ("=INDIRECT(2.5)", "INDIRECT: expected string, got 2.5"),
    ("=INDIRECT(TRUE)", "INDIRECT: expected string, got True"),
    ("=INDIRECT(Z99)", "INDIRECT: expected string, got "),
    ("=INDIRECT(NA())", "INDIRECT: expected string, got #N/A"),
    ("=INDIRECT(\"total\")", "INDIRECT: invalid reference 'total'"),
    ("=INDIRECT(\" total \")", "INDIRECT: invalid reference ' total '"),
    ("=INDIRECT(\"\")", "INDIRECT: invalid reference ''"),
    ("=INDIRECT(\"12\")", "INDIRECT: invalid reference '12'"),
    ("=INDIRECT(\"A1B\")", "INDIRECT: invalid reference 'A1B'"),
    ("=INDIRECT(\"A1:\")", "INDIRECT: invalid reference 'A1:'"),
    ("=INDIRECT(\"A99999999999\")", "INDIRECT: invalid reference 'A99999999999'"),
    ("=INDIRECT(\"A1:B2:C3\")", "INDIRECT: invalid reference 'A1:B2:C3'"),
    # argument failures pass up unchanged
    ("=INDEX(A1:B2,\"x\")", "Cannot convert 'x' to a number"),
    ("=INDEX(A1:B2,1,NA())", "#N/A"),
    ("=OFFSET(B2,A1:A2,0)", "Range cannot be used as a scalar value"),
    ("=ADDRESS(1,\"c\")", "Cannot convert 'c' to a number"),
    ("=ROW(A1:B2+1)", "Range cannot be used as a scalar value"),
    ("=COLUMN(1/\"a\")", "Cannot convert 'a' to a number"),
    ("=ROW(INDIRECT(5))", "INDIRECT: expected string, got 5"),
    ("=COLUMN(OFFSET(A1,\"x\",0))", "Cannot convert 'x' to a number"),
])
def test_reference_failures(text, message, formula_fails):
    vm = grid()
    formula_fails(text, message, vm, 10, 10)
    assert vm.get_cell(10, 10) is None


def test_reference_results_recalculate():
    vm = grid()
    vm.set_cell_formula(10, 1, "=INDEX(A1:C3,3,3)")
    vm.set_cell_formula(10, 2, "=OFFSET(A1,2,2)")
    vm.set_cell_formula(10, 3, "=INDIRECT(\"C3\")")
    vm.set_cell(3, 3, "new")
    vm.recalculate()
    assert [vm.get_cell(10, c) for c in (1, 2, 3)] == ["new", "new", "new"]
