"""Lookup functions through formula cells: VLOOKUP, HLOOKUP, LOOKUP, MATCH,
XMATCH and XLOOKUP."""
import pytest

from quorvel import ExcelError, Vm

NA = ExcelError("#N/A")
REF = ExcelError("#REF!")
VALUE = ExcelError("#VALUE!")


def sheet(columns):
    """A Vm whose columns A, B, ... hold the given lists from row 1; None
    leaves a cell absent."""
    vm = Vm()
    for c, values in enumerate(columns, start=1):
        for r, v in enumerate(values, start=1):
            if v is not None:
                vm.set_cell(r, c, v)
    return vm


def same(a, b):
    return a == b and type(a) is type(b)


KEYS_ABC = [[1, 2, 2], ["a", "b", "c"]]
ASCENDING = [[1, 3, 7], ["one", "three", "seven"]]
WORDS = [["apple", "b", "a*", "Banana"], [10, 20, 30, 40]]
GRID = [[1, "x"], [2, "y"], [3, "z"]]  # A1:C2 read as rows 1, 2: 1 2 3 / x y z

CASES = [
    # VLOOKUP: exact takes the first match, approximate the last of equal keys
    (KEYS_ABC, "=VLOOKUP(2,A1:B3,2,FALSE)", "b"),
    (KEYS_ABC, "=VLOOKUP(2,A1:B3,2)", "c"),
    (KEYS_ABC, "=VLOOKUP(2,A1:B3,1,0)", 2),
    (ASCENDING, "=VLOOKUP(5,A1:B3,2)", "three"),
    (ASCENDING, "=VLOOKUP(100,A1:B3,2,TRUE)", "seven"),
    (ASCENDING, "=VLOOKUP(0,A1:B3,2)", NA),
    (ASCENDING, "=VLOOKUP(5,A1:B3,2,FALSE)", NA),
    (ASCENDING, "=VLOOKUP(3,A1:B3,2.9,FALSE)", "three"),
    (ASCENDING, "=VLOOKUP(1,A1:B3,3)", REF),
    (ASCENDING, "=VLOOKUP(1,A1:B3,0)", VALUE),
    (ASCENDING, "=VLOOKUP(1,A1:B3,-1)", VALUE),
    (ASCENDING, "=VLOOKUP(1,A1:B3,0.5,1/0)", VALUE),
    # a table written corner-reversed puts its target column past the edge
    (ASCENDING, "=VLOOKUP(1,B3:A1,1,FALSE)", REF),
    (ASCENDING, "=VLOOKUP(1,A3:B1,1,FALSE)", NA),
    # texts by equality only: ASCII case folded, no wildcards, never numbers
    (WORDS, "=VLOOKUP(\"BANANA\",A1:B4,2,FALSE)", 40),
    (WORDS, "=VLOOKUP(\"a*\",A1:B4,2,FALSE)", 30),
    (WORDS, "=VLOOKUP(\"app*\",A1:B4,2,FALSE)", NA),
    (WORDS, "=VLOOKUP(\"?\",A1:B4,2,FALSE)", NA),
    ([[1, 2], ["n", "m"]], "=VLOOKUP(\"1\",A1:B2,2,0)", NA),
    # the value sought may be Empty: it matches the first empty cell
    ([[1, None, 3], ["a", "b", "c"]], "=VLOOKUP(Z9,A1:B3,2,FALSE)", "b"),
    # HLOOKUP: rows and columns exchanged
    (GRID, "=HLOOKUP(2,A1:C2,2,FALSE)", "y"),
    (GRID, "=HLOOKUP(2.5,A1:C2,2)", "y"),
    (GRID, "=HLOOKUP(1,A1:C2,3)", REF),
    (GRID, "=HLOOKUP(1,A1:C2,0)", VALUE),
    (GRID, "=HLOOKUP(9,A1:C2,1,FALSE)", NA),
    # LOOKUP: the end of the leading run of items at most the value
    ([[1, 3, "x", 2]], "=LOOKUP(4,A1:A4)", 3),
    ([[1, 2, 3]], "=LOOKUP(0,A1:A3)", NA),
    ([[1, 2, 3], ["a", "b", "c"]], "=LOOKUP(2.5,A1:A3,B1:B3)", "b"),
    ([[1, 2, 3], ["a"]], "=LOOKUP(2.5,A1:A3,B1:B1)", NA),
    ([["a", "b"]], "=LOOKUP(\"a\",A1:A2)", NA),
    # MATCH
    ([[1, 7, 3]], "=MATCH(5,A1:A3)", 3),
    ([[1, 5, 5]], "=MATCH(5,A1:A3,0)", 2),
    ([[9, 7, 3]], "=MATCH(5,A1:A3,-1)", 2),
    ([[1, 5, 5]], "=MATCH(0,A1:A3)", NA),
    ([["a", "B", "c"]], "=MATCH(\"b\",A1:A3,0)", 2),
    ([["ab", "a*"]], "=MATCH(\"a*\",A1:A2,0)", 2),
    ([[1, "x", 2]], "=MATCH(5,A1:A3,1)", 3),
    ([[1, 2]], "=MATCH(\"x\",A1:A2)", NA),
    ([[1, 2]], "=MATCH(2,A1:B1,0)", NA),
    ([[1], [2]], "=MATCH(2,A1:B1,0)", 2),
    ([[1, 2]], "=MATCH(1,A1:A2,0.9)", 1),
    # XMATCH
    ([[5, 1, 5]], "=XMATCH(5,A1:A3,0,-1)", 3),
    ([[5, 1, 5]], "=XMATCH(5,A1:A3)", 1),
    ([[9, 5, 5, 2]], "=XMATCH(4,A1:A4,1)", 2),
    ([[9, 5, 5, 2]], "=XMATCH(6,A1:A4,-1)", 2),
    ([[9, 5, 5, 2]], "=XMATCH(10,A1:A4,1)", NA),
    ([[9, 5, 5, 2]], "=XMATCH(1,A1:A4,-1)", NA),
    ([[1, 2, 3]], "=XMATCH(2,A1:A3,0,2)", 2),
    # XLOOKUP
    ([[1, 2, 3], ["a", "b"]], "=XLOOKUP(3,A1:A3,B1:B2)", VALUE),
    ([[1, 2, 3], ["a", "b", "c"]], "=XLOOKUP(2,A1:A3,B1:B3)", "b"),
    ([[1, 2, 3], ["a", "b", "c"]], "=XLOOKUP(9,A1:A3,B1:B3,\"none\")", "none"),
    ([[1, 2, 3], ["a", "b", "c"]], "=XLOOKUP(9,A1:A3,B1:B3)", NA),
    ([[1, 2, 3], ["a", "b", "c"]], "=XLOOKUP(9,A1:A3,B1:B3,1/0)", ExcelError("#DIV/0!")),
    ([[1, 2, 3], ["a", "b", "c"]], "=XLOOKUP(3,A1:A3,B1:B3,1/0)", "c"),
    ([[1, 2, 3], ["a", "b", "c"]], "=XLOOKUP(2.5,A1:A3,B1:B3,\"-\",1)", "c"),
    ([[1, 2, 3], ["a", "b", "c"]], "=XLOOKUP(2.5,A1:A3,B1:B3,0,-1)", "b"),
    ([[2, 1, 2], ["a", "b", "c"]], "=XLOOKUP(2,A1:A3,B1:B3,0,0,-1)", "c"),
    ([[1, 2, 3]], "=XLOOKUP(\"2\",A1:A3,A1:A3)", NA),
]


@pytest.mark.parametrize("columns, text, expected", CASES)
def test_lookup_values(columns, text, expected, formula_value):
    vm = sheet(columns)
    assert same(formula_value(text, vm), expected)


# Numbers of different kinds meet by value; a text never equals a number.
@pytest.mark.parametrize("key, text, expected", [
    (2, "=MATCH(2.0,A1:A3,0)", 2),
    (2.0, "=MATCH(2,A1:A3,0)", 2),
    (True, "=MATCH(TRUE,A1:A3,0)", 2),
    (True, "=MATCH(1,A1:A3,0)", NA),
    ("2", "=MATCH(2,A1:A3,0)", NA),
    # ordered matching reads numeric texts and booleans as numbers
    ("2", "=MATCH(2.5,A1:A3)", 2),
    (True, "=MATCH(1.5,A1:A3)", 2),
])
def test_kinds_in_matching(key, text, expected, formula_value):
    vm = sheet([[0, key, "z"]])
    assert same(formula_value(text, vm), expected)


# Empty cells take no part in ordered matching: 1, 3, 5 and seven empty
# cells (absent or stored Empty) find 5, not the last empty cell.
@pytest.mark.parametrize("text, expected", [
    ("=MATCH(5,A1:A10)", 3),
    ("=MATCH(4,A1:A10)", 2),
    ("=MATCH(-1,A1:A10,-1)", 3),
    ("=XMATCH(0,A1:A10,1)", 1),
    ("=XMATCH(9,A1:A10,-1)", 3),
    ("=XLOOKUP(0,A1:A10,B1:B10,\"-\",-1)", "-"),
    ("=VLOOKUP(9,A1:B10,2)", "five"),
    ("=VLOOKUP(4,A1:B10,2,TRUE)", "three"),
    ("=LOOKUP(9,A1:A10,B1:B10)", "five"),
    ("=HLOOKUP(9,D1:M2,2)", "five"),
    # exact matching still finds an empty cell
    ("=MATCH(Z1,A1:A10,0)", 4),
    ("=XMATCH(Z1,A1:A10,0,-1)", 10),
    ("=VLOOKUP(Z1,A1:B10,2,FALSE)", None),
])
def test_empty_cells_in_ordered_matching(text, expected, formula_value):
    vm = sheet([[1, 3, 5], ["one", "three", "five"]])
    vm.set_cell(6, 1, None)  # a stored Empty among the absent cells
    for c, (k, v) in enumerate(zip([1, 3, 5], ["one", "three", "five"]), start=4):
        vm.set_cell(1, c, k)
        vm.set_cell(2, c, v)
    assert same(formula_value(text, vm), expected)


@pytest.mark.parametrize("columns, text, message", [
    ([[1]], "=VLOOKUP(1,A1,1)", "VLOOKUP: table argument must be a range"),
    ([[1]], "=HLOOKUP(1,A1,1)", "HLOOKUP: table argument must be a range"),
    ([[1]], "=VLOOKUP(1,A1:B1)", "VLOOKUP requires 3 or 4 arguments"),
    ([[1]], "=HLOOKUP(1,A1:B1,1,1,1)", "HLOOKUP requires 3 or 4 arguments"),
    ([[1]], "=LOOKUP(1)", "LOOKUP requires 2 or 3 arguments"),
    ([[1]], "=MATCH(1)", "MATCH requires 2 or 3 arguments"),
    ([[1]], "=XMATCH(1,A1,0,1,1)", "XMATCH requires 2 to 4 arguments"),
    ([[1]], "=XLOOKUP(1,A1)", "XLOOKUP requires 3 to 6 arguments"),
    ([[1]], "=VLOOKUP(1,A1:B1,\"x\")", "Cannot convert 'x' to a number"),
    ([[1]], "=VLOOKUP(A1:A2,A1:B1,1)", "Range cannot be used as a scalar value"),
    ([[1, 2, 3]], "=MATCH(1,A1:A3,2)", "MATCH: invalid match_type 2"),
    ([[1, 2, 3]], "=MATCH(1,A1:A3,-2.7)", "MATCH: invalid match_type -2"),
    ([[1, 2, 3]], "=XMATCH(1,A1:A3,2)", "XMATCH: unsupported match_mode 2"),
    ([[1, 2, 3]], "=XLOOKUP(1,A1:A3,A1:A3,0,3)", "XLOOKUP: unsupported match_mode 3"),
    ([[1, 2, 3]], "=XMATCH(\"z\",A1:A3,-1)", "Cannot convert 'z' to a number"),
    ([[1, 2, 3]], "=XLOOKUP(\"z\",A1:A3,A1:A3,0,1)", "Cannot convert 'z' to a number"),
    ([[1, 2, 3]], "=XLOOKUP(1,A1:A3,B1:B3,A1:A2)", "Range cannot be used as a scalar value"),
    ([[1, 2, 3]], "=MATCH(1,A1:A3,NA())", "#N/A"),
    ([[1]], "=MATCH(1,A1:B1000000)", "Range too large (2000000 cells); maximum is 1,000,000"),
    ([[1]], "=XLOOKUP(1,A1:A4294967295,B1:B2)",
     "Range too large (4294967295 cells); maximum is 1,000,000"),
    ([[1]], "=XLOOKUP(1,A1:A2,B1:B4294967295)",
     "Range too large (4294967295 cells); maximum is 1,000,000"),
    ([[1]], "=LOOKUP(1,A1:A2,A1:ZZZZZZZ4294967295)",
     "Range too large (18446744065119617025 cells); maximum is 1,000,000"),
])
def test_lookup_failures(columns, text, message, formula_fails):
    formula_fails(text, message, sheet(columns))


# Tables over billions of rows or columns walk the stored cells only.
@pytest.mark.parametrize("text, expected", [
    ("=VLOOKUP(3,A1:B4294967295,2,FALSE)", "three"),
    ("=VLOOKUP(4,A1:B4294967295,2,FALSE)", NA),
    ("=VLOOKUP(4,A1:B4294967295,2)", "three"),
    ("=VLOOKUP(Z1,A1:B4294967295,2,FALSE)", None),
    ("=VLOOKUP(\"far\",A1:B4294967295,2,FALSE)", "end"),
    ("=VLOOKUP(1,A1:B4294967295,4294967295,FALSE)", REF),
    ("=HLOOKUP(7,A9:XFD4294967295,2,FALSE)", 70),
    ("=HLOOKUP(7,A9:ZZZZZZZ10,2,FALSE)", 70),
])
def test_huge_tables(text, expected, formula_value):
    vm = sheet([[1, 3], ["one", "three"]])
    vm.set_cell(4294967295, 1, "far")
    vm.set_cell(4294967295, 2, "end")
    vm.set_cell(9, 1000, 7)
    vm.set_cell(10, 1000, 70)
    assert same(formula_value(text, vm), expected)


# A recalculation indexes a list searched more than once; the answers match
# the first, unindexed evaluation, also after the list's own formulas change.
@pytest.mark.parametrize("text", [
    "=VLOOKUP(K1,A1:B8,2,FALSE)",
    "=HLOOKUP(K1,D10:K11,2,FALSE)",
    "=MATCH(K1,A1:A8,0)",
    "=MATCH(K1,A1:A8)",
    "=MATCH(K1,A1:A8,-1)",
    "=XMATCH(K1,A1:A8)",
    "=XMATCH(K1,A1:A8,1)",
    "=XMATCH(K1,A1:A8,-1)",
    "=XMATCH(K1,A1:A8,0,-1)",
    "=XLOOKUP(K1,A1:A8,B1:B8,\"-\",-1)",
    "=XLOOKUP(K1,A1:A8,B1:B8,\"-\",1)",
])
@pytest.mark.parametrize("key", [0, 1, 2, 2.5, 3, 4, 9, "b", "B", True, None, -0.0])
def test_indexed_pass_agrees(text, key):
    keys = [3, 1, "b", 2, None, 2.0, True, 4]
    vm = sheet([keys, list("abcdefgh")])
    for c, k in enumerate(keys, start=4):
        if k is not None:
            vm.set_cell(10, c, k)
        vm.set_cell(11, c, "abcdefgh"[c - 4])
    if key is not None:
        vm.set_cell(1, 11, key)
    rows = range(20, 26)
    for r in rows:
        try:
            vm.set_cell_formula(r, 12, text)
        except ValueError as e:  # a text sought in an ordered X mode
            assert str(e).startswith("Cannot convert")
            return
    first = vm.get_cell(20, 12)
    vm.recalculate()
    assert all(same(vm.get_cell(r, 12), first) for r in rows)


def test_pass_drops_an_index_when_its_list_changes():
    # A2 and C4 refer to each other: C1 waits for A2, A2 for C4, and C4 reads
    # A2 as it stands (a cycle), so C1's discarded lookup and C4's search the
    # old A1:A2; what they kept must not answer after A2 changes.
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(2, 1, "=A1+1+0*C4")
    for r in range(1, 5):
        vm.set_cell_formula(r, 3, "=MATCH(2,A1:A2,0)")
        vm.set_cell_formula(r, 4, "=MATCH(5,A1:A2,0)")
    vm.set_cell(1, 1, 4)
    vm.recalculate()
    assert vm.get_cell(2, 1) == 5
    assert [vm.get_cell(r, 3) for r in range(1, 5)] == [NA, NA, NA, 2]
    assert [vm.get_cell(r, 4) for r in range(1, 5)] == [2, 2, 2, 2]


def test_nested_lookups_meet_the_depth_guard(formula_value):
    vm = sheet([[1], [1]])
    text = "=" + "VLOOKUP(" * 20 + "1" + ",A1:B1,2,FALSE)" * 20
    assert formula_value(text, vm) == 1
    deep = "=" + "MATCH(" * 100000 + "1" + ",A1:A1,0)" * 100000
    with pytest.raises(ValueError) as info:
        vm.set_cell_formula(100, 20, deep)
    assert str(info.value) == "Formula too deeply nested"
