"""SUBTOTAL and AGGREGATE through formula cells."""
import math

import pytest

from quorvel import ExcelError, Vm

DIV0 = ExcelError("#DIV/0!")
NUM = ExcelError("#NUM!")
VALUE = ExcelError("#VALUE!")


def column_a(values):
    """A Vm whose column A holds the values from row 1; None leaves a cell
    absent."""
    vm = Vm()
    for r, v in enumerate(values, start=1):
        if v is not None:
            vm.set_cell(r, 1, v)
    return vm


def same(a, b):
    return a == b and type(a) is type(b)


# 2, 4, a text, 6, an error value, an absent cell
MIXED = [2, 4, "x", 6, DIV0, None]


@pytest.mark.parametrize("text, expected", [
    ("=SUBTOTAL(1,A1:A6)", 4.0),
    ("=SUBTOTAL(2,A1:A6)", 3),
    ("=SUBTOTAL(3,A1:A6)", 5),
    ("=SUBTOTAL(4,A1:A6)", 6),
    ("=SUBTOTAL(5,A1:A6)", 2),
    ("=SUBTOTAL(6,A1:A6)", 48),
    ("=SUBTOTAL(9,A1:A6)", 12),
    # the hundreds act as the units; the number is truncated first
    ("=SUBTOTAL(101,A1:A6)", 4.0),
    ("=SUBTOTAL(109,A1:A6)", 12),
    ("=SUBTOTAL(1009,A1:A6)", 12),
    ("=SUBTOTAL(2.9,A1:A6)", 3),
    ("=SUBTOTAL(TRUE,A1:A6)", 4.0),
    # several arguments reach the handler as they are
    ("=SUBTOTAL(9,A1:A2,A4,10)", 22),
    ("=SUBTOTAL(4,A1:A2,A4:A6)", 6),
    # one range has no size cap, as SUM's own reading
    ("=SUBTOTAL(9,A1:A4000000000)", 12),
    ("=SUBTOTAL(1,A4000000000:A1)", 4.0),
])
def test_subtotal_codes(text, expected, formula_value):
    assert same(formula_value(text, column_a(MIXED)), expected)


@pytest.mark.parametrize("text, expected", [
    ("=AGGREGATE(1,0,A1:A6)", 4.0),
    ("=AGGREGATE(2,0,A1:A6)", 3),
    ("=AGGREGATE(3,0,A1:A6)", 5),
    ("=AGGREGATE(4,0,A1:A6)", 6),
    ("=AGGREGATE(5,0,A1:A6)", 2),
    ("=AGGREGATE(6,0,A1:A6)", 48),
    ("=AGGREGATE(9,0,A1:A6)", 12),
    ("=AGGREGATE(12,0,A1:A6)", 4),
    ("=AGGREGATE(14,0,A1:A6,1)", 6),
    ("=AGGREGATE(15,0,A1:A6,1)", 2),
    ("=AGGREGATE(16,0,A1:A6,0.25)", 3),
    ("=AGGREGATE(16,0,A1:A6,0.4)", 3.6),
    ("=AGGREGATE(109,0,A1:A6)", 12),
    ("=AGGREGATE(9,0,A1:A2,A4,10)", 22),
    # the fourth argument of 14, 15 and 16 is k: missing #VALUE!, outside
    # 1..n #NUM!
    ("=AGGREGATE(14,6,A1:A4,2)", 4),
    ("=AGGREGATE(15,6,A1:A4,3)", 6),
    ("=AGGREGATE(14,0,A1:A6)", VALUE),
    ("=AGGREGATE(16,0,A1:A6)", VALUE),
    ("=AGGREGATE(15,0,A1:A6,4)", NUM),
    ("=AGGREGATE(14,0,A1:A6,0)", NUM),
    ("=AGGREGATE(14,0,B1:B2,1)", NUM),
    # no numbers: the empty product and sum
    ("=AGGREGATE(6,0,B1:B2)", 1),
    ("=AGGREGATE(9,0,B1:B2)", 0),
    ("=AGGREGATE(2,0,B1:B2)", 0),
    ("=AGGREGATE(3,0,B1:B2)", 0),
    # an even count: the two middle numbers' mean
    ("=AGGREGATE(12,0,A1:A2)", 3),
    ("=AGGREGATE(12,0,A1:A2,5)", 4),
    ("=AGGREGATE(12,0,1,2,3,4)", 2.5),
])
def test_aggregate_codes(text, expected, formula_value):
    assert same(formula_value(text, column_a(MIXED)), expected)


# The options change nothing but whether nested totals count (tested below):
# error values are never numbers, and hidden rows are not seen by a formula
# (test below).
@pytest.mark.parametrize("options", range(8))
@pytest.mark.parametrize("code, expected", [("9", 12), ("4", 6), ("3", 5), ("14", 6)])
def test_aggregate_options_skip_errors(options, code, expected, formula_value):
    k = ",1" if code == "14" else ""
    text = f"=AGGREGATE({code},{options},A1:A6{k})"
    assert same(formula_value(text, column_a(MIXED)), expected)


def test_hidden_rows_are_not_consulted(tmp_path, formula_value):
    openpyxl = pytest.importorskip("openpyxl")
    import quorvel

    wb = openpyxl.Workbook()
    ws = wb.active
    for r, v in enumerate([1, 10, 100], start=1):
        ws.cell(r, 1, v)
    ws.row_dimensions[2].hidden = True
    path = str(tmp_path / "hidden.xlsx")
    wb.save(path)
    vm = quorvel.load_workbook(path)
    for text in ["=SUBTOTAL(9,A1:A3)", "=SUBTOTAL(109,A1:A3)", "=AGGREGATE(9,5,A1:A3)"]:
        assert formula_value(text, vm) == 111


# NaN data: the sorted copies put NaN last, so the answers are numbers.
@pytest.mark.parametrize("text, expected", [
    ("=AGGREGATE(14,0,A1:A3,1)", 3),
    ("=AGGREGATE(15,0,A1:A3,1)", 1),
    ("=AGGREGATE(12,0,A1:A3)", 3),
    ("=AGGREGATE(4,0,A1:A3)", 3),
    ("=AGGREGATE(5,0,A1:A3)", 1),
    # the order-statistics handlers share the sorting
    ("=MEDIAN(A1:A3)", 3),
    ("=SMALL(A1:A3,2)", 3),
    ("=LARGE(A1:A3,2)", 1),
])
def test_aggregate_with_nan(text, expected, formula_value):
    vm = column_a([3, math.nan, 1])
    assert same(formula_value(text, vm), expected)


@pytest.mark.parametrize("text, message", [
    ("=SUBTOTAL(9)", "SUBTOTAL requires at least 2 arguments"),
    ("=AGGREGATE(9,0)", "AGGREGATE requires at least 3 arguments"),
    ("=SUBTOTAL(7,A1:A6)", "SUBTOTAL: unsupported function_num 7"),
    ("=SUBTOTAL(107,A1:A6)", "SUBTOTAL: unsupported function_num 7"),
    ("=SUBTOTAL(8,A1:A6)", "SUBTOTAL: unsupported function_num 8"),
    ("=SUBTOTAL(10,A1:A6)", "SUBTOTAL: unsupported function_num 10"),
    ("=SUBTOTAL(11,A1:A6)", "SUBTOTAL: unsupported function_num 11"),
    ("=SUBTOTAL(0,A1:A6)", "SUBTOTAL: unsupported function_num 0"),
    ("=SUBTOTAL(-5,A1:A6)", "SUBTOTAL: unsupported function_num 0"),
    ("=SUBTOTAL(10000000000,A1:A6)", "SUBTOTAL: unsupported function_num 95"),
    # reported before the values are read
    ("=SUBTOTAL(7,A1:B1000000)", "SUBTOTAL: unsupported function_num 7"),
    ("=SUBTOTAL(\"abc\",A1:A6)", "Cannot convert 'abc' to a number"),
    ("=SUBTOTAL(A1:A2,A1:A6)", "Range cannot be used as a scalar value"),
    ("=SUBTOTAL(NA(),A1:A6)", "#N/A"),
    # the forwarded handlers speak for themselves
    ("=SUBTOTAL(1,B1:B3)", "AVERAGE: no numeric values"),
    ("=SUBTOTAL(4,B1:B3)", "MAX: no numeric values"),
    ("=SUBTOTAL(5,B1:B3)", "MIN: no numeric values"),
    ("=SUBTOTAL(9,A1:A6,B1:B1000001)", "Range too large (1000001 cells); maximum is 1,000,000"),
    ("=AGGREGATE(0,0,A1:A6)", "AGGREGATE: unsupported function_num 0"),
    ("=AGGREGATE(7,0,A1:A6)", "AGGREGATE: unsupported function_num 7"),
    ("=AGGREGATE(8,0,A1:A6)", "AGGREGATE: unsupported function_num 8"),
    ("=AGGREGATE(10,0,A1:A6)", "AGGREGATE: unsupported function_num 10"),
    ("=AGGREGATE(11,0,A1:A6)", "AGGREGATE: unsupported function_num 11"),
    ("=AGGREGATE(13,0,A1:A6)", "AGGREGATE: unsupported function_num 13"),
    ("=AGGREGATE(17,0,A1:A6)", "AGGREGATE: unsupported function_num 17"),
    # the data is read before the number is judged
    ("=AGGREGATE(13,0,B1:B2000000)", "Range too large (2000000 cells); maximum is 1,000,000"),
    ("=AGGREGATE(9,\"abc\",A1:A6)", "Cannot convert 'abc' to a number"),
    ("=AGGREGATE(9,A1:A2,A1:A6)", "Range cannot be used as a scalar value"),
    ("=AGGREGATE(1,0,B1:B2)", "AGGREGATE: no values"),
    ("=AGGREGATE(4,0,B1:B2)", "AGGREGATE: no values"),
    ("=AGGREGATE(5,0,B1:B2)", "AGGREGATE: no values"),
    ("=AGGREGATE(12,0,B1:B2)", "AGGREGATE: no values"),
    ("=AGGREGATE(14,0,A1:A6,1,2)", "AGGREGATE: function 14 takes one array and k"),
    ("=AGGREGATE(16,0,A1:A6,0.5,1)", "AGGREGATE: function 16 takes one array and k"),
    ("=AGGREGATE(16,0,A1:A6,2)", "PERCENTILE: k must be 0 to 1"),
])
def test_failures(text, message, formula_fails):
    formula_fails(text, message, column_a(MIXED))


def nested_totals():
    """AD2:AD8 hold two groups and their totals: 10, 20, their SUBTOTAL, 15,
    35, their AGGREGATE, an absent cell. The numbers add to 80, the cells to
    160."""
    vm = Vm()
    col = 30  # AD
    for row, v in [(2, 10), (3, 20), (5, 15), (6, 35)]:
        vm.set_cell(row, col, v)
    vm.set_cell_formula(4, col, "=SUBTOTAL(9,AD2:AD3)")
    vm.set_cell_formula(7, col, "=AGGREGATE(9,0,AD5:AD6)")
    vm.set_cell(1, 1, 1)  # A1: a column offset
    return vm


# Nested totals are left out of every area, however it is reached: a range,
# OFFSET, INDIRECT or INDEX; AGGREGATE leaves them out for options 0 to 3
# and counts them for 4 to 7.
@pytest.mark.parametrize("text, expected", [
    ("=SUBTOTAL(9,AD2:AD8)", 80),
    ("=SUBTOTAL(9,OFFSET(AD2,0,0,7,1))", 80),
    ("=SUBTOTAL(9,OFFSET(AC2:AC8,0,A1))", 80),
    ("=SUBTOTAL(9,INDIRECT(\"AD2:AD8\"))", 80),
    ("=SUBTOTAL(9,INDEX(AD2:AD8,0,1))", 80),
    ("=SUBTOTAL(9,INDEX(AC2:AD8,0,2))", 80),
    ("=SUBTOTAL(9,INDEX(AD2:AD8,3))", 0),
    ("=SUBTOTAL(9,INDEX(AD2:AD8,2))", 20),
    ("=SUBTOTAL(2,OFFSET(AD2,0,0,7,1))", 4),
    ("=SUBTOTAL(3,INDIRECT(\"AD2:AD8\"),5)", 5),
    ("=SUBTOTAL(4,INDEX(AD2:AD8,0,1))", 35),
    ("=SUBTOTAL(1,OFFSET(AD2,0,0,7,1))", 20.0),
    ("=SUBTOTAL(9,OFFSET(AD2,0,0,0,1))", 0),
    ("=SUM(OFFSET(AD2,0,0,7,1))", 160),
    ("=AGGREGATE(9,0,AD2:AD8)", 80),
    ("=AGGREGATE(9,3,OFFSET(AD2,0,0,7,1))", 80),
    ("=AGGREGATE(9,3.9,INDIRECT(\"AD2:AD8\"))", 80),
    ("=AGGREGATE(9,4,AD2:AD8)", 160),
    ("=AGGREGATE(9,6,INDEX(AD2:AD8,0,1))", 160),
    ("=AGGREGATE(9,7,AD2:AD8)", 160),
    ("=AGGREGATE(4,5,AD2:AD8)", 50),
    ("=AGGREGATE(4,1,AD2:AD8)", 35),
    ("=AGGREGATE(14,2,AD2:AD8,1)", 35),
    ("=AGGREGATE(14,4,AD2:AD8,1)", 50),
    ("=AGGREGATE(2,5,AD2:AD8,AD4)", 7),
    ("=AGGREGATE(2,1,AD2:AD8,AD4)", 4),
])
def test_nested_totals_in_every_area(text, expected, formula_value):
    assert same(formula_value(text, nested_totals()), expected)


# A called area is read once: its own arguments are evaluated once, its
# failures are SUBTOTAL's, and an unsupported number is still reported
# before any argument is read.
@pytest.mark.parametrize("text, message", [
    ("=SUBTOTAL(9,OFFSET(AD2,0,0,1/0,1))", "#DIV/0!"),
    ("=SUBTOTAL(9,INDIRECT(\"zz\"))", "INDIRECT: invalid reference 'zz'"),
    ("=SUBTOTAL(9,INDEX(AD2,1))", "INDEX: table argument must be a range"),
    ("=SUBTOTAL(9,OFFSET(AD2,0))", "OFFSET requires at least 3 arguments"),
    ("=SUBTOTAL(9,OFFSET(AD2,0,0,2000000,1))", "OFFSET: result too large (2000000 values); maximum is 1,000,000"),
    ("=SUBTOTAL(7,OFFSET(AD2,1/0,0))", "SUBTOTAL: unsupported function_num 7"),
])
def test_nested_total_areas_fail_as_their_functions(text, message, formula_fails):
    formula_fails(text, message, nested_totals())



# An area reached through OFFSET, INDIRECT or INDEX reads formula cells that
# the same recalculation computes, and still leaves the nested totals out.
def test_nested_totals_of_reached_areas_follow_recalculation():
    vm = nested_totals()
    vm.set_cell_formula(2, 30, "=A1*10")  # AD2
    vm.set_cell_formula(1, 2, "=SUBTOTAL(9,OFFSET(AD2,0,0,7,1))")
    vm.set_cell_formula(1, 3, "=SUBTOTAL(9,INDIRECT(\"AD2:AD8\"))")
    vm.set_cell_formula(1, 4, "=SUBTOTAL(9,INDEX(AD2:AD8,0,1))")
    vm.set_cell_formula(1, 5, "=AGGREGATE(9,4,OFFSET(AD2,0,0,7,1))")
    vm.recalculate()
    assert [vm.get_cell(1, c) for c in (2, 3, 4, 5)] == [80, 80, 80, 160]
    vm.set_cell(1, 1, 3)
    vm.recalculate()
    assert [vm.get_cell(1, c) for c in (2, 3, 4, 5)] == [100, 100, 100, 200]
