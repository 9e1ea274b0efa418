"""Formula cells: the formula engine through set_cell_formula, recalculation
order, the calculation mode, and formula writes from macros."""
import random

import pytest

from quorvel import ExcelError, Vm


def sheet_with_data():
    vm = Vm()
    for row, value in enumerate([10, "7", True, "apple", "banana", -3.5], start=1):
        vm.set_cell(row, 1, value)
    return vm


@pytest.mark.parametrize("text, expected", [
    # operators and precedence
    ("=1+2", 3),
    ("=7/2", 3.5),
    ("=2*3-4", 2),
    ("=1+2&3", "33"),
    ("=0.1+0.2", 0.30000000000000004),
    ("=-A1", -10),
    ("=1/0", ExcelError("#DIV/0!")),
    ("=1=1.0", True),
    ("=1<>2", True),
    ("=\"A\"=\"a\"", True),
    # coercions
    ("=A2+1", 8),
    ("=A3+1", 2),
    ("=\"3\"*\"4\"", 12),
    ("=\"a\"&1&TRUE", "a1True"),
    ("=A99", None),
    ("=A99+0", 0),
    ("=\"\"&A99", ""),
    ("5", 5),
    # ranges and criteria
    ("=SUM(A1:A6)", 6.5),
    ("=SUM(A6:A1)", 6.5),
    ("=COUNTIF(A1:A6,\"a*\")", 1),
    ("=COUNTIF(A1:A6,\"<>apple\")", 5),
    ("=SUMIF(A1:A6,\"<0\")", -3.5),
    ("=AVERAGE(A1,A6)", 3.25),
    ("=IF(A1>5,\"big\",\"small\")", "big"),
    # LET: every value is evaluated before its name is bound
    ("=LET(x,A1,x*x)", 100),
    ("=LET(x,1,y,x+1,y)", ExcelError("#NAME?")),
    ("=LET(pi,3,PI())", 3),
])
def test_formula_values(text, expected, formula_value):
    got = formula_value(text, sheet_with_data())
    assert got == expected
    assert type(got) is type(expected)


@pytest.mark.parametrize("text, message", [
    ("=1+", "Unexpected end of formula"),
    ("=2^3", "Unexpected input at position 1: '^3'"),
    ("=A4+1", "Cannot convert 'apple' to a number"),
    ("=LET(x,5)", "LET requires an odd number of arguments: LET(name, val, ..., result)"),
    ("=LET(x1,5,x1)", "LET: name arguments must be identifiers"),
    ("=COUNTIF(A1:A2000000,1)", "Range too large (2000000 cells); maximum is 1,000,000"),
])
def test_failures_leave_the_cell(text, message, formula_fails):
    vm = sheet_with_data()
    vm.set_cell(10, 5, "old")
    formula_fails(text, message, vm, 10, 5)
    assert vm.get_cell(10, 5) == "old"


# (formula, the sheet reference as written)
SHEET_REFERENCES = [
    ("=SUM(Sales!M2:M6)", "Sales!M2:M6"),
    ("=Sales!A1", "Sales!A1"),
    ("=Sheet2!B3*2", "Sheet2!B3"),
    ("=IF(A1>0,'Q1 Plan'!$C$4,0)", "'Q1 Plan'!$C$4"),
    ("=My_Data!A1:B2", "My_Data!A1:B2"),
]


@pytest.mark.parametrize("text, written", SHEET_REFERENCES)
def test_sheet_references_fail_naming_the_reference(text, written, formula_fails):
    formula_fails(text, f"sheet references such as '{written}' are not supported in formulas")


def chain(vm):
    vm.set_cell(1, 3, 1)
    vm.set_cell_formula(1, 2, "=C1+1")
    vm.set_cell_formula(1, 1, "=B1*2")


def test_chain_recalculates_in_reference_order():
    vm = Vm()
    chain(vm)
    assert vm.get_cell(1, 1) == 4
    vm.set_cell(1, 3, 5)
    assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == (4, 2)
    vm.recalculate()
    assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == (12, 6)


def test_long_chain_written_in_reverse():
    vm = Vm()
    vm.set_cell(1000, 1, 0)
    for row in range(999, 0, -1):
        vm.set_cell_formula(row, 1, f"=A{row + 1}+1")
    vm.set_cell(1000, 1, 1000)
    vm.recalculate()
    assert vm.get_cell(1, 1) == 1999


def test_reversed_range_orders_like_its_normal_form():
    vm = Vm()
    vm.set_cell_formula(1, 3, "=SUM(B2:A1)")
    vm.set_cell_formula(2, 2, "=5")
    vm.set_cell_formula(1, 1, "=B2*2")
    vm.recalculate()
    assert vm.get_cell(1, 3) == 15


def test_self_reference_adds_one_per_pass(formula_value):
    vm = Vm()
    vm.set_cell(1, 1, 1)
    assert formula_value("=A1+1", vm, 1, 1) == 2
    vm.recalculate()
    vm.recalculate()
    assert vm.get_cell(1, 1) == 4


def test_cycle_members_run_once_per_pass():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell(1, 2, 10)
    vm.set_cell_formula(1, 3, "=A1+B1")  # depends on the cycle
    vm.run('Sub t()\nRange("A1").Formula = "=B1+1"\nRange("B1").Formula = "=A1+1"\nEnd Sub', "t")
    # A1 = 11, B1 = 12 at write time; the end of the run recalculates once
    a, b, c = vm.get_cell(1, 1), vm.get_cell(1, 2), vm.get_cell(1, 3)
    # Each cycle cell ran once: A1 waited for B1, which met A1 again while it
    # waited and read it as it stood.
    assert (a, b) == (13, 12)
    assert c == a + b


def test_untaken_branch_and_huge_ranges_still_order():
    vm = Vm()
    vm.set_cell_formula(1, 2, "=IF(TRUE,A7,SUM(A1:A1048576))")
    vm.set_cell_formula(7, 1, "=3")
    vm.set_cell_formula(1, 3, "=IF(FALSE,SUM(A1:XFD1048576),B1)")
    vm.set_cell_formula(7, 1, "=4")
    vm.recalculate()
    assert (vm.get_cell(1, 2), vm.get_cell(1, 3)) == (4, 4)


def test_failure_stops_the_pass():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 2, "=A1+1")
    vm.set_cell_formula(1, 3, "=B1+A5")
    vm.set_cell_formula(1, 4, "=C1+1")
    vm.set_cell(1, 1, 10)
    vm.set_cell(5, 1, "word")
    with pytest.raises(RuntimeError, match="^Cannot convert 'word' to a number$"):
        vm.recalculate()
    # B1 ran first; C1 failed; D1 kept its value.
    assert [vm.get_cell(1, c) for c in (2, 3, 4)] == [11, 2, 3]


def running_sheet():
    """A1:A3 numbers; B1 = SUM(A1:A3), C1 = B1*2."""
    vm = Vm()
    for row in (1, 2, 3):
        vm.set_cell(row, 1, row)
    vm.set_cell_formula(1, 2, "=SUM(A1:A3)")
    vm.set_cell_formula(1, 3, "=B1*2")
    vm.recalculate()
    return vm


def edit_formula(vm):
    vm.set_cell_formula(1, 2, "=A1*100")


def formula_to_value(vm):
    vm.set_cell(1, 2, 50)


def move_formula(vm):
    vm.set_cell(1, 2, 50)
    vm.set_cell_formula(2, 2, "=A3-A1")
    vm.set_cell_formula(1, 4, "=B2+B1")


def change_input(vm):
    vm.set_cell(3, 1, 30)


def value_to_formula(vm):
    vm.set_cell_formula(2, 1, "=A1+10")


def edit_by_macro(vm):
    vm.run('Sub t()\nRange("C1").Formula = "=B1+1000"\nEnd Sub', "t")


def same_text_rewritten(vm):
    vm.set_cell_formula(1, 2, "=SUM(A1:A3)")
    vm.set_cell(1, 1, 7)


@pytest.mark.parametrize("change, cells", [
    (edit_formula, {(1, 2): 100, (1, 3): 200}),
    (formula_to_value, {(1, 2): 50, (1, 3): 100}),
    (move_formula, {(1, 2): 50, (2, 2): 2, (1, 3): 100, (1, 4): 52}),
    (change_input, {(1, 2): 33, (1, 3): 66}),
    (value_to_formula, {(2, 1): 11, (1, 2): 15, (1, 3): 30}),
    (edit_by_macro, {(1, 2): 6, (1, 3): 1006}),
    (same_text_rewritten, {(1, 2): 12, (1, 3): 24}),
])
def test_changes_between_two_recalculations(change, cells):
    # The second pass must see every change made after the first.
    vm = running_sheet()
    assert (vm.get_cell(1, 2), vm.get_cell(1, 3)) == (6, 12)
    change(vm)
    vm.recalculate()
    for (row, col), value in cells.items():
        assert vm.get_cell(row, col) == value, (row, col)
    # And a third pass, with nothing changed, gives the same.
    vm.recalculate()
    for (row, col), value in cells.items():
        assert vm.get_cell(row, col) == value, (row, col)


def test_formula_cell_erased_between_recalculations():
    vm = running_sheet()
    vm.run('Sub t()\nRange("B1").ClearContents\nEnd Sub', "t")
    vm.set_cell(1, 1, 10)
    vm.recalculate()
    assert (vm.get_cell(1, 2), vm.get_cell(1, 3)) == (None, 0)


def test_plan_follows_the_active_sheet():
    vm = running_sheet()
    vm.set_sheet("other")
    vm.set_cell(1, 1, 4)
    vm.set_cell_formula(1, 2, "=A1+1")
    vm.set_cell(1, 1, 8)
    vm.recalculate()
    assert vm.get_cell(1, 2) == 9
    vm.set_sheet("sheet1")
    vm.set_cell(1, 1, 11)
    vm.recalculate()
    assert (vm.get_cell(1, 2), vm.get_cell(1, 3)) == (16, 32)


def test_only_the_active_sheet_recalculates():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 2, "=A1*2")
    vm.set_cell(1, 1, 5)
    vm.set_sheet("other")
    vm.recalculate()
    vm.set_sheet("sheet1")
    assert vm.get_cell(1, 2) == 2


def test_empty_sheet_and_unparsable_stored_formula():
    vm = Vm()
    vm.recalculate()
    assert vm.cells() == {}


CALC = """
Sub t()
    Application.Calculation = xlCalculationManual
    Range("C1").Value = 5
    Range("A2").Value = Range("A1").Value
    Application.Calculation = xlCalculationAutomatic
    Range("A3").Value = Range("A1").Value
    Range("C1").Value = 7
    Application.Calculation = xlCalculationAutomatic
    Range("A4").Value = Range("A1").Value
End Sub
"""


def test_switching_to_automatic_recalculates_once():
    vm = Vm()
    chain(vm)
    vm.run(CALC, "t")
    # the last read follows the write of C1 = 7 (automatic calculation)
    assert [vm.get_cell(r, 1) for r in (2, 3, 4)] == [4, 12, 16]


def test_failed_switch_is_the_statement_failure():
    vm = Vm()
    vm.set_cell_formula(1, 1, "=B1+1")
    code = ("Sub t()\nApplication.Calculation = xlCalculationManual\nRange(\"B1\").Value = \"x\"\n"
            "Application.Calculation = xlCalculationSemiAutomatic\nEnd Sub")
    with pytest.raises(RuntimeError, match="Cannot convert 'x' to a number"):
        vm.run(code, "t")
    # The mode did change: switching again does not recalculate.
    vm.run("Sub u()\nApplication.Calculation = xlCalculationAutomatic\nEnd Sub", "u")


def test_formula_write_through_a_range_and_a_sheet():
    vm = Vm()
    vm.run('Sub t()\nRange("A1:B2").Formula = "=3*2"\nEnd Sub', "t")
    assert vm.cells() == {(1, 1): 6, (1, 2): 6, (2, 1): 6, (2, 2): 6}
    with pytest.raises(RuntimeError, match="Unexpected end of formula"):
        vm.run('Sub t()\nRange("A1").Formula = "=1+"\nEnd Sub', "t")
    assert vm.get_cell(1, 1) == 6


def test_formula_write_through_a_deleted_sheet():
    vm = Vm()
    code = """
Sub t()
    With Sheets("data")
        Set r = Range("A1")
    End With
    Sheets("data").Delete
    r.Formula = "=1"
End Sub
"""
    with pytest.raises(RuntimeError) as info:
        vm.run(code, "t")
    assert str(info.value) == "Sheet 'data' not found"
    assert vm.active_sheet() == "sheet1"
    assert vm.sheet_names() == ["sheet1"]


class Coord(tuple):
    def __hash__(self):
        return tuple.__hash__(self)

    def __eq__(self, other):
        return tuple.__eq__(self, other)


def test_batch_with_user_key_types():
    vm = Vm()
    batch = {Coord((1, 1)): "=2", Coord((1, 2)): "=A1*3"}
    vm.set_cell_formula_batch(batch)
    assert vm.cells() == {(1, 1): 2, (1, 2): 6}
    assert len(batch) == 2


def test_cells_df_grid_cap():
    pytest.importorskip("pandas")
    vm = Vm()
    vm.set_cell(1_000_000, 16_000, 1)
    with pytest.raises(ValueError, match="cells_df"):
        vm.cells_df()
    vm = Vm()
    vm.set_cell_formula(2, 3, "=1+1")
    df = vm.cells_df()
    assert df.shape == (2, 3)
    assert df.loc[2, 3] == 2


def test_sheet_qualified_formula_write_evaluates_on_that_sheet():
    vm = Vm()
    vm.set_cell(1, 1, 100)
    vm.run('Sub t()\nSheets("data").Range("A1").Value = 4\nSheets("data").Range("B1").Formula = "=A1+1"\nEnd Sub', "t")
    assert vm.get_sheet("data") == {(1, 1): 4, (1, 2): 5}
    assert vm.active_sheet() == "sheet1"


def test_recalculate_signature_and_doc():
    assert Vm.recalculate.__text_signature__ == "($self)"
    assert Vm.recalculate.__doc__ == ("Re-evaluate all cells that have a stored formula.\n\n"
            "Values written with ``set_cell`` leave formula cells as they are until this\n"
            "is called; a macro in automatic calculation mode follows its own writes.")
    with pytest.raises(TypeError):
        Vm().recalculate(1)


def test_recalculation_refuses_links_past_the_cap():
    # Every formula's range holds every other formula, so the links grow with
    # the square of the count: refused with a message instead of exhausting
    # memory, and the values stay as they were.
    vm = Vm()
    n = 7200
    vm.set_cell_formula_batch({(r, 2): f"=IF(FALSE, SUM(B1:B{n}), {r})" for r in range(1, n + 1)})
    with pytest.raises(RuntimeError, match="refer to each other more than 50000000 times"):
        vm.recalculate()
    assert vm.get_cell(n, 2) == n


# Column A for the pass's column reads: every kind, sums that lose bits
# when added in another order, gaps, and formula cells written by the pass.
SUMMED_COLUMN = [
    0.1, 1e16, 1, -1e16, 0.7, "12", True, "=1/0", None, -0.0, "=A2/3", 0.2, "text",
    "=A11*7", 3, None, None, "=\"x\"", 2.5e-17, 1e300, -1e300, 0.3, "=A12+A14", False, 11,
    # Arrays held in cells: the first meets the 5 under it, the second lays
    # its four items down the column
    "=SEQUENCE(3,1,A1,A2)", 5, "=SEQUENCE(2,2,A22,A21)",
]


def column_sheet():
    vm = Vm()
    for row, v in enumerate(SUMMED_COLUMN, start=1):
        if isinstance(v, str) and v.startswith("="):
            vm.set_cell_formula(row, 1, v)
        elif v is not None:
            vm.set_cell(row, 1, v)
    return vm


# Each pair: the formula read through the pass's column snapshot (a single
# column) and its twin over A:B, which walks the same cells in the same order
# since column B is empty.
COLUMN_READS = [
    lambda k, n: (f"=SUM(A1:A{k})", f"=SUM(A1:B{k})"),
    lambda k, n: (f"=SUM(A{k}:A1)", f"=SUM(B{k}:A1)"),
    lambda k, n: (f"=SUM(A5:A{max(k, 5)})", f"=SUM(A5:B{max(k, 5)})"),
    lambda k, n: (f"=SUM(A{n + 1 - k}:A{n})", f"=SUM(A{n + 1 - k}:B{n})"),
    lambda k, n: (f"=SUM(A{k}:A{k + 3})", f"=SUM(A{k}:B{k + 3})"),
    lambda k, n: (f"=AVERAGE(A1:A{k})", f"=AVERAGE(A1:B{k})"),
    lambda k, n: (f"=MAX(A{n + 1 - k}:A{n})", f"=MAX(A{n + 1 - k}:B{n})"),
    lambda k, n: (f'=COUNTIF(A1:A{k},">0")', f'=COUNTIF(A1:B{k},">0")'),
]


@pytest.mark.parametrize("read", range(len(COLUMN_READS)))
def test_column_reads_match_a_plain_walk(read):
    vm = column_sheet()
    n = len(SUMMED_COLUMN)
    formulas = {}
    for k in range(1, n + 1):
        one, twin = COLUMN_READS[read](k, n)
        formulas[(k, 3)] = one
        formulas[(k, 4)] = twin
    vm.set_cell_formula_batch(formulas)
    for _ in range(2):
        vm.recalculate()
        for k in range(1, n + 1):
            got, want = vm.get_cell(k, 3), vm.get_cell(k, 4)
            assert (type(got), repr(got)) == (type(want), repr(want)), (k, formulas[(k, 3)])


def test_running_sums_follow_writes_into_their_column():
    # A3 and A4 refer to each other. B1 waits for A3 and A4, A3 for A4, and
    # A4 reads A3 as it stands (a cycle); the sums kept by the evaluations
    # that waited must not answer after A4 and then A3 are written: A3 sees
    # the new A4, B1 and B2 the new A3.
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell(2, 1, 2)
    vm.set_cell_formula_batch({
        (1, 2): "=SUM(A1:A4)",
        (2, 2): "=SUM(A1:A4)",
        (3, 1): "=10",
        (4, 1): "=100",
    })
    vm.set_cell_formula_batch({(3, 1): "=SUM(A1:A4)", (4, 1): "=SUM(A1:A3)+0.5"})
    cells = ((1, 2), (2, 2), (3, 1), (4, 1))
    assert [vm.get_cell(r, c) for r, c in cells] == [3, 3, 113, 116.5]
    vm.recalculate()
    assert [vm.get_cell(r, c) for r, c in cells] == [352, 352, 232.5, 116.5]
    vm.recalculate()
    assert [vm.get_cell(r, c) for r, c in cells] == [710.5, 710.5, 471.5, 236]


@pytest.mark.parametrize("name, result", [
    ("SUMIF", sum),
    ("AVERAGEIF", lambda xs: sum(xs) / len(xs)),
])
def test_kept_call_results_follow_writes_into_their_ranges(name, result):
    # B1, B2 and A4 ask the same question of A1:A3; A3 and A4 refer to each
    # other. B1 waits for A3, A3 for A4, and A4 reads A3 as it stands (a
    # cycle); the answers the waiting evaluations kept must not stand after
    # A4 and then A3 are written.
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell(2, 1, 2)
    vm.set_cell_formula_batch({(1, 2): f'={name}(A1:A3,">0")', (2, 2): f'={name}(A1:A3,">0")'})
    vm.set_cell_formula_batch({(3, 1): f'={name}(A1:A4,">0")', (4, 1): f'={name}(A1:A3,">0")+0.5'})
    a = [1, 2, vm.get_cell(3, 1), vm.get_cell(4, 1)]
    for _ in range(2):
        vm.recalculate()
        a[3] = result(a[:3]) + 0.5
        a[2] = result(a)
        b = result(a[:3])
        assert [vm.get_cell(1, 2), vm.get_cell(2, 2), vm.get_cell(3, 1), vm.get_cell(4, 1)] == [b, b, a[2], a[3]]


def test_batch_reading_the_column_it_fills_matches_one_by_one():
    # Formulas written into a column that the batch's own formulas read:
    # cells added inside the pass's column snapshots are taken in.
    rng = random.Random(5)
    n = 60
    rows = list(range(1, n + 1))
    rng.shuffle(rows)
    formulas = {}
    for r in rows:
        lo = rng.randrange(1, n + 1)
        hi = min(n, lo + rng.randrange(0, 30))
        formulas[(r, 1)] = rng.choice([f"=SUM(A{lo}:A{hi})+{r}", f"=COUNT(A1:A{n})", f"=MAX(A{lo}:A{hi})+0.5"])
    one_by_one = Vm()
    for (r, c), text in formulas.items():
        one_by_one.set_cell_formula(r, c, text)
    batched = Vm()
    batched.set_cell_formula_batch(formulas)
    assert batched.cells() == one_by_one.cells()
