"""Safety of the host process: array values written to ranges, "$" in
addresses, wildcard matching that stays linear, capped text results, linear
concatenation, the workbook budget for arrays held in cells, Ctrl-C during a
run, and Row, Column and Count of a range variable."""
import os
import signal
import threading

import pytest

from quorvel import ExcelError, Vm

from macro_helpers import fails, run, sub


def formula(text, vm=None):
    vm = vm or Vm()
    vm.set_cell_formula(1, 1, text)
    return vm.get_cell(1, 1)


FILL_A1_A3 = 'Range("A1").Value = 1: Range("A2").Value = "x": Range("A3").Value = 2.5\n'
BIG = "Dim a(9999)\nFor i = 0 To 9999: a(i) = i: Next\n"

# --- An array written to a range --------------------------------------------

# (body, cells afterwards): an array is spread over the cells row by row;
# cells past its end get #N/A and elements past the range are dropped.
ARRAY_WRITES = [
    (FILL_A1_A3 + 'Range("B1:B3").Value = Range("A1:A3").Value',
     {(1, 1): 1, (2, 1): "x", (3, 1): 2.5, (1, 2): 1, (2, 2): "x", (3, 2): 2.5}),
    ('Range("A1:B2").Value = Array(1, 2, 3, 4)', {(1, 1): 1, (1, 2): 2, (2, 1): 3, (2, 2): 4}),
    ('Set r = Range("C1:C2")\nr.Value = Array("p", "q")', {(1, 3): "p", (2, 3): "q"}),
    ('With Range("A1:A2")\n .Value = Array(7, 8)\nEnd With', {(1, 1): 7, (2, 1): 8}),
    ('Sheets("s").Range("A1:A2").Value = Array(1, 2)\nRange("A1").Value = Sheets("s").Range("A2").Value', {(1, 1): 2}),
    ('Range("A1").Value = Array(9)', {(1, 1): 9}),
    # Not one element per cell: the elements that fit.
    ('Range("A1:B1").Value = Array(1, 2, 3)', {(1, 1): 1, (1, 2): 2}),
    (BIG + 'Range("B1:B10000").Value = a\nRange("A1").Value = Range("B10000").Value',
     {(1, 1): 9999, (1, 2): 0, (2, 2): 1, (3, 2): 2}),
]


@pytest.mark.parametrize("body,cells", ARRAY_WRITES)
def test_array_values_spread_over_ranges(body, cells):
    vm = run(body)
    got = {k: v for k, v in vm.cells().items() if k[1] <= 3 and k[0] <= 3}
    assert got == cells


CAP = "is more than the limit of 16777216 values"

NA = ExcelError("#N/A")
WHOLE = list(range(10000))

# (body, sheet, stored cells, some of them): an array written to a range is
# spread, never copied into each cell, so these large writes store each
# element once.
ARRAY_SPREADS = [
    (BIG + 'Range("B1:B10001").Value = a', "sheet1", 10001, {(1, 2): 0, (10000, 2): 9999, (10001, 2): NA}),
    (BIG + 'Set r = Range("C1:D5001")\nr.Value = a', "sheet1", 10002,
     {(1, 3): 0, (1, 4): 1, (5000, 4): 9999, (5001, 3): NA, (5001, 4): NA}),
    (BIG + 'Sheets("s").Range("A1:A2000").Value = a', "s", 2000, {(1, 1): 0, (2000, 1): 1999}),
    (BIG + 'Dim b(1)\nb(0) = a: b(1) = a\nRange("A1:A900").Value = b', "sheet1", 900,
     {(1, 1): WHOLE, (2, 1): WHOLE, (3, 1): NA, (900, 1): NA}),
]


@pytest.mark.parametrize("body,sheet,stored,cells", ARRAY_SPREADS)
def test_large_arrays_spread_over_ranges(body, sheet, stored, cells):
    got = run(body).get_sheet(sheet)
    assert {k: got.get(k) for k in cells} == cells
    assert len(got) == stored


# (body, message): the cap is checked before anything is written. A cell
# holds an array when it is the one element of the array written to it.
ARRAY_CAPS = [
    (BIG + 'Dim w(0)\nw(0) = a\nRange("A1").Value = w\nRange("A1").Copy\nRange("C1:C2000").Paste',
     f"Paste: an array of 10000 values in each of 2000 cells {CAP}"),
    (BIG + 'Dim w(0)\nw(0) = a\nRange("A1").Value = w\nRange("A1").Copy Destination:=Range("C1:D1000")',
     f"Paste: an array of 10000 values in each of 2000 cells {CAP}"),
]


@pytest.mark.parametrize("body,message", ARRAY_CAPS)
def test_array_copies_are_capped(body, message):
    vm = fails(body, message)
    assert all(k == (1, 1) for k in vm.cells())


# --- Arrays held by many cells ------------------------------------------------

ARRAY_BUDGET = "Workbook budget: the cells of a workbook hold at most 16777216 array elements in all"


def test_arrays_held_by_many_cells_meet_the_workbook_budget():
    vm = Vm()
    # A million values per cell: sixteen cells fit, the seventeenth does not.
    with pytest.raises(ValueError) as info:
        vm.set_cell_formula_batch({(row, 1): "=SEQUENCE(1000, 1000)" for row in range(1, 1001)})
    assert str(info.value) == ARRAY_BUDGET
    assert vm.get_cell(17, 1) is None
    assert len(vm.get_cell(16, 1)) == 1000000
    # The same from a macro; what is stored stays.
    fails('Range("B1").Formula = "=SEQUENCE(1000, 1000)"', ARRAY_BUDGET, vm)
    assert vm.get_cell(1, 2) is None
    # Clearing cells gives their share back.
    run('Range("A1:A2").ClearContents', vm)
    vm.set_cell_formula_batch({(1, 2): "=SEQUENCE(1000, 1000)", (2, 2): "=SEQUENCE(1000, 1000)"})
    with pytest.raises(ValueError, match="Workbook budget"):
        vm.set_cell_formula(3, 2, "=SEQUENCE(1000, 1000)")
    vm.set_cell_formula(3, 2, "=SUM(1, 2)")
    assert vm.get_cell(3, 2) == 3


# --- "$" in A1 addresses ----------------------------------------------------

DOLLAR_ADDRESSES = [
    ('Range("$A$1").Value = 5', {(1, 1): 5}),
    ('Range("A$1").Value = 5', {(1, 1): 5}),
    ('Range("$a1").Value = 5', {(1, 1): 5}),
    ('Range("$B$2:$C$3").Value = 1', {(2, 2): 1, (2, 3): 1, (3, 2): 1, (3, 3): 1}),
    ('Range("A1").Value = 3\nRange("B1").Value = Range("$A$1").Value', {(1, 1): 3, (1, 2): 3}),
    ('Set r = Range("$B$1")\nr.Value = 4', {(1, 2): 4}),
    ('Range("A1").Value = 2\nRange("A1").Copy\nRange("$C$1").Paste', {(1, 1): 2, (1, 3): 2}),
    ('Range("B1").Value = 1: Range("B2").Value = 3\nRange("A1:B2").Sort Key1:=Range("$B$1"), Order1:=xlDescending',
     {(1, 2): 3, (2, 2): 1}),
]


@pytest.mark.parametrize("body,cells", DOLLAR_ADDRESSES)
def test_dollar_signs_mark_absolute_addresses(body, cells):
    assert run(body).cells() == cells


@pytest.mark.parametrize("address", ["A$$1", "$$A1", "A$B1", "A1$", "$1", "$A"])
def test_other_dollar_signs_are_malformed(address):
    vm = Vm()
    with pytest.raises(RuntimeError, match=r"\$"):
        vm.run(sub(f'Range("{address}").Value = 1'), "t")
    assert vm.cells() == {}


def test_formulas_still_refuse_dollar_signs():
    vm = Vm()
    with pytest.raises(ValueError):
        vm.set_cell_formula(1, 1, "=$A$1")


# --- Wildcard SEARCH and criteria ------------------------------------------

# (formula, result): the results the table-filling matcher gave.
SEARCHES = [
    ('=SEARCH("*b", REPT("a", 200000) & "b")', 1),
    ('=SEARCH("a*a*b", "x" & REPT("a", 200000) & "b")', 2),
    ('=SEARCH("*a*a*b", REPT("a", 200000) & "b")', 1),
    ('=SEARCH("b?d", "abcd")', 2),
    ('=SEARCH("c*", "abc")', 3),
    ('=SEARCH("*c", "abc")', 1),
    ('=SEARCH("a?c", "xxabcabc", 4)', 6),
    ('=SEARCH("*", "")', 1),
    ('=SEARCH("?*?", "ab", 2)', 0),
    ('=SEARCH("*", "abc", 4)', 4),
    ('=COUNTIF(B1:B3, "*a*a*b")', 1),
    ('=COUNTIF(B1:B3, "?b")', 1),
]


@pytest.mark.parametrize("text,want", SEARCHES)
def test_wildcards_match_in_linear_time(text, want):
    vm = Vm()
    vm.set_cell(1, 2, "a" * 200_000)
    vm.set_cell(2, 2, "a" * 200_000 + "b")
    vm.set_cell(3, 2, "ab")
    if want == 0:
        with pytest.raises(ValueError, match="SEARCH: value not found"):
            vm.set_cell_formula(1, 1, text)
        return
    assert formula(text, vm) == want


@pytest.mark.parametrize("pattern", ["*b", "*a*a*b", "a*?b"])
def test_wildcard_misses_over_long_texts(pattern, formula_fails):
    formula_fails(f'=SEARCH("{pattern}", REPT("a", 1000000))', "SEARCH: value not found", row=1, col=1)


# --- Text results held to the text caps -------------------------------------

TEXT_CAPS = [
    ('=SUBSTITUTE(REPT("a",5000000),"a",REPT("b",1000))', "SUBSTITUTE: result longer than 10,000,000 bytes"),
    ('=SUBSTITUTE(REPT("a",9000000),"a",REPT("b",2000000),1)', "SUBSTITUTE: result longer than 10,000,000 bytes"),
    ('=REPT("a",6000000)&REPT("b",6000000)', "&: result longer than 10,000,000 bytes"),
    ('=REPT("a",9000000)&1&REPT("b",1000000)', "&: result longer than 10,000,000 bytes"),
]


@pytest.mark.parametrize("text,message", TEXT_CAPS)
def test_formula_texts_are_capped(text, message, formula_fails):
    formula_fails(text, message, row=1, col=1)


def test_formula_texts_within_the_caps():
    assert formula('=SUBSTITUTE("a-b-c","-","--")') == "a--b--c"
    assert formula('=SUBSTITUTE(REPT("a",1000),"a","bb")') == "b" * 2000
    assert len(formula('=REPT("a",9999999)&"b"')) == 10_000_000


VBA_CAP = "bytes exceeds the limit of 67108864 bytes"

VBA_TEXT_CAPS = [
    ('s = String(40000000, "a")\nt = s & s', f"&: a text of 80000000 {VBA_CAP}"),
    ('t = String(40000000, "a")\nt = t & t', f"&: a text of 80000000 {VBA_CAP}"),
    ('s = String(40000000, "a")\nt = s\nt = t & s', f"&: a text of 80000000 {VBA_CAP}"),
    ('s = String(40000000, "a")\nt = "x" & s & s', f"&: a text of 80000001 {VBA_CAP}"),
    ('t = String(40000000, "a")\nt = t & "-" & t', f"&: a text of 80000001 {VBA_CAP}"),
    ('t = String(40000000, "a")\nt = t & "-" & Chr(1114112) & t', "Chr: invalid code 1114112"),
    ('Dim a(1)\na(0) = String(40000000, "a"): a(1) = "bc"\nt = Join(a, String(30000000, "-"))',
     f"Join: a text of 70000002 {VBA_CAP}"),
]


@pytest.mark.parametrize("body,message", VBA_TEXT_CAPS)
def test_vba_texts_are_capped(body, message):
    fails(body, message)


# --- Concatenation appends in place -----------------------------------------

CONCATENATIONS = [
    # a number text is stored as its number
    ('t = ""\nFor i = 1 To 5: t = t & i: Next\nRange("A1").Value = t', 12345),
    ('t = "ab"\nt = t & t\nRange("A1").Value = t', "abab"),
    ('t = "a"\nt = t & Null\nRange("A1").Value = t', "a"),
    ('t = 5\nt = t & "x"\nRange("A1").Value = t', "5x"),
    ('t = "a" & 1 & "b" & 2.5 & True\nRange("A1").Value = t', "a1b2.5True"),
    ('s = "q"\nt = s & s & s\nRange("A1").Value = t & "|" & s', "qqq|q"),
    ('t = "x"\nu = t\nt = t & "y"\nRange("A1").Value = u & t', "xxy"),
    ('Range("A1").Value = f()', "ab"),
]

FUNC_F = 'Function f()\nf = "a"\nf = f & "b"\nEnd Function\n'


@pytest.mark.parametrize("body,want", CONCATENATIONS)
def test_concatenation_results(body, want):
    vm = Vm()
    vm.run(FUNC_F + sub(body), "t")
    assert vm.get_cell(1, 1) == want


def test_null_concatenation_stays_null():
    vm = run('t = Null\nt = t & Null\nRange("A1").Value = IsNull(t)')
    assert vm.get_cell(1, 1) is True


def test_long_formula_concatenation_chain():
    assert formula("=" + "&".join(["1"] * 20000)) == "1" * 20000


# --- Ctrl-C ------------------------------------------------------------------

ENDLESS = [
    "Do\nLoop",
    "x = 0\nDo While True\n x = x + 1\nLoop",
    'For Each c In Range("A1:XFD1048576")\nNext',
    "top:\nx = 1\nGoTo top",
    "On Error Resume Next\nDo\n x = 1 / 0\nLoop",
    "On Error GoTo h\nDo\nLoop\nh:\nRange(\"B1\").Value = 1",
    'Do\n Range("A1").Formula = "=IFERROR(1/0, 1)"\nLoop',
]


def interrupt_soon():
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


@pytest.mark.parametrize("body", ENDLESS)
def test_ctrl_c_stops_an_endless_macro(body):
    vm = Vm()
    vm.set_cell(5, 5, "kept")
    timer = interrupt_soon()
    try:
        with pytest.raises(KeyboardInterrupt):
            vm.run(sub(body), "t")
    finally:
        timer.cancel()
        timer.join()
    assert vm.get_cell(5, 5) == "kept"
    assert vm.get_cell(1, 2) is None
    # The interpreter stays usable.
    assert run('Range("A9").Value = 1', vm).get_cell(9, 1) == 1


# --- Row, Column and Count of a range variable -------------------------------

RANGE_MEMBERS = [
    ('For Each c In Range("B2:B4")\n Cells(c.Row, 3).Value = c.Row * 10\nNext', {(2, 3): 20, (3, 3): 30, (4, 3): 40}),
    ('For Each c In Range("B2:D2")\n Cells(3, c.Column).Value = c.Column\nNext', {(3, 2): 2, (3, 3): 3, (3, 4): 4}),
    ('Range("A1").Value = 2: Range("A2").Value = 3\nFor Each c In Range("A1:A2")\n c.Value = c.Value * c.Row\nNext',
     {(1, 1): 2, (2, 1): 6}),
    ('Set r = Range("B2:D5")\nRange("A1").Value = r.Count\nRange("A2").Value = r.Row\nRange("A3").Value = r.Column',
     {(1, 1): 12, (2, 1): 2, (3, 1): 2}),
    ('Set r = Range("A1:B2,D4")\nRange("F1").Value = r.Count', {(1, 6): 5}),
    ('Set r = Range("C3")\nIf IsEmpty(r.Value) Then Range("A1").Value = "empty"', {(1, 1): "empty"}),
]


@pytest.mark.parametrize("body,cells", RANGE_MEMBERS)
def test_range_variable_row_column_count(body, cells):
    assert run(body).cells() == cells


def test_count_is_an_integer():
    vm = run('Set r = Range("A1:A3")\nRange("B1").Value = TypeName(r.Count) = TypeName(3)\nRange("B2").Value = r.Count')
    assert vm.get_cell(1, 2) is True
    assert type(vm.get_cell(2, 2)) is int
