"""Array functions through formula cells: FILTER, SORT, SORTBY and UNIQUE;
SEQUENCE, TRANSPOSE, the stacking, flattening and wrapping functions;
CHOOSECOLS, CHOOSEROWS, DROP and TAKE. Arrays come back as flat row-major
lists."""
import datetime

import pytest

from quorvel import ExcelError, Vm

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
NUM = ExcelError("#NUM!")
DATE1 = datetime.date(1900, 1, 1)


def sheet(columns):
    """A Vm whose columns A, B, ... hold the given lists from row 1; None
    leaves a cell absent, DATE1 stores the Date of serial 1."""
    vm = Vm()
    for c, values in enumerate(columns, start=1):
        for r, v in enumerate(values, start=1):
            if v is DATE1:
                vm.set_cell_formula(r, c, "=WORKDAY.INTL(1,0)")
            elif v is not None:
                vm.set_cell(r, c, v)
    return vm


def same(a, b):
    """Equal with the same Python types, lists element by element."""
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b and type(a) is type(b)


FIVE = [[1, 2, 3, 4, 5]]
MIXED = [[3, "abc", 1, True]]
GRID = [[1, 4], [2, 5], [3, 6]]  # A1:C2 reads 1 2 3 / 4 5 6

CASES = [
    # SORT: numbers (numeric texts by their number), then other texts, then
    # Booleans, then errors, the order reversed when descending; Empty last
    # either way; ties keep their input order
    (MIXED, "=SORT(A1:A4)", [1, 3, "abc", True]),
    (MIXED, "=SORT(A1:A4,5,-1)", [True, "abc", 3, 1]),
    (MIXED, "=SORT(A1:A4,1,-0.5)", [1, 3, "abc", True]),
    # arguments past those used are never evaluated (a range would fail)
    (MIXED, "=SORT(A1:A4,B1:B2)", [1, 3, "abc", True]),
    (MIXED, "=SORT(A1:A4,B1:B2,1,B1:B2)", [1, 3, "abc", True]),
    (MIXED, "=UNIQUE(A1:A4,B1:B2)", [3, "abc", 1, True]),
    ([[1, 2], [1, 0]], "=FILTER(A1:A2,B1:B2,0,B1:B2)", 1),
    ([["10", 9, None, -1.5, "x", NA]], "=SORT(A1:A6)", [-1.5, 9, "10", "x", NA, None]),
    ([["10", 9, None, -1.5, "x", NA]], "=SORT(A1:A6,1,-1)", [NA, "x", "10", 9, -1.5, None]),
    ([[2, DATE1, 1.0, 0]], "=SORT(A1:A4)", [0, DATE1, 1.0, 2]),
    # NaN keys go last in either direction (a NaN shows as #NUM!); the text
    # "nan" is no number and sorts with the texts
    ([[float("nan"), 2, "nan", 1]], "=SORT(A1:A4)", [1, 2, "nan", NUM]),
    ([[float("nan"), 2, "nan", 1]], "=SORT(A1:A4,1,-1)", ["nan", 2, 1, NUM]),
    ([["nan", 2, "x", 1]], "=SORTBY(A1:A4,A1:A4,-1)", ["x", "nan", 2, 1]),
    # a two-dimensional range is one list
    (GRID, "=SORT(A1:C2,1,-1)", [6, 5, 4, 3, 2, 1]),
    ([[7]], "=SORT(A1)", 7),
    ([[]], "=SORT(SEQUENCE(3),1,-1)", [3, 2, 1]),
    ([[]], "=SORT(A1:A3)", [None, None, None]),
    # SORTBY: data in the order of the keys beside it
    ([["a", "b", "c", "d"], [2, 1, 2, 0]], "=SORTBY(A1:A4,B1:B4)", ["d", "b", "a", "c"]),
    ([["a", "b", "c", "d"], [2, 1, 2, 0]], "=SORTBY(A1:A4,B1:B4,-1)", ["a", "c", "b", "d"]),
    ([["a", "b", "c"], ["z", 5, 1]], "=SORTBY(A1:A3,B1:B3,1,C1:C2)", ["c", "b", "a"]),
    # FILTER: rows whose mask entry is true
    ([["a", "b", "c"], [1, 2, 3], [True, 0, "yes"]], "=FILTER(A1:B3,C1:C3)", ["a", 1, "c", 3]),
    ([[1, 2, 3, 4, 5], [5, "x", "3", 1, 9]], "=FILTER(A1:A5,B1:B5>2)", [1, 3, 5]),
    ([[1, 2, 3, 4, 5], [0, 7, 0, None, -1]], "=FILTER(A1:A5,B1:B5+0)", [2, 5]),
    ([[1, 2, 3, 4], [1, 0], [0, 1]], "=FILTER(A1:A4,B1:C2)", [1, 4]),
    ([[1, 2, 3], ["a", "B", "c"]], "=FILTER(A1:A3,B1:B3=\"b\")", 2),
    ([[1], [5]], "=FILTER(A1,B1>0)", 1),
    ([[1, 2, 3], [0, 0, 0]], "=FILTER(A1:A3,B1:B3)", NA),
    ([[1, 2, 3], [0, 0, 0]], "=FILTER(A1:A3,B1:B3,\"none\")", "none"),
    ([[1, 2, 3], [0, 0, 0]], "=FILTER(A1:A3,B1:B3>5,NA())", NA),
    ([[1, 2, 3], [0, 0, 0]], "=FILTER(SEQUENCE(3),B1:B3)", NA),
    # absent cells of kept rows come back Empty
    ([[1, None], [None, 2], [1, 1]], "=FILTER(A1:B2,C1:C2)", [1, None, None, 2]),
    # UNIQUE: formula equality decides, the first occurrence is kept
    ([["a", "A", "b", "a"]], "=UNIQUE(A1:A4)", ["a", "b"]),
    ([[1, 1.0, "1"]], "=UNIQUE(A1:A3)", [1, "1"]),
    ([[None, None]], "=UNIQUE(A1:A2)", None),
    ([[NA, NA]], "=UNIQUE(A1:A2)", [NA, NA]),
    ([[None, 5, None, 5.0]], "=UNIQUE(A1:A4)", 5),
    ([[True, 1, False, 0, True]], "=UNIQUE(A1:A5)", [True, 1, False, 0]),
    # Integer 1 equals Float 1 and Date 1, which differ from each other
    ([[1.0, DATE1, 1]], "=UNIQUE(A1:A3)", [1.0, DATE1]),
    ([[1, 1.0, DATE1]], "=UNIQUE(A1:A3)", 1),
    ([[-0.0, 0, 0.0]], "=UNIQUE(A1:A3)", -0.0),
    ([[float("nan"), float("nan")]], "=UNIQUE(A1:A2)", [NUM, NUM]),
    ([[2 ** 53, 2 ** 53 + 1, float(2 ** 53)]], "=UNIQUE(A1:A3)", [2 ** 53, 2 ** 53 + 1]),
    # by row: a two-dimensional range is read row by row
    ([[1, 3], [2, 1], [3, 2]], "=UNIQUE(A1:C2)", [1, 2, 3]),
    ([[]], "=UNIQUE(SEQUENCE(2))", [1, 2]),
]


@pytest.mark.parametrize("columns, text, expected", CASES)
def test_filter_sort_unique(columns, text, expected, formula_value):
    vm = sheet(columns)
    assert same(formula_value(text, vm), expected)


CONSTRUCTION = [
    # SEQUENCE: rows x columns, whole values as Integer
    ("=SEQUENCE(3)", [1, 2, 3]),
    ("=SEQUENCE(1)", 1),
    ("=SEQUENCE(2,3)", [1, 2, 3, 4, 5, 6]),
    ("=SEQUENCE(2,2,0.5,0.5)", [0.5, 1, 1.5, 2]),
    ("=SEQUENCE(0)", None),
    ("=SEQUENCE(-3)", None),
    ("=SEQUENCE(3,0)", None),
    ("=SEQUENCE(-2,-2)", [1, 2, 3, 4]),
    ("=SEQUENCE(2.9)", [1, 2]),
    ("=SEQUENCE(3,1,10,-5)", [10, 5, 0]),
    ("=SEQUENCE(2,1,0.1,0.2)", [0.1, 0.30000000000000004]),
    ("=SEQUENCE(2,1,99999999999999999999999,99999999999999999999999)", [1e23, 2e23]),
    ("=SEQUENCE(-9223372036854775808,0)", None),
    ("=SEQUENCE(1,-1)", None),
    # TRANSPOSE: a range column by column; other values unchanged
    ("=TRANSPOSE(A1:C2)", [1, 4, 2, 5, 3, 6]),
    ("=TRANSPOSE(C2:A1)", [1, 4, 2, 5, 3, 6]),
    ("=TRANSPOSE(A1:B3)", [1, 4, None, 2, 5, None]),
    ("=TRANSPOSE(SEQUENCE(3))", [1, 2, 3]),
    ("=TRANSPOSE(A1)", 1),
    ("=TRANSPOSE(A1,B1:B2)", 1),
    ("=SEQUENCE(2,1,1,1,B1:B2)", [1, 2]),
    ("=TOCOL(A1:B1,0,B1:B2)", [1, 2]),
    ("=WRAPROWS(A1:B1,1,0,B1:B2)", [1, 2]),
    # HSTACK and VSTACK: every value, arrays opened one level
    ("=HSTACK(A1:B1,C1:C2)", [1, 2, 3, 6]),
    ("=VSTACK(A1:B1,C1:C2)", [1, 2, 3, 6]),
    ("=HSTACK(SEQUENCE(2),5)", [1, 2, 5]),
    ("=VSTACK(7)", 7),
    # TOCOL and TOROW: the ignore code drops blanks (1), errors (2) or both
    ("=TOCOL(A1:B3)", [1, 2, 4, 5, None, None]),
    ("=TOCOL(A1:B3,1)", [1, 2, 4, 5]),
    ("=TOROW(D1:D4,2)", ["t", None, 8]),
    ("=TOROW(D1:D4,3)", ["t", 8]),
    ("=TOCOL(D1:D4,7)", ["t", NA, None, 8]),
    ("=TOCOL(D1:D4,-1)", ["t", NA, None, 8]),
    ("=TOCOL(D1:D4,99999999999999999999999)", ["t", NA, None, 8]),
    ("=TOROW(SEQUENCE(2,2))", [1, 2, 3, 4]),
    # WRAPCOLS and WRAPROWS: padded grids, row-major
    ("=WRAPCOLS(SEQUENCE(5),2)", [1, 3, 5, 2, 4, None]),
    ("=WRAPROWS(SEQUENCE(5),2,0)", [1, 2, 3, 4, 5, 0]),
    ("=WRAPCOLS(A1:B1,4)", [1, 2, None, None]),
    ("=WRAPROWS(A1:B1,4,0)", [1, 2, 0, 0]),
    ("=WRAPROWS(SEQUENCE(4),4)", [1, 2, 3, 4]),
    ("=WRAPCOLS(SEQUENCE(4),1)", [1, 2, 3, 4]),
    ("=WRAPROWS(SEQUENCE(2),3,\"-\")", [1, 2, "-"]),
    ("=WRAPCOLS(SEQUENCE(3),2,NA())", [1, 3, 2, NA]),
]


@pytest.mark.parametrize("text, expected", CONSTRUCTION)
def test_construction(text, expected, formula_value):
    # A1:C2 holds 1 2 3 / 4 5 6; D1:D4 a text, #N/A, nothing and 8.
    vm = sheet([[1, 4], [2, 5], [3, 6], ["t", NA, None, 8]])
    assert same(formula_value(text, vm), expected)


SELECTION = [
    # CHOOSECOLS and CHOOSEROWS count single values, 1 first, -1 last
    ("=CHOOSECOLS(A1:C2,2)", 2),
    ("=CHOOSEROWS(A1:C2,2)", 2),
    ("=CHOOSECOLS(A1:A3,1,-1,1)", [1, 3, 1]),
    ("=CHOOSECOLS(A1:A3,0)", VALUE),
    ("=CHOOSECOLS(A1:A3,2,4)", [2, VALUE]),
    ("=CHOOSECOLS(A1:A3,-3)", 1),
    ("=CHOOSECOLS(A1:A3,-4)", VALUE),
    ("=CHOOSECOLS(A1:A3,1.9)", 1),
    ("=CHOOSEROWS(SEQUENCE(4),4,-9223372036854775808,9223372036854775807)", [4, VALUE, VALUE]),
    ("=CHOOSEROWS(SEQUENCE(4),-99999999999999999999999,99999999999999999999999)", [VALUE, VALUE]),
    # DROP: the values after the first count, or before the last |count|
    ("=DROP(A1:A5,2)", [3, 4, 5]),
    ("=DROP(A1:A5,-2)", [1, 2, 3]),
    ("=DROP(A1:A5,0)", [1, 2, 3, 4, 5]),
    ("=DROP(A1:A5,5)", None),
    ("=DROP(A1:A5,-7)", None),
    ("=DROP(A1:A5,4)", 5),
    ("=DROP(A1:B3,1,1/0)", [2, 2, 5, 3, 4]),
    ("=DROP(A1:B3,5,A1:A2)", 4),
    ("=TAKE(A1:B3,1,A1:A2)", 1),
    ("=DROP(A1:A5,-9223372036854775808)", None),
    ("=DROP(A1:A5,9223372036854775807)", None),
    ("=DROP(A1:A5,-99999999999999999999999)", None),
    # TAKE: the first count values, or the last |count|
    ("=TAKE(A1:A5,2)", [1, 2]),
    ("=TAKE(A1:A5,-2)", [4, 5]),
    ("=TAKE(A1:A5,0)", None),
    ("=TAKE(A1:A5,9)", [1, 2, 3, 4, 5]),
    ("=TAKE(A1:A5,-9223372036854775808)", [1, 2, 3, 4, 5]),
    ("=TAKE(A1:A5,9223372036854775807)", [1, 2, 3, 4, 5]),
    ("=TAKE(A1:A5,-99999999999999999999999)", [1, 2, 3, 4, 5]),
    ("=TAKE(SEQUENCE(4),2)", [1, 2]),
    ("=TAKE(SEQUENCE(4),-1)", 4),
]


@pytest.mark.parametrize("text, expected", SELECTION)
def test_selection(text, expected, formula_value):
    # A1:C3 holds 1 2 3 / 2 5 6 / 3 4 5; A4:A5 hold 4 and 5.
    vm = sheet([[1, 2, 3, 4, 5], [2, 5, 4], [3, 6, 5]])
    assert same(formula_value(text, vm), expected)


FAILURES = [
    # argument counts, before anything is evaluated
    ("=FILTER(A1:A3)", "FILTER requires at least 2 arguments"),
    ("=SORT()", "SORT requires 1 argument"),
    ("=SORTBY(A1:A3)", "SORTBY requires at least 2 arguments"),
    ("=UNIQUE()", "UNIQUE requires 1 argument"),
    ("=SEQUENCE()", "SEQUENCE requires at least 1 argument"),
    ("=TRANSPOSE()", "TRANSPOSE requires 1 argument"),
    ("=HSTACK()", "HSTACK requires at least 1 argument"),
    ("=VSTACK()", "VSTACK requires at least 1 argument"),
    ("=TOCOL()", "TOCOL requires 1 argument"),
    ("=TOROW()", "TOROW requires 1 argument"),
    ("=WRAPCOLS(A1:A3)", "WRAPCOLS requires 2 arguments"),
    ("=WRAPROWS(A1:A3)", "WRAPROWS requires 2 arguments"),
    ("=CHOOSECOLS(A1)", "CHOOSECOLS requires at least 2 arguments"),
    ("=CHOOSEROWS(A1)", "CHOOSEROWS requires at least 2 arguments"),
    ("=DROP(A1:A3)", "DROP requires at least 2 arguments"),
    ("=TAKE(A1:A3)", "TAKE requires at least 2 arguments"),
    # the functions' own messages
    ("=FILTER(A1:A3,B1)", "FILTER: data has 3 rows but include has 1 elements"),
    ("=FILTER(A1:A3,B1:B4)", "FILTER: data has 3 rows but include has 4 elements"),
    ("=FILTER(A1:A3,B1:B3=C1:C3)", "Range cannot be used as a scalar value"),
    ("=FILTER(A1,B1:B1>0)", "Range cannot be used as a scalar value"),
    ("=FILTER(A1:A3,B1:B3>\"x\"&A1:A2)", "Range cannot be used as a scalar value"),
    ("=SORTBY(A1:A3,B1:B4)", "SORTBY: data and sort-by arrays must have equal length"),
    ("=SORT(A1:A3,1,NA())", "#N/A"),
    ("=SORT(A1:A3,1,\"down\")", "Cannot convert 'down' to a number"),
    ("=WRAPCOLS(A1:A5,0.5)", "WRAPCOLS: wrap_count must be > 0"),
    ("=WRAPROWS(A1:A5,-3)", "WRAPROWS: wrap_count must be > 0"),
    ("=TOCOL(A1:A3,NA())", "#N/A"),
    ("=TAKE(A1:A3,\"x\")", "Cannot convert 'x' to a number"),
    ("=SORT(A1:B1000000)", "Range too large (2000000 cells); maximum is 1,000,000"),
    # results sized by the user's numbers fail cleanly past the result cap
    ("=SEQUENCE(1000000000,1000000000)",
     "SEQUENCE: result too large (1000000000000000000 values); maximum is 1,000,000"),
    ("=SEQUENCE(9223372036854775807,9223372036854775807)",
     "SEQUENCE: result too large (85070591730234615847396907784232501249 values); maximum is 1,000,000"),
    ("=SEQUENCE(-99999999999999999999999,-99999999999999999999999)",
     "SEQUENCE: result too large (85070591730234615865843651857942052864 values); maximum is 1,000,000"),
    ("=SEQUENCE(1000001)", "SEQUENCE: result too large (1000001 values); maximum is 1,000,000"),
    ("=SEQUENCE(1000,1001)", "SEQUENCE: result too large (1001000 values); maximum is 1,000,000"),
    ("=WRAPCOLS(SEQUENCE(1000,1000),999999)",
     "WRAPCOLS: result too large (1999998 values); maximum is 1,000,000"),
    ("=WRAPROWS(A1:A2,1000000000000000)",
     "WRAPROWS: result too large (1000000000000000 values); maximum is 1,000,000"),
    ("=WRAPCOLS(A1:A2,99999999999999999999999)",
     "WRAPCOLS: result too large (18446744073709551615 values); maximum is 1,000,000"),
    ("=TRANSPOSE(A1:XFD1000000)",
     "TRANSPOSE: result too large (16384000000 values); maximum is 1,000,000"),
    ("=TRANSPOSE(A1:ZZZZZZZ4294967295)",
     "TRANSPOSE: result too large (18446744065119617025 values); maximum is 1,000,000"),
    ("=FILTER(A1:ZZZZZZZ3,B1:B3)",
     "FILTER: result too large (12884901885 values); maximum is 1,000,000"),
    ("=VSTACK(A1:A1000000,A1)", "VSTACK: result too large (1000001 values); maximum is 1,000,000"),
]


@pytest.mark.parametrize("text, message", FAILURES)
def test_failures(text, message, formula_fails):
    vm = sheet([[1, 2, 3], [1, 1, 1], [1, 1, 1]])
    formula_fails(text, message, vm)
    assert vm.get_cell(100, 20) is None


def test_large_results_are_built():
    vm = Vm()
    vm.set_cell_formula(1, 1, "=TAKE(SEQUENCE(1000,1000),-1)")
    assert vm.get_cell(1, 1) == 1_000_000
    vm.set_cell_formula(1, 2, "=CHOOSECOLS(WRAPROWS(A1,1000000,0),1,-1)")
    assert vm.get_cell(1, 2) == [1_000_000, 0]


def test_wide_filter_walks_stored_cells(formula_value):
    # Kept rows 2^32 - 2 columns wide would pass the cap; a narrow range at
    # the far right edge reads only what is stored there.
    vm = Vm()
    vm.set_cell(1, 4294967295, "far")
    vm.set_cell(2, 4294967294, "near")
    vm.set_cell(3, 4294967295, "last")
    for r in range(1, 4):
        vm.set_cell(r, 1, r % 2)
    assert formula_value("=FILTER(MWLQKWT1:MWLQKWU3,A1:A3)", vm) == [None, "far", None, "last"]
