"""Arrays held in cells, read as spills: the rows and columns the function
that made an Array arranged it in, and the sheet deciding whether it shows.

An Array lays its items out from its cell down and right by its shape; a
range holding its cell reads them, one item a cell. It is blocked when any
other cell of its whole rectangle holds a value or a formula, or the items
of an Array before it in row order take one: then its cell reads #VALUE! in
every reader and none of its items show."""
import random

import pytest

from quorvel import ExcelError, Vm

from recalc_paths import quick_path
from test_functions_sound import col_number, fill


def addr(row, col):
    letters = ""
    while col:
        col, rem = divmod(col - 1, 26)
        letters = chr(65 + rem) + letters
    return f"{letters}{row}"


def same(a, b):
    return (type(a), repr(a)) == (type(b), repr(b))


# The inputs the shaped functions read: A1:C3 hold 1 to 9, E1:E3 a mask,
# A5:D5 and A6:C6 a row to sort and its keys.
INPUTS = {
    "A1": [[1, 2, 3, None, True], [4, 5, 6, None, False], [7, 8, 9, None, True]],
    "A5": [[3, 1, 2, 1], [20, 30, 10]],
}

# Each function that knows its result's rows and columns, and the grid it
# lays out (rows of items).
SHAPED = [
    ("=SEQUENCE(2,3)", [[1, 2, 3], [4, 5, 6]]),
    ("=SEQUENCE(1,3)", [[1, 2, 3]]),
    ("=SEQUENCE(3)", [[1], [2], [3]]),
    ("=RANDARRAY(2,2,7,7,TRUE)", [[7, 7], [7, 7]]),
    ("=TRANSPOSE(A1:A3)", [[1, 4, 7]]),
    ("=TRANSPOSE(A1:C2)", [[1, 4], [2, 5], [3, 6]]),
    ("=TRANSPOSE(SEQUENCE(1,3))", [[1], [2], [3]]),
    ("=TRANSPOSE(SEQUENCE(3))", [[1, 2, 3]]),
    ("=WRAPROWS(SEQUENCE(6),3)", [[1, 2, 3], [4, 5, 6]]),
    ("=WRAPCOLS(SEQUENCE(6),2)", [[1, 3, 5], [2, 4, 6]]),
    ("=TOROW(A1:B2)", [[1, 2, 4, 5]]),
    ("=TOCOL(A1:B2)", [[1], [2], [4], [5]]),
    ("=VSTACK(A1:C1,A3:C3)", [[1, 2, 3], [7, 8, 9]]),
    ("=VSTACK(SEQUENCE(1,2),A2:B3)", [[1, 2], [4, 5], [7, 8]]),
    ("=FILTER(A1:C3,E1:E3)", [[1, 2, 3], [7, 8, 9]]),
    ("=MAP(A1:B2,LAMBDA(x,x*10))", [[10, 20], [40, 50]]),
    ("=INDEX(A1:C3,2,0)", [[4, 5, 6]]),
    ("=INDEX(A1:C3,0,2)", [[2], [5], [8]]),
    ("=INDEX(A1:C3,0,0)", [[1, 2, 3], [4, 5, 6], [7, 8, 9]]),
    ("=OFFSET(A1,0,0,2,3)", [[1, 2, 3], [4, 5, 6]]),
    ('=INDIRECT("A2:C3")', [[4, 5, 6], [7, 8, 9]]),
    ('=TEXTSPLIT("1,2,x",",")', [["1", "2", "x"]]),
    ("=SORT(A5:C5)", [[1, 2, 3]]),
    ("=SORTBY(A5:C5,A6:C6)", [[2, 3, 1]]),
    ("=UNIQUE(A5:D5)", [[3, 1, 2]]),
    ("=BYCOL(A1:C2,LAMBDA(a,b,a+b))", [[5, 7, 9]]),
    # no arrangement of their own: a column of their items
    ("=HSTACK(A1:B1,A2:B2)", [[1], [2], [4], [5]]),
    ("=CHOOSECOLS(A1:C1,3,1)", [[3], [1]]),
    ("=CHOOSEROWS(A1:C1,2,3)", [[2], [3]]),
    ("=TAKE(A1:C3,4)", [[1], [2], [3], [4]]),
    ("=DROP(A1:C1,1)", [[2], [3]]),
    ("=SORT(A1:B2)", [[1], [2], [4], [5]]),
]

ANCHOR = (10, 8)  # H10


def numbers(values):
    return [v for v in values if isinstance(v, (int, float)) and not isinstance(v, bool)]


def position(values, v):
    return next(i for i, x in enumerate(values) if x == v) + 1


def readers(grid, top, left):
    """(formula, expected) pairs reading the grid laid out from (top, left):
    by SUM, COUNT, COUNTA, MATCH, INDEX and lookups over its row, column and
    block, with the Array's cell at the start, the middle and the end of the
    range read. Around it stand 100 above, 200 left of and 300 below it."""
    h, w = len(grid), len(grid[0])
    flat = [v for row in grid for v in row]
    first_row, first_col = grid[0], [row[0] for row in grid]
    last_row, last_col = grid[-1], [row[-1] for row in grid]
    a = addr(top, left)
    block = f"{a}:{addr(top + h - 1, left + w - 1)}"
    row_range = f"{a}:{addr(top, left + w - 1)}"
    col_range = f"{a}:{addr(top + h - 1, left)}"
    matched = grid[position(first_col, first_col[-1]) - 1]
    wide = f"{addr(top - 1, left - 1)}:{addr(top + h, left + w - 1)}"
    tall = f"{addr(top - 1, left)}:{addr(top + h, left)}"

    def q(v):
        return f'"{v}"' if isinstance(v, str) else str(v)

    out = [
        # the Array's cell at the start of the range
        (f"=SUM({block})", sum(numbers(flat))),
        (f"=COUNT({block})", len(numbers(flat))),
        (f"=COUNTA({block})", len(flat)),
        (f"=MATCH({q(first_row[-1])},{row_range},0)", position(first_row, first_row[-1])),
        (f"=MATCH({q(first_col[-1])},{col_range},0)", position(first_col, first_col[-1])),
        (f"=INDEX({block},{h},{w})", grid[-1][-1]),
        (f"=XLOOKUP({q(first_col[-1])},{col_range},{block})", matched if len(matched) > 1 else matched[0]),
        (f"=HLOOKUP({q(first_row[-1])},{block},{h},FALSE)", last_row[position(first_row, first_row[-1]) - 1]),
        # in the middle, between cells of their own
        (f"=SUM({wide})", sum(numbers(flat)) + 600),
        (f"=COUNT({wide})", len(numbers(flat)) + 3),
        (f"=MATCH({q(first_col[-1])},{tall},0)", position(first_col, first_col[-1]) + 1),
        (f"=MATCH(300,{tall},0)", h + 2),
        (f"=INDEX({wide},{h + 1},{w + 1})", grid[-1][-1]),
        (f"=VLOOKUP({q(first_col[-1])},{addr(top - 1, left)}:{addr(top + h, left + w - 1)},{w},FALSE)",
         last_col[position(first_col, first_col[-1]) - 1]),
        # at the end: only its first item lies in the range
        (f"=SUM({addr(top - 1, left)}:{a})", 100 + sum(numbers([grid[0][0]]))),
        (f"=MATCH({q(grid[0][0])},{addr(top - 1, left)}:{a},0)", 2),
        (f"=INDEX({addr(top, left - 1)}:{a},1,2)", grid[0][0]),
        # a range that does not hold its cell reads none of it
        (f"=COUNTA({addr(top, left + 1)}:{addr(top + h, left + w)})", 0),
    ]
    return out


def layout_with(formula, top, left):
    layout = dict(INPUTS)
    layout[addr(top, left)] = [[formula]]
    layout[addr(top - 1, left)] = [[100]]
    layout[addr(top, left - 1)] = [[200]]
    return layout


@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
@pytest.mark.parametrize("formula, grid", SHAPED, ids=[f for f, _ in SHAPED])
def test_arrays_spill_by_the_shape_their_function_gave(quick, formula, grid):
    top, left = ANCHOR
    cases = readers(grid, top, left)
    with quick_path(quick):
        vm = Vm()
        fill(vm, layout_with(formula, top, left))
        vm.set_cell(top + len(grid), left, 300)
        vm.set_cell_formula_batch({(40 + i, 30): f for i, (f, _) in enumerate(cases)})
        vm.recalculate()
        # The cell itself still gives its items, row after row.
        assert vm.get_cell(top, left) == [v for row in grid for v in row]
        wrong = [(f, vm.get_cell(40 + i, 30), want) for i, (f, want) in enumerate(cases)
                 if not same(vm.get_cell(40 + i, 30), want)]
        assert not wrong


# The cases the issue gave, each against what a spreadsheet shows.
@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
@pytest.mark.parametrize("cells, formula, expected", [
    ({"Y1": "=SEQUENCE(1,3)"}, "=SUM(Y1:AA1)", 6),
    ({"L1": 5, "L2": 6, "L3": 7, "Y1": "=TRANSPOSE(L1:L3)"}, "=MATCH(7,Y1:AA1,0)", 3),
    ({"L1": 1, "M1": 2, "N1": 3, "L2": 4, "M2": 5, "N2": 6, "Y1": "=OFFSET(L1,0,0,2,3)"}, "=INDEX(Y1:AA2,2,3)", 6),
    ({"L1": 1, "M1": 2, "N1": 3, "L2": 4, "M2": 5, "N2": 6, "Y1": "=OFFSET(L1,0,0,2,3)"}, "=SUM(Y1:Y3)", 5),
    ({"Y1": "=SEQUENCE(2,2)"}, "=SUM(Y1:Z2)", 10),
    ({"Y1": '=TEXTSPLIT("1,2,x",",")'}, "=COUNTA(Y1:AA1)", 3),
    ({"Y1": "=SEQUENCE(3)", "Y3": "x"}, "=SUM(Y1:Y2)", 0),
    ({"Y1": "=SEQUENCE(3)", "Y3": "x"}, "=MATCH(2,Y1:Y2,0)", ExcelError("#N/A")),
])
def test_the_cases_of_the_report(quick, cells, formula, expected):
    with quick_path(quick):
        vm = Vm()
        fill(vm, {k: [[v]] for k, v in cells.items()})
        vm.set_cell_formula(20, 20, formula)
        vm.recalculate()
        assert same(vm.get_cell(20, 20), expected)


# Blocked spills. COLUMN: Y1 holds SEQUENCE(3), Y3 a text in its way.
COLUMN = {"Y1": [["=SEQUENCE(3)"], [None], ["x"]]}
# INSIDE: a formula standing in Y1's rectangle blocks it too.
INSIDE = {"Y1": [["=SEQUENCE(3)"], [None], ["=SUM(Y1:Y2)"]], "Z3": [["=ISERROR(Y1)"]]}
# CORNER: Y1's two rows of two are blocked by Z2, beyond a column read.
CORNER = {"Y1": [["=SEQUENCE(2,2)", None], [None, 5]]}
# EARLIER: X1's column takes X2, where W2's row would go: W2 is blocked.
EARLIER = {"W1": [[None, "=SEQUENCE(3)"], ["=SEQUENCE(1,2,5)", None]]}
# GIVES_WAY: X1 is blocked by X3, so it takes nothing: W2 shows.
GIVES_WAY = {"W1": [[None, "=SEQUENCE(3)"], ["=SEQUENCE(1,2,5)", None], [None, 9]]}
# EMPTY_TEXT: a formula giving "" blocks as any formula does.
EMPTY_TEXT = {"Y1": [["=SEQUENCE(2)"], ['=""']]}

BLOCKED_CASES = [
    # ranges inside the rectangle, short of the blocker
    ("=SUM(Y1:Y2)", COLUMN, 0),
    ("=COUNTA(Y1:Y2)", COLUMN, 1),
    ("=MATCH(2,Y1:Y2,0)", COLUMN, ExcelError("#N/A")),
    ('=COUNTIF(Y1:Y2,"#VALUE!")', COLUMN, 1),
    ("=INDEX(Y1:Y2,2)", COLUMN, None),
    ("=ISERROR(Y1)", COLUMN, True),
    ("=Y1", COLUMN, ExcelError("#VALUE!")),
    ("=SUM(Y1)", COLUMN, 0),
    # ranges holding the blocker, or beyond it
    ("=SUM(Y1:Y3)", COLUMN, 0),
    ("=COUNTA(Y1:Y5)", COLUMN, 2),
    ('=XLOOKUP("x",Y1:Y3,Y1:Y3)', COLUMN, "x"),
    ("=COUNTA(Y2:Y3)", COLUMN, 1),
    ("=SUBTOTAL(3,Y1:Y3)", COLUMN, 2),
    # a formula in the way reads the blocked Array too
    ("=Y3", INSIDE, 0),
    ("=Z3", INSIDE, True),
    ("=SUM(Y1:Z3)", INSIDE, 0),
    ("=SUM(Y1:Y1)", CORNER, 0),
    ("=SUM(Y1:Y2)", CORNER, 0),
    ("=SUM(Y1:Z2)", CORNER, 5),
    ("=ISERROR(Y1)", CORNER, True),
    ("=SUM(W1:X3)", EARLIER, 6),
    ("=ISERROR(W2)", EARLIER, True),
    ("=SUM(W2:X2)", EARLIER, 0),
    ("=SUM(W2:X2)", GIVES_WAY, 11),
    ("=ISERROR(X1)", GIVES_WAY, True),
    ("=COUNT(Y1:Y2)", EMPTY_TEXT, 0),
]


@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
@pytest.mark.parametrize("formula, layout, expected", BLOCKED_CASES)
def test_blocked_spills_read_as_value_errors_in_every_range(quick, formula, layout, expected):
    with quick_path(quick):
        vm = Vm()
        fill(vm, layout)
        vm.set_cell_formula_batch({(100, 20): formula, (101, 20): formula})
        vm.recalculate()
        for row in (100, 101):
            assert same(vm.get_cell(row, 20), expected), (formula, row)


# A macro reads the same grid, and a lone blocked cell as #VALUE!.
@pytest.mark.parametrize("expression, expected", [
    ('WorksheetFunction.Sum(Range("Y1:Y2"))', 0),
    ('WorksheetFunction.CountA(Range("Y1:Y2"))', 1),
    ('Range("Y1").Value', ExcelError("#VALUE!")),
])
def test_macros_read_blocked_spills_as_formulas_do(expression, expected):
    vm = Vm()
    fill(vm, COLUMN)
    vm.run(f"Sub t()\n  Range(\"T1\").Value = {expression}\nEnd Sub\n", "t")
    assert same(vm.get_cell(1, 20), expected)


# Writing in the way of a spill, or clearing it, changes what every reader
# of the Array reads at the next recalculation, however far the reader's
# range stops short of the write; on both paths.
@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
def test_a_write_in_the_way_reaches_the_readers_of_the_array(quick):
    with quick_path(quick):
        vm = Vm()
        vm.set_cell_formula(1, 25, "=SEQUENCE(3)")
        vm.set_cell_formula_batch({(1, 26): "=SUM(Y1:Y2)", (2, 26): "=Y1", (3, 26): "=COUNT(Y1:Y3)"})
        vm.recalculate()
        assert [vm.get_cell(r, 26) for r in (1, 2, 3)] == [3, [1, 2, 3], 3]
        vm.set_cell(3, 25, "x")
        vm.recalculate()
        assert [vm.get_cell(r, 26) for r in (1, 2, 3)] == [0, ExcelError("#VALUE!"), 0]
        vm.set_cell(3, 25, None)
        vm.recalculate()
        assert [vm.get_cell(r, 26) for r in (1, 2, 3)] == [3, [1, 2, 3], 3]
        # An earlier Array growing over another's rectangle blocks it.
        vm.set_cell(1, 1, 1)
        vm.set_cell_formula(1, 24, "=SEQUENCE(A1)")  # X1
        vm.set_cell_formula(2, 23, "=SEQUENCE(1,2,5)")  # W2:X2
        vm.set_cell_formula(5, 26, "=SUM(W2:X2)")
        vm.recalculate()
        assert vm.get_cell(5, 26) == 11
        vm.set_cell(1, 1, 3)
        vm.recalculate()
        assert vm.get_cell(5, 26) == 0
        vm.set_cell(1, 1, 1)
        vm.recalculate()
        assert vm.get_cell(5, 26) == 11


# One recalculation settles a sheet whose Arrays block one another, when the
# Array whose items take another's place is evaluated after that one's
# readers (its size comes at the end of a chain): the readers are evaluated
# again. B1:B4 chain A1 into X1's size.
@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
def test_readers_of_an_array_blocked_late_in_a_pass_are_evaluated_again(quick):
    with quick_path(quick):
        vm = Vm()
        vm.set_cell(1, 1, 1)
        vm.set_cell_formula_batch({
            (1, 2): "=A1", (2, 2): "=B1", (3, 2): "=B2", (4, 2): "=B3",
            (1, 24): "=SEQUENCE(B4)",
            (2, 23): "=SEQUENCE(1,2,5)",
            (1, 22): "=SUM(W2:X2)", (1, 21): "=ISERROR(W2)", (2, 21): "=V1*2",
        })
        vm.recalculate()
        assert [vm.get_cell(1, 22), vm.get_cell(1, 21), vm.get_cell(2, 21)] == [11, False, 22]
        vm.set_cell(1, 1, 3)
        vm.recalculate()
        assert [vm.get_cell(1, 22), vm.get_cell(1, 21), vm.get_cell(2, 21)] == [0, True, 0]
        vm.set_cell(1, 1, 1)
        vm.recalculate()
        assert [vm.get_cell(1, 22), vm.get_cell(1, 21), vm.get_cell(2, 21)] == [11, False, 22]


# Random sheets of Arrays that grow, shrink and block one another, edited
# step by step: the quick path, the plain path and a fresh recalculation of
# the same sheet agree after every step. A1:A6 size the Arrays, B1:B6 chain
# them so some are evaluated late; Arrays and a few plain formulas stand
# sparsely in D1:G12; readers in I1:K12 read areas of D:G.
ARRAY_FORMS = [
    lambda rng: f"=SEQUENCE(B{rng.randrange(3, 7)}+1)",
    lambda rng: f"=SEQUENCE(B{rng.randrange(3, 7)}+1)",
    lambda rng: f"=SEQUENCE(1,A{rng.randrange(1, 7)}+1)",
    lambda rng: f"=SEQUENCE(1,A{rng.randrange(1, 7)}+1)",
    lambda rng: f"=SEQUENCE(A{rng.randrange(1, 7)},B{rng.randrange(1, 7)},10)",
    lambda rng: f"=TRANSPOSE(A1:A{rng.randrange(2, 7)})",
    lambda rng: f"=IF(B{rng.randrange(1, 7)}>2,SEQUENCE(2,2),7)",
    lambda rng: f"=A{rng.randrange(1, 7)}*3",
]


def random_area(rng):
    r1, r2 = sorted(rng.randrange(1, 13) for _ in range(2))
    c1, c2 = sorted(rng.randrange(4, 8) for _ in range(2))
    return f"{addr(r1, c1)}:{addr(r2, c2)}"


READER_FORMS = [
    lambda rng: f"=SUM({random_area(rng)})",
    lambda rng: f"=COUNTA({addr(rng.randrange(1, 7), 4)}:G12)",
    lambda rng: f"=COUNT({random_area(rng)})",
    lambda rng: f'=COUNTIF({random_area(rng)},"#VALUE!")',
    lambda rng: f"=IFERROR(MATCH({rng.randrange(1, 12)},{random_area(rng)},0),-1)",
    lambda rng: f"=IFERROR(INDEX({random_area(rng)},{rng.randrange(1, 4)},1),-2)",
    lambda rng: f"=ISERROR({addr(rng.randrange(1, 13), rng.randrange(4, 8))})",
    lambda rng: f"=IFERROR(SUM({addr(rng.randrange(1, 13), rng.randrange(4, 8))}),-3)",
]


class SpillModel:
    def __init__(self, rng):
        self.values = {(r, 1): rng.randrange(0, 4) for r in range(1, 7)}
        self.formulas = {(1, 2): "=A1"}
        for r in range(2, 7):
            self.formulas[(r, 2)] = f"=B{r - 1}+A{r}-A{r - 1}"
        for _ in range(9):
            self.formulas[(rng.randrange(1, 13), rng.randrange(4, 8))] = rng.choice(ARRAY_FORMS)(rng)
        for r in range(1, 13):
            for c in (9, 10, 11):
                self.formulas[(r, c)] = rng.choice(READER_FORMS)(rng)

    def edit(self, rng):
        kind = rng.randrange(4)
        if kind <= 1:
            key, v = (rng.randrange(1, 7), 1), rng.randrange(0, 4)
            self.values[key] = v
            return lambda vm: vm.set_cell(*key, v)
        key = (rng.randrange(1, 13), rng.randrange(4, 8))
        self.formulas.pop(key, None)
        self.values.pop(key, None)
        if kind == 2:
            v = rng.choice([None, 5, "x"])
            if v is not None:
                self.values[key] = v
            return lambda vm: vm.set_cell(*key, v)
        text = rng.choice(ARRAY_FORMS)(rng)
        self.formulas[key] = text
        return lambda vm: vm.set_cell_formula(*key, text)

    def fresh(self):
        vm = Vm()
        for key, v in self.values.items():
            vm.set_cell(*key, v)
        vm.set_cell_formula_batch(dict(self.formulas))
        vm.recalculate()
        return vm

    def fill(self, vm):
        for key, v in self.values.items():
            vm.set_cell(*key, v)
        vm.set_cell_formula_batch(dict(self.formulas))
        vm.recalculate()


@pytest.mark.parametrize("seed", range(30))
def test_spills_recalculate_alike_on_both_paths_and_afresh(seed):
    rng = random.Random(seed)
    model = SpillModel(rng)
    with quick_path(True):
        quick = Vm()
        model.fill(quick)
    with quick_path(False):
        plain = Vm()
        model.fill(plain)
    for step in range(25):
        apply = model.edit(rng)
        with quick_path(True):
            apply(quick)
            quick.recalculate()
            fresh = model.fresh().cells()
        with quick_path(False):
            apply(plain)
            plain.recalculate()
        got, want = quick.cells(), plain.cells()
        assert got.keys() == want.keys() == fresh.keys(), step
        for key, value in want.items():
            assert same(got[key], value), ("quick", key, got[key], value, step)
            assert same(fresh[key], value), ("fresh", key, fresh[key], value, step)
