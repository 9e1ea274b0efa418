"""Function results that must be sound in everyday idioms: arrays opened by
every list argument, arrays held in cells read as spills by every range
reader, AGGREGATE's k, INDEX inside its table, OFFSET and INDIRECT areas,
CELL of the references they give, nested totals, SORT's order of kinds,
XLOOKUP and LOOKUP over a table, ROW() and COLUMN() of the calling cell,
RANDARRAY's whole numbers and TEXT's halves. Each case was once silently
wrong."""
import decimal
import random

import pytest

from quorvel import ExcelError, Vm

from recalc_paths import quick_path

NA = ExcelError("#N/A")
NUM = ExcelError("#NUM!")
REF = ExcelError("#REF!")
VALUE = ExcelError("#VALUE!")

# A1:C9: a header row, then name, department and salary of eight people.
STAFF = {"A1": [["Name", "Dept", "Salary"],
                ["Ann", "Sales", 500],
                ["Bob", "IT", 700],
                ["Cy", "Sales", 300],
                ["Dan", "HR", 400],
                ["Eve", "IT", 900],
                ["Fay", "Sales", 200],
                ["Gus", "HR", 600],
                ["Hal", "Ops", 800]]}
# A1:C3 hold 1..9 row by row; R1:T1 hold 10, 20, 30.
GRID = {"A1": [[1, 2, 3], [4, 5, 6], [7, 8, 9]], "R1": [[10, 20, 30]]}
# Two subtotalled groups in column A: 1, 2, their total, 3, 4, their total.
GROUPS = {"A1": [[1], [2], ["=SUBTOTAL(9,A1:A2)"], [3], [4], ["=subtotal (9,A4:A5)"]],
          "B1": [[1], [2], ["=AGGREGATE(9,0,B1:B2)"], [3], [4], ["=\"SUBTOTAL(\"&1"]]}
# F1:G6: score thresholds and grades.
GRADES = {"F1": [[0, "F"], [10, "E"], [20, "D"], [30, "C"], [40, "B"], [50, "A"]]}
MIXED = {"A1": [[3], ["b"], [True], [None], ["A"], [1], [False], [ExcelError("#DIV/0!")], ["10"]]}


def col_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


def fill(vm, layout):
    """Writes {"A1": [[row of values], ...]} from each anchor; None leaves a
    cell absent and a text starting with "=" is a formula."""
    for anchor, rows in layout.items():
        letters = anchor.rstrip("0123456789")
        top, left = int(anchor[len(letters):]), col_number(letters)
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                if value is None:
                    continue
                if isinstance(value, str) and value.startswith("="):
                    vm.set_cell_formula(top + r, left + c, value)
                else:
                    vm.set_cell(top + r, left + c, value)


@pytest.mark.parametrize("formula, cells, expected", [
    # an Array takes part as a range's cells do, wherever a list is read
    ("=SUM(SEQUENCE(10))", {}, 55),
    ("=SUM(FILTER(C2:C9,B2:B9=\"Sales\"))", STAFF, 1000),
    ("=COUNTA(UNIQUE(B2:B9))", STAFF, 4),
    ("=MAX(SORT(C2:C9))", STAFF, 900),
    ("=AVERAGE(TAKE(C2:C9,2))", STAFF, 600.0),
    ("=SORT(FILTER(C2:C9,B2:B9=\"Sales\"))", STAFF, [200, 300, 500]),
    ("=UNIQUE(FILTER(B2:B9,C2:C9>=600))", STAFF, ["IT", "HR", "Ops"]),
    ("=FILTER(SEQUENCE(4),SEQUENCE(4)>2)", {}, [3, 4]),
    ("=SCAN(1,SEQUENCE(5),LAMBDA(a,x,a*x))", {}, [1, 2, 6, 24, 120]),
    ("=REDUCE(SEQUENCE(3),SEQUENCE(2),LAMBDA(a,x,SUM(a)+x))", {}, 9),
    ("=MAP(SEQUENCE(3),LAMBDA(x,x*x))", {}, [1, 4, 9]),
    ("=BYROW(SEQUENCE(3),LAMBDA(x,x+1))", {}, [2, 3, 4]),
    ("=TEXTJOIN(\",\",TRUE,SEQUENCE(3))", {}, "1,2,3"),
    ("=CONCAT(SEQUENCE(3),\"!\")", {}, "123!"),
    ("=LET(s,SEQUENCE(4),SUM(s)*COUNT(s))", {}, 40),
    ("=SUMPRODUCT(SEQUENCE(3),SEQUENCE(3))", {}, 14),
    ("=LARGE(SEQUENCE(5),2)", {}, 4),
    ("=MEDIAN(VSTACK(SEQUENCE(2),SEQUENCE(3)))", {}, 2),
    ("=COUNTIF(SEQUENCE(5),\">2\")", {}, 3),
    ("=MATCH(4,SEQUENCE(5),0)", {}, 4),
    ("=XLOOKUP(3,SEQUENCE(5),SEQUENCE(5,1,10,10))", {}, 30),
    # AGGREGATE's fourth argument is k of LARGE and SMALL
    ("=AGGREGATE(15,6,C2:C9,2)", STAFF, 300),
    ("=AGGREGATE(14,6,C2:C9,1)", STAFF, 900),
    ("=AGGREGATE(14,6,C2:C9,9)", STAFF, NUM),
    ("=AGGREGATE(15,6,C2:C9,0)", STAFF, NUM),
    ("=AGGREGATE(15,6,C2:C9)", STAFF, VALUE),
    # INDEX stays inside its table; 0 gives a whole column or row, and one
    # index into a table of several rows and columns its row
    ("=INDEX(A1:C3,4,1)", GRID, REF),
    ("=INDEX(A1:C3,1,4)", GRID, REF),
    ("=INDEX(A1:C3,-1,1)", GRID, REF),
    ("=INDEX(R1:T1,2)", GRID, 20),
    ("=INDEX(A1:C3,3)", GRID, [7, 8, 9]),
    ("=SUM(INDEX(A1:C3,0,2))", GRID, 15),
    ("=SUM(INDEX(A1:C3,2,0))", GRID, 15),
    ("=INDEX(A1:C3,0,3)", GRID, [3, 6, 9]),
    # OFFSET and INDIRECT give their areas; one cell stays one value
    ("=SUM(OFFSET(C1,1,0,COUNTA(A2:A9),1))", STAFF, 4400),
    ("=SUM(OFFSET(A1,1,1,2,2))", GRID, 28),
    ("=OFFSET(A1,1,1)", GRID, 5),
    ("=OFFSET(A1,0,0,0,1)", GRID, REF),
    ("=OFFSET(A1,0,0,2,-1)", GRID, REF),
    ("=SUM(INDIRECT(\"C2:C\"&5))", STAFF, 1900),
    ("=INDIRECT(\"B2:A1\")", GRID, [1, 2, 4, 5]),
    ("=INDIRECT(\"B2\")", GRID, 5),
    # SUBTOTAL and AGGREGATE leave out cells that are totals themselves
    ("=SUBTOTAL(9,A1:A6)", GROUPS, 10),
    ("=SUBTOTAL(2,A1:A6)", GROUPS, 4),
    ("=SUBTOTAL(4,A1:A6)", GROUPS, 4),
    ("=SUBTOTAL(9,A3,A6,7)", GROUPS, 7),
    ("=AGGREGATE(9,0,A1:A6)", GROUPS, 10),
    ("=AGGREGATE(14,0,A1:A6,1)", GROUPS, 4),
    ("=SUBTOTAL(9,B1:B6)", GROUPS, 10),
    ("=SUM(A1:A6)", GROUPS, 20),
    # SORT: numbers, texts without regard to case, Booleans, errors; Empty last
    ("=SORT(A2:A9)", STAFF, ["Ann", "Bob", "Cy", "Dan", "Eve", "Fay", "Gus", "Hal"]),
    ("=SORT(B2:B9,1,-1)", STAFF, ["Sales", "Sales", "Sales", "Ops", "IT", "IT", "HR", "HR"]),
    ("=SORTBY(A2:A9,B2:B9)", STAFF, ["Dan", "Gus", "Bob", "Eve", "Hal", "Ann", "Cy", "Fay"]),
    ("=SORT(A1:A9)", MIXED, [1, 3, "10", "A", "b", False, True, ExcelError("#DIV/0!"), None]),
    ("=SORT(A1:A9,1,-1)", MIXED, [ExcelError("#DIV/0!"), True, False, "b", "A", "10", 3, 1, None]),
    # XLOOKUP over a table gives the matched row (or column); LOOKUP over one
    # area searches its first column and gives its last
    ("=XLOOKUP(\"Dan\",A2:A9,A2:C9)", STAFF, ["Dan", "HR", 400]),
    ("=XLOOKUP(\"Dan\",A2:A9,C2:C9)", STAFF, 400),
    ("=XLOOKUP(\"Salary\",A1:C1,A1:C3)", STAFF, ["Salary", 500, 700]),
    ("=XLOOKUP(\"Dan\",A2:A9,A2:C8)", STAFF, VALUE),
    ("=LOOKUP(25,F1:G6)", GRADES, "D"),
    ("=LOOKUP(55,F1:G6)", GRADES, "A"),
    ("=LOOKUP(5,A1:C2)", GRID, 6),
    # ROW() and COLUMN() name the calling cell (row 100, column 20 here)
    ("=ROW()", {}, 100),
    ("=COLUMN()", {}, 20),
    ("=MOD(ROW(),2)", {}, 0),
    # RANDARRAY's whole numbers reach max
    ("=MAX(RANDARRAY(300,1,1,6,TRUE))", {}, 6),
    ("=MIN(RANDARRAY(300,1,0,1,TRUE))+MAX(RANDARRAY(300,1,0,1,TRUE))", {}, 1),
    # TEXT rounds the decimal a spreadsheet shows (15 significant digits),
    # halves away from zero
    ("=TEXT(2.5,\"0\")", {}, "3"),
    ("=TEXT(-2.5,\"0\")", {}, "-3"),
    ("=TEXT(0.125,\"0.00\")", {}, "0.13"),
    ("=TEXT(-1.25,\"0.0\")", {}, "-1.3"),
    ("=TEXT(0.125,\"0.0%\")", {}, "12.5%"),
    ("=TEXT(0.00125,\"0.0%\")", {}, "0.1%"),
    ("=TEXT(2.675,\"0.00\")", {}, "2.68"),
    ("=TEXT(1.005,\"0.00\")", {}, "1.01"),
    ("=TEXT(1234567.891,\"0.00\")", {}, "1234567.89"),
    ("=TEXT(0.000049,\"0.0000\")", {}, "0.0000"),
    ("=TEXT(9.995,\"0.00\")", {}, "10.00"),
    ("=TEXT(99.5,\"0\")", {}, "100"),
])
def test_function_results(formula_value, formula, cells, expected):
    vm = Vm()
    fill(vm, cells)
    got = formula_value(formula, vm)
    assert got == expected, formula
    assert type(got) is type(expected), formula


# ROW() and COLUMN() follow the cell through every way a formula is written
# and recalculated.
def test_row_and_column_in_every_formula_write():
    vm = Vm()
    vm.set_cell_formula(3, 2, "=ROW()*10+COLUMN()+A1")
    vm.set_cell_formula_batch({(4, 5): "=ROW()", (6, 7): "=COLUMN()"})
    vm.run("Sub M()\n  Range(\"C8\").Formula = \"=ROW()\"\n"
           "  Range(\"D9:D10\").Formula = \"=ROW()*2\"\nEnd Sub", "M")
    written = [(3, 2), (4, 5), (6, 7), (8, 3), (9, 4), (10, 4)]
    assert [vm.get_cell(*rc) for rc in written] == [32, 4, 7, 8, 18, 20]
    vm.set_cell(1, 1, 5)
    vm.recalculate()
    assert [vm.get_cell(*rc) for rc in written] == [37, 4, 7, 8, 18, 20]


def text_oracle(x, decimals):
    """x's decimal at 15 significant digits (its shortest text, Python's
    repr, cut half away from zero) rounded to `decimals` places, halves away
    from zero, in plain decimal."""
    with decimal.localcontext() as ctx:
        ctx.prec = 15
        ctx.rounding = decimal.ROUND_HALF_UP
        shown = ctx.create_decimal(repr(x))
    quantum = decimal.Decimal(1).scaleb(-decimals)
    with decimal.localcontext() as ctx:
        ctx.prec = 2000
        return format(shown.quantize(quantum, rounding=decimal.ROUND_HALF_UP), "f")


# TEXT's fixed decimals against decimal arithmetic on the 15-digit text:
# exact halves (k/2^n), values near a half, tiny, huge and long patterns,
# both signs.
def test_text_decimals_match_exact_rounding():
    rng = random.Random(29)
    values = [0.0, -0.0, 0.5, -0.5, 1.5, 2.5, 0.125, -1.25, 2.675, 1.005, 9.995, 1e-30, 1e22, 1e35, 2.0 ** 80]
    for _ in range(400):
        values.append(rng.randint(-10 ** 6, 10 ** 6) / 2 ** rng.randint(0, 12))
        values.append(rng.uniform(-1, 1) * 10 ** rng.randint(-12, 30))
    vm = Vm()
    for decimals in [0, 1, 2, 3, 6, 27, 28, 40]:
        pattern = "0." + "0" * decimals if decimals else "0"
        for x in values:
            vm.set_cell(1, 1, x)
            vm.set_cell_formula(2, 1, f"=TEXT(A1,\"{pattern}\")")
            assert vm.get_cell(2, 1) == text_oracle(x, decimals), (x, decimals)


# Rounding acts on the decimal a user sees: a written half goes away from
# zero whatever its binary value, in ROUND and TEXT alike; ROUNDUP,
# ROUNDDOWN and TRUNC cut that decimal too.
@pytest.mark.parametrize("formula, expected", [
    ("=TEXT(4.35,\"0.0\")", "4.4"),
    ("=TEXT(1.005,\"0.00\")", "1.01"),
    ("=TEXT(-1.005,\"0.00\")", "-1.01"),
    ("=TEXT(0.0435,\"0.0%\")", "4.4%"),
    ("=TEXT(1234.5,\"0\")", "1235"),
    ("=ROUND(1.005,2)", 1.01),
    ("=ROUND(0.285,2)", 0.29),
    ("=ROUND(2.675,2)", 2.68),
    ("=ROUND(-0.285,2)", -0.29),
    ("=ROUND(1234.5,-2)", 1200),
    ("=ROUND(1250,-2)", 1300),
    ("=ROUND(0.1+0.2,15)", 0.3),
    ("=ROUND(1.5,400)", 1.5),
    ("=ROUNDUP(1.1,2)", 1.1),
    ("=ROUNDUP(1.001,2)", 1.01),
    ("=ROUNDDOWN(4.35,2)", 4.35),
    ("=ROUNDDOWN(-4.359,2)", -4.35),
    ("=TRUNC(4.35,2)", 4.35),
    ("=MROUND(10,3)", 9),
])
def test_rounding_on_the_decimal_shown(formula_value, formula, expected):
    got = formula_value(formula)
    assert got == expected and type(got) is type(expected), formula


# One rounding serves VBA's Format, TEXT and ROUND: the three agree on every
# value, halves and near-halves included.
def test_format_text_and_round_agree():
    values = [0.005, 0.015, 0.025, 0.285, 1.005, 1.115, 2.675, 4.35, 8.345, 9.995, 1234.565, -0.125, -2.675,
              0.1 + 0.2, 1e-5, 123456.785]
    vm = Vm()
    for i, v in enumerate(values):
        vm.set_cell(1, 1, v)
        vm.run("Sub t()\nf = Format(Range(\"A1\").Value, \"0.00\")\nEnd Sub", "t")
        vm.set_cell_formula(1, 2, "=TEXT(A1,\"0.00\")")
        vm.set_cell_formula(1, 3, "=TEXT(ROUND(A1,2),\"0.00\")")
        assert vm.variables()["f"] == vm.get_cell(1, 2) == vm.get_cell(1, 3), v


# An Array held in a cell reads as a spill in a range that holds the cell:
# its items take the cells from it down and right inside the range, one item
# a cell (a list of lists is rows); a value anywhere in its way makes its
# cell #VALUE!, whatever range reads it.
# START: Y1 holds SEQUENCE(3) and Y4 9, so Y1:Y4 reads 1, 2, 3, 9; Z1:Z4 hold
# 10 to 40.
START = {"Y1": [["=SEQUENCE(3)", 10], [None, 20], [None, 30], [9, 40]]}
# MIDDLE: W1:W4 reads 5, 1, 2, 6.
MIDDLE = {"W1": [[5], ["=SEQUENCE(2)"], [None], [6]]}
# END: Y1:Y3 reads 1, 2, 1 and Y1:Y5 1, 2, 1, 2, 3.
END = {"Y1": [[1], [2], ["=SEQUENCE(3)"]]}
# TWO_D: AC1 holds the rows (10, 11) and (20, 21), over AC1:AD2.
TWO_D = {"AC1": [["=BYROW(SEQUENCE(2),LAMBDA(r,SEQUENCE(1,2,r*10)))"]]}
# BLOCKED: AA3 stands in the way of AA1's four items; AB2's empty text in
# the way of AB1's two.
BLOCKED = {"AA1": [["=SEQUENCE(4)", "=SEQUENCE(2)"], [None, '=""'], [7, None]]}

HELD_CASES = [
    # aggregates
    ("=SUM(Y1:Y4)", START, 15),
    ("=SUM(Y1:Y2)", START, 3),
    ("=SUM(Y2:Y4)", START, 9),
    ("=SUM(Y1)", START, 6),
    ("=AVERAGE(Y1:Y4)", START, 3.75),
    ("=COUNT(Y1:Y4)", START, 4),
    ("=MAX(Y1:Y3)", START, 3),
    ("=PRODUCT(Y1:Y4)", START, 54),
    ("=SUMPRODUCT(Y1:Y4,Z1:Z4)", START, 500),
    ("=MEDIAN(Y1:Y4)", START, 2.5),
    ("=SUM(W1:W4)", MIDDLE, 14),
    ("=SUM(Y1:Y3)", END, 4),
    ("=SUM(Y1:Y5)", END, 9),
    ("=COUNT(Y1:Y3)", END, 3),
    ("=SUM(AC1:AD2)", TWO_D, 62),
    ("=SUM(AC1:AC2)", TWO_D, 30),
    ("=SUM(AC1:AD1)", TWO_D, 21),
    ("=SUM(AA1:AA4)", BLOCKED, 7),
    ("=SUM(AA1:AA2)", BLOCKED, 0),
    ("=COUNTA(AA1:AA4)", BLOCKED, 2),
    ("=SUM(AA1)", BLOCKED, 0),
    ("=ISERROR(AA1)", BLOCKED, True),
    # criteria
    ('=SUMIF(Y1:Y4,">1",Z1:Z4)', START, 90),
    ('=COUNTIF(Y1:Y4,">2")', START, 2),
    ('=COUNTIFS(Y1:Y4,">1",Z1:Z4,"<40")', START, 2),
    ('=AVERAGEIF(Y1:Y4,"<3")', START, 1.5),
    ('=MAXIFS(Z1:Z4,Y1:Y4,"<3")', START, 20),
    ('=COUNTIF(AC1:AD2,">15")', TWO_D, 2),
    ('=COUNTIF(AB1:AB2,"#VALUE!")', BLOCKED, 1),
    # lookups
    ("=MATCH(9,Y1:Y4,0)", START, 4),
    ("=MATCH(2.5,Y1:Y4)", START, 2),
    ("=XMATCH(3,Y1:Y4)", START, 3),
    ("=XLOOKUP(9,Y1:Y4,Z1:Z4)", START, 40),
    ("=XLOOKUP(30,Z1:Z4,Y1:Y4)", START, 3),
    ("=VLOOKUP(3,Y1:Z4,2,FALSE)", START, 30),
    ("=VLOOKUP(5,Y1:Z4,2)", START, 30),
    ("=HLOOKUP(1,Y1:Z4,3,FALSE)", START, 3),
    ("=LOOKUP(2.5,Y1:Y4,Z1:Z4)", START, 20),
    ("=MATCH(6,W1:W4,0)", MIDDLE, 4),
    ("=MATCH(3,Y1:Y3,0)", END, ExcelError("#N/A")),
    ("=XLOOKUP(3,Y1:Y5,Y1:Y5)", END, 3),
    ("=XLOOKUP(20,AC1:AC2,AC1:AD2)", TWO_D, [20, 21]),
    ("=MATCH(7,AA1:AA4,0)", BLOCKED, 3),
    # FILTER, SORT, UNIQUE
    ("=FILTER(Z1:Z4,Y1:Y4>1)", START, [20, 30, 40]),
    ("=FILTER(Y1:Z4,Y1:Y4<3)", START, [1, 10, 2, 20]),
    ("=SORT(Y1:Y4,1,-1)", START, [9, 3, 2, 1]),
    ("=SORTBY(Z1:Z4,Y1:Y4,-1)", START, [40, 30, 20, 10]),
    ("=UNIQUE(Y1:Y5)", END, [1, 2, 3]),
    ("=FILTER(AC1:AD2,AC1:AC2>15)", TWO_D, [20, 21]),
    ('=TEXTJOIN("-",FALSE,W1:W4)', MIDDLE, "5-1-2-6"),
    ("=TRANSPOSE(AC1:AD2)", TWO_D, [10, 20, 11, 21]),
    # BYROW, BYCOL, MAP
    ("=BYROW(Y1:Z4,LAMBDA(a,b,a+b))", START, [11, 22, 33, 49]),
    ("=BYCOL(Y1:Y4,LAMBDA(a,b,c,d,a+b+c+d))", START, 15),
    ("=MAP(Y1:Y4,LAMBDA(x,x*2))", START, [2, 4, 6, 18]),
    ("=REDUCE(0,Y1:Y4,LAMBDA(a,x,a+x))", START, 15),
    ("=BYROW(AC1:AD2,LAMBDA(a,b,a*b))", TWO_D, [110, 420]),
    # INDEX, OFFSET, INDIRECT
    ("=INDEX(Y1:Y4,2)", START, 2),
    ("=INDEX(Y1:Z4,3,1)", START, 3),
    ("=INDEX(Y1:Z4,0,1)", START, [1, 2, 3, 9]),
    ("=INDEX(Z1:Z4,MATCH(9,Y1:Y4,0))", START, 40),
    ("=SUM(OFFSET(Y1,0,0,4,1))", START, 15),
    ('=SUM(INDIRECT("Y1:Y2"))', START, 3),
    ("=INDEX(W1:W4,3)", MIDDLE, 2),
    ("=INDEX(AC1:AD2,2,2)", TWO_D, 21),
    ("=ISERROR(INDEX(AA1:AA4,1))", BLOCKED, True),
    ("=ISERROR(INDEX(AB1:AB2,1))", BLOCKED, True),
    # SUBTOTAL, AGGREGATE
    ("=SUBTOTAL(9,Y1:Y4)", START, 15),
    ("=SUBTOTAL(2,OFFSET(Y1,0,0,4,1))", START, 4),
    ("=SUBTOTAL(9,INDEX(Y1:Z4,0,1))", START, 15),
    ("=AGGREGATE(14,6,Y1:Y4,2)", START, 3),
    ('=AGGREGATE(9,4,INDIRECT("Y1:Y3"))', START, 6),
    ("=SUBTOTAL(4,AC1:AD2)", TWO_D, 21),
    ("=SUBTOTAL(9,Y1:Y3)", END, 4),
]


# Every range reader reads the same grid, on the recalculation's quick path
# (two formulas reading the same range share what the pass keeps) and on its
# plain twin.
@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
@pytest.mark.parametrize("formula, layout, expected", HELD_CASES)
def test_arrays_held_in_cells_read_as_spills(quick, formula, layout, expected):
    with quick_path(quick):
        vm = Vm()
        fill(vm, layout)
        vm.set_cell_formula_batch({(100, 20): formula, (101, 20): formula})
        vm.recalculate()
        for row in (100, 101):
            got = vm.get_cell(row, 20)
            assert got == expected and type(got) is type(expected), (formula, row, got)


# A macro's range read, WorksheetFunction's arguments among them, reads the
# same grid; one cell reads its own value.
@pytest.mark.parametrize("expression, layout, expected", [
    ('WorksheetFunction.Sum(Range("Y1:Y4"))', START, 15),
    ('WorksheetFunction.Sum(Range("Y1:Y4").Value)', START, 15),
    ('WorksheetFunction.Count(Range("Y1:Y4"))', START, 4),
    ('WorksheetFunction.Match(9, Range("Y1:Y4"))', START, 4),
    ('WorksheetFunction.Sum(Range("Y1:Y2"))', START, 3),
    ('WorksheetFunction.Sum(Range("Y1"))', START, 6),
    ('WorksheetFunction.Index(Range("W1:W4"), 3)', MIDDLE, 2),
    ('WorksheetFunction.Sum(Range("Y1:Y3"))', END, 4),
    ('WorksheetFunction.Sum(Range("AC1:AC2"))', TWO_D, 30),
    ('WorksheetFunction.Sum(Range("AC1:AD2"))', TWO_D, 62),
    ('WorksheetFunction.CountA(Range("AA1:AA4"))', BLOCKED, 2),
    ('WorksheetFunction.Sum(Range("AA1:AA4"))', BLOCKED, 7),
])
def test_macro_range_reads_read_the_same_grid(expression, layout, expected):
    vm = Vm()
    fill(vm, layout)
    vm.run(f"Sub t()\n  Range(\"T1\").Value = {expression}\nEnd Sub\n", "t")
    got = vm.get_cell(1, 20)
    assert got == expected and type(got) is type(expected), expression


# The caps count cells, as for any range: an Array's items past the range
# are not read.
def test_arrays_held_in_cells_count_as_cells_against_the_caps(formula_value, formula_fails):
    vm = Vm()
    vm.set_cell_formula(1, 25, "=SEQUENCE(1000000)")
    assert formula_value("=COUNT(Y1:Y1000000)", vm) == 1000000
    assert formula_value("=MATCH(1000000,Y1:Y1000000,0)", vm) == 1000000
    assert formula_value("=SUM(Y1:Y3)", vm) == 6
    assert formula_value("=SUM(Y1:Y1000000)", vm) == 500000500000
    formula_fails("=COUNT(Y1:Y1000001)", "Range too large (1000001 cells); maximum is 1,000,000", vm)


# CELL follows the reference INDEX, OFFSET and INDIRECT give: the first cell
# of their area. A2 holds 5, B2 the text b2.
@pytest.mark.parametrize("formula, expected", [
    ('=CELL("address",OFFSET(A2,2,3))', "$D$4"),
    ('=CELL("row",INDIRECT("B7"))', 7),
    ('=CELL("col",INDEX(A2:C4,2,3))', 3),
    ('=CELL("contents",OFFSET(A2,0,1))', "b2"),
    ('=CELL("contents",INDEX(A2:C4,1,1))', 5),
    ('=CELL("type",INDIRECT("B2"))', "l"),
    ('=CELL("address",INDIRECT("C3:D9"))', "$C$3"),
    ('=CELL("address",OFFSET(A2:B3,1,1))', "$B$3"),
    ('=CELL("row",INDEX(A2:C4,0,2))', 2),
    ('=CELL("col",INDEX(A2:C4,2))', 1),
    ('=CELL("row",OFFSET(A2,-5,0))', REF),
    ('=CELL("row",INDEX(A2:C4,9,1))', REF),
    # other references as before: as written, or A1 for a value
    ('=CELL("address",C5:D6)', "$C$5"),
    ('=CELL("row",ABS(-3))', 1),
])
def test_cell_follows_computed_references(formula_value, formula, expected):
    vm = Vm()
    vm.set_cell(2, 1, 5)
    vm.set_cell(2, 2, "b2")
    got = formula_value(formula, vm)
    assert got == expected and type(got) is type(expected), formula


def test_cell_fails_as_the_reference_would(formula_fails):
    formula_fails('=CELL("row",INDIRECT("zz"))', "INDIRECT: invalid reference 'zz'")
    formula_fails('=CELL("row",OFFSET(A1,0))', "OFFSET requires at least 3 arguments")


# OFFSET over a month's column: the reference's own height when none is given.
def test_offset_walks_a_months_column(formula_value):
    vm = Vm()
    for month in range(12):
        for product in range(3):
            vm.set_cell(2 + month, 2 + product, (product + 1) * 100 + month)
    for n, want in [(0, 1266), (1, 2466), (2, 3666)]:
        vm.set_cell(1, 1, n)
        assert formula_value("=SUM(OFFSET(B2:B13,0,A1))", vm) == want

