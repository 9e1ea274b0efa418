"""The grid is the one way a formula reads a range's cells (formula/grid.h):
an Array held in a cell of the range lays its items out there, and every
reader sees them. A walk of the stored cells that skips the grid would skip
an Array's items; a read of the cell map through its own find or iterators
would skip the read audit and the recalculation's read watch. So every
caller of the raw rectangle walks outside the grid is listed here with why
it may, the function handlers and collectors read the map through none of
its own members, and every function of the library that takes a range reads
an Array cell's items there as it reads the same items written out."""
import pathlib
import re

import pytest

from quorvel import Vm

from recalc_paths import quick_path
from test_functions_sound import fill

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"

# A call of a raw rectangle walk (its definitions are not calls).
RAW_WALK = re.compile(r"(?<!void )\b(?:visit_rect|visit_stored)\(")
# The walks' own files: the grid itself and the definitions.
WALK_HOMES = {"src/formula/grid.h", "src/formula/grid.cpp", "src/types/cell_map.h", "src/types/cell_map.cpp"}

# file -> (number of calls, why it may walk the stored cells)
WALK_CALLERS = {
    "src/formula/column_cache.h": (1, "visit_stored itself: the pass's column snapshot, else the map's walk"),
    "src/formula/column_cache.cpp": (1, "a column snapshot's own walk, beneath the grid that reads it"),
    "src/formula/read_audit.cpp": (1, "the read audit finding which stored cells an area read holds"),
    "src/formula/functions/subtotal.cpp": (1, "SUBTOTAL and AGGREGATE looking at cells' formulas for nested totals"),
    "src/vm/objects/objects_values.cpp": (1, "a formula write of \"\" finding the cells it clears"),
    "src/vm/objects/paste.cpp": (1, "Copy taking cells as stored, an Array whole, to paste them as they are"),
    "src/vm/objects/objects_stmt.cpp": (2, "ClearContents finding the cells it clears; Sort keying rows by the values they hold"),
    "src/vm/objects/objects_read.cpp": (1, ".Formula reading the cells' formula texts"),
}

# A read of a cell map through its own members: find, the bounds, iterators,
# or a range-for over it.
RAW_MAP_READ = re.compile(
    r"(?:\b|\(\*)cells_?\)?\s*(?:\.|->)\s*"
    r"(?:find|lower_bound|upper_bound|equal_range|begin|end|cbegin|cend|rbegin|rend|at|count|contains)\s*\("
    r"|for\s*\([^;)]*:\s*\*?cells_?\s*\)")
# Where handlers and collectors live.
HANDLER_FILES = ["formula/functions/*.cpp", "formula/functions/*.h", "formula/collect.h", "formula/collect.cpp"]


def code_of(path):
    """The file's text without its line comments."""
    return "\n".join(line.split("//", 1)[0] for line in path.read_text(encoding="utf-8").splitlines())


@pytest.mark.skipif(not SRC.is_dir(), reason="needs the source tree")
def test_every_raw_walk_of_a_rectangle_outside_the_grid_is_listed():
    found = {}
    for path in sorted(SRC.rglob("*")):
        name = path.relative_to(SRC.parent).as_posix()
        if path.suffix not in (".cpp", ".h") or name in WALK_HOMES:
            continue
        n = len(RAW_WALK.findall(code_of(path)))
        if n:
            found[name] = n
    assert found == {name: n for name, (n, _) in WALK_CALLERS.items()}


@pytest.mark.parametrize("snippet, raw", [
    ("auto it = cells.find(CellKey{r, c});", True),
    ("auto it = cells_->lower_bound(key);", True),
    ("for (auto it = (*cells).begin(); ...", True),
    ("for (const auto& [k, c] : cells) {", True),
    ("for (const auto& [k, c] : *cells_) {", True),
    ("const CellContent* c = find_cell(cells, r, c);", False),
    ("visit_grid(cells, rect, rect, every_cell, f);", False),
    ("auto pos = text.find(delim);", False),
])
def test_the_raw_map_read_pattern(snippet, raw):
    assert bool(RAW_MAP_READ.search(snippet)) == raw


@pytest.mark.skipif(not SRC.is_dir(), reason="needs the source tree")
def test_handlers_and_collectors_read_no_cell_map_through_its_own_members():
    found = []
    for pattern in HANDLER_FILES:
        for path in sorted(SRC.glob(pattern)):
            for number, line in enumerate(code_of(path).splitlines(), start=1):
                if RAW_MAP_READ.search(line):
                    found.append(f"{path.relative_to(SRC.parent).as_posix()}:{number}: {line.strip()}")
    assert found == []


# Every function that takes a range, with the Array of each kind below in the
# range (the items it lays out written in Y1 and on) and with the same items
# written out in those cells: the same result. {R} is Y1:Y3 holding 3, 1, 2;
# {T} Y1:Y3 holding b, a, c; {B} Y1:Z2 holding 3, 1 over 2, 4; {C} Y1:Y3
# holding the cash flows -10, 6, 7; {H} Y1:Y3 holding three days; {D} Y1:Z4
# a table with the header k, v. AA1:AA3 hold 5, 7, 6; AB1:AB2 the criteria
# k > 1; AC1:AC3 three days a cash flow each.
KINDS = {
    "R": ("=VSTACK(3,1,2)", [[3], [1], [2]]),
    "T": ('=VSTACK("b","a","c")', [["b"], ["a"], ["c"]]),
    "B": ("=WRAPROWS(VSTACK(3,1,2,4),2)", [[3, 1], [2, 4]]),
    "C": ("=VSTACK(-10,6,7)", [[-10], [6], [7]]),
    "H": ("=VSTACK(45005,45010,45020)", [[45005], [45010], [45020]]),
    "D": ('=WRAPROWS(VSTACK("k","v",1,10,2,20,3,30),2)', [["k", "v"], [1, 10], [2, 20], [3, 30]]),
}
AREAS = {"R": "Y1:Y3", "T": "Y1:Y3", "B": "Y1:Z2", "C": "Y1:Y3", "H": "Y1:Y3", "D": "Y1:Z4"}
AROUND = {"AA1": [[5, "k", 45000], [7, ">1", 45100], [6, None, 45300]]}

RANGE_CALLS = {
    "AGGREGATE": ["=AGGREGATE(14,6,{R},1)", "=AGGREGATE(9,4,{B})"],
    "AVERAGE": ["=AVERAGE({R})", "=AVERAGE({B})"],
    "AVERAGEIF": ['=AVERAGEIF({R},">1")', '=AVERAGEIF({T},"a",AA1:AA3)'],
    "AVERAGEIFS": ['=AVERAGEIFS({R},{R},">1")', '=AVERAGEIFS(AA1:AA3,{T},"b")'],
    "BYCOL": ["=BYCOL({B},LAMBDA(a,b,a+b))"],
    "BYROW": ["=BYROW({B},LAMBDA(a,b,a*b))"],
    "CHOOSECOLS": ["=CHOOSECOLS({R},2)", "=CHOOSECOLS({B},1,4)"],
    "CHOOSEROWS": ["=CHOOSEROWS({R},3,1)"],
    "COLUMN": ["=COLUMN({B})"],
    "CORREL": ["=CORREL({R},AA1:AA3)"],
    "COUNT": ["=COUNT({R})", "=COUNT({T})"],
    "COUNTA": ["=COUNTA({B})", "=COUNTA({T})"],
    "COUNTBLANK": ["=COUNTBLANK({R})", "=COUNTBLANK(Y1:Y4)"],
    "COUNTIF": ['=COUNTIF({R},">1")', '=COUNTIF({T},"b")'],
    "COUNTIFS": ['=COUNTIFS({R},">1",AA1:AA3,">5")'],
    "COVAR": ["=COVAR({R},AA1:AA3)"],
    "COVARIANCE.P": ["=COVARIANCE.P({R},AA1:AA3)"],
    "COVARIANCE.S": ["=COVARIANCE.S(AA1:AA3,{R})"],
    "DAVERAGE": ['=DAVERAGE({D},"v",AB1:AB2)'],
    "DCOUNT": ['=DCOUNT({D},"v",AB1:AB2)'],
    "DCOUNTA": ['=DCOUNTA({D},"k",AB1:AB2)'],
    "DGET": ['=IFERROR(DGET({D},"v",AB1:AB2),"many")'],
    "DMAX": ['=DMAX({D},"v",AB1:AB2)'],
    "DMIN": ['=DMIN({D},2,AB1:AB2)'],
    "DROP": ["=DROP({R},1)"],
    "DSUM": ['=DSUM({D},"v",AB1:AB2)'],
    "FILTER": ["=FILTER({R},{R}>1)", "=FILTER({B},Y1:Y2>2)"],
    "GCD": ["=GCD({R})"],
    "HLOOKUP": ["=HLOOKUP(3,{B},2,FALSE)", "=HLOOKUP(1,{B},2,FALSE)"],
    "HSTACK": ["=HSTACK({R},{R})"],
    "INDEX": ["=INDEX({B},2,2)", "=INDEX({R},3)", "=INDEX({B},0,2)"],
    "INDIRECT": ['=SUM(INDIRECT("Y1:Z2"))', '=INDIRECT("Y1:Y2")'],
    "IRR": ["=IRR({C})"],
    "LARGE": ["=LARGE({R},2)", "=LARGE({B},1)"],
    "LCM": ["=LCM({R})"],
    "LOOKUP": ["=LOOKUP(2,Y1:Y3,AA1:AA3)", "=LOOKUP(5,{B})"],
    "MAP": ["=MAP({R},LAMBDA(x,x+1))", "=MAP({B},LAMBDA(x,x*2))"],
    "MATCH": ["=MATCH(2,{R},0)", '=MATCH("c",{T},0)', "=MATCH(2.5,Y1:Y2)"],
    "MAX": ["=MAX({R})", "=MAX({B})"],
    "MAXIFS": ['=MAXIFS(AA1:AA3,{R},">1")'],
    "MEDIAN": ["=MEDIAN({B})"],
    "MIN": ["=MIN({R})"],
    "MINIFS": ['=MINIFS({R},AA1:AA3,">5")'],
    "MIRR": ["=MIRR({C},0.1,0.12)"],
    "MODE.MULT": ["=MODE.MULT({R})"],
    "NETWORKDAYS": ["=NETWORKDAYS(45000,45030,{H})"],
    "NETWORKDAYS.INTL": ["=NETWORKDAYS.INTL(45000,45030,1,{H})"],
    "NPV": ["=NPV(0.1,{C})"],
    "OFFSET": ["=SUM(OFFSET(Y1,0,0,2,2))", "=OFFSET(Y1,0,0,2,1)"],
    "PERCENTILE": ["=PERCENTILE({R},0.4)"],
    "PERCENTILE.INC": ["=PERCENTILE.INC({B},0.75)"],
    "PERCENTRANK": ["=PERCENTRANK({R},2)"],
    "PERCENTRANK.INC": ["=PERCENTRANK.INC({B},3)"],
    "PRODUCT": ["=PRODUCT({R})", "=PRODUCT({B})"],
    "RANK": ["=RANK(2,{R})", "=RANK(3,{B},1)"],
    "REDUCE": ["=REDUCE(0,{R},LAMBDA(a,x,a+x))"],
    "ROW": ["=ROW({R})"],
    "SCAN": ["=SCAN(0,{B},LAMBDA(a,x,a+x))"],
    "SMALL": ["=SMALL({R},1)"],
    "SORT": ["=SORT({R})", "=SORT({T},1,-1)"],
    "SORTBY": ["=SORTBY({R},AA1:AA3)", "=SORTBY(AA1:AA3,{R},-1)"],
    "STDEV": ["=STDEV({R})"],
    "STDEV.P": ["=STDEV.P({B})"],
    "STDEV.S": ["=STDEV.S({R})"],
    "STDEVP": ["=STDEVP({R})"],
    "SUBTOTAL": ["=SUBTOTAL(9,{R})", "=SUBTOTAL(3,{B})", "=SUBTOTAL(109,INDEX({B},0,1))"],
    "SUM": ["=SUM({R})", "=SUM({B})", "=SUM(Y1:Y2)", "=SUM({R},AA1:AA3)"],
    "SUMIF": ['=SUMIF({R},">1")', '=SUMIF({T},"<c",AA1:AA3)'],
    "SUMIFS": ['=SUMIFS(AA1:AA3,{R},">1")', '=SUMIFS({R},{R},"<3")'],
    "SUMPRODUCT": ["=SUMPRODUCT({R},AA1:AA3)", "=SUMPRODUCT({B},{B})"],
    "TAKE": ["=TAKE({R},-2)"],
    "TEXTJOIN": ['=TEXTJOIN("-",TRUE,{T})', '=TEXTJOIN(",",FALSE,{B})'],
    "TOCOL": ["=TOCOL({B})"],
    "TOROW": ["=TOROW({B})"],
    "TRANSPOSE": ["=TRANSPOSE({B})"],
    "UNIQUE": ["=UNIQUE({R})", "=UNIQUE(Y1:Y4)"],
    "VAR": ["=VAR({R})"],
    "VAR.P": ["=VAR.P({B})"],
    "VAR.S": ["=VAR.S({R})"],
    "VARP": ["=VARP({R})"],
    "VLOOKUP": ["=VLOOKUP(2,{B},2,FALSE)", "=VLOOKUP(3,{B},2)"],
    "VSTACK": ["=VSTACK({B},{B})", "=VSTACK({R},AA1:AA3)"],
    "WORKDAY": ["=WORKDAY(45000,10,{H})"],
    "WORKDAY.INTL": ["=WORKDAY.INTL(45000,10,1,{H})"],
    "WRAPCOLS": ["=WRAPCOLS({R},2)"],
    "WRAPROWS": ["=WRAPROWS({B},3)"],
    "XIRR": ["=XIRR({C},AC1:AC3)"],
    "XLOOKUP": ["=XLOOKUP(2,{R},AA1:AA3)", "=XLOOKUP(4,Y2:Z2,Y1:Z1)"],
    "XMATCH": ["=XMATCH(2,{R})", "=XMATCH(4,{B})"],
    "XNPV": ["=XNPV(0.1,{C},AC1:AC3)"],
}

# The functions that read no range's values: scalars only, a range failing
# them; and those that read one cell of a reference on its own, as a
# reference to that cell does (its whole Array, or its formula).
NO_RANGE = {
    "ABS", "ACOS", "ADDRESS", "AND", "ASC", "ASIN", "ATAN", "ATAN2", "CEILING", "CEILING.MATH", "CHAR",
    "CHOOSE", "CODE", "COMBIN", "CONCAT", "CONCATENATE", "COS", "DATE", "DATEDIF", "DATEVALUE", "DAY", "DAYS", "DEGREES",
    "EDATE", "EOMONTH", "ERROR.TYPE", "EXACT", "EXP", "FACT", "FIND", "FLOOR", "FLOOR.MATH", "FV", "HOUR", "IF",
    "IFERROR", "IFS", "INT", "IPMT", "ISBLANK", "ISERR", "ISERROR", "ISLOGICAL", "ISNA", "ISNONTEXT", "ISNUMBER",
    "ISOWEEKNUM", "ISTEXT", "JIS", "LAMBDA", "LEFT", "LEFTB", "LEN", "LENB", "LET", "LN", "LOG", "LOG10", "LOWER",
    "MID", "MIDB", "MINUTE", "MOD", "MONTH", "MROUND", "N", "NA", "NORM.DIST", "NORM.INV", "NORMDIST", "NORMINV",
    "NOT", "NOW", "NPER", "NUMBERVALUE", "OR", "PERMUT", "PI", "PMT", "POWER", "PPMT", "PROPER", "PV", "QUOTIENT",
    "RADIANS", "RAND", "RANDARRAY", "RANDBETWEEN", "RATE", "REPLACE", "REPT", "RIGHT", "RIGHTB", "ROUND",
    "ROUNDDOWN", "ROUNDUP", "SEARCH", "SECOND", "SEQUENCE", "SIGN", "SIN", "SQRT", "SUBSTITUTE", "SWITCH",
    "T.DIST", "TAN", "TEXT", "TEXTAFTER", "TEXTBEFORE", "TEXTSPLIT", "TIME", "TIMEVALUE", "TODAY", "TRIM",
    "TRUNC", "TYPE", "UNICHAR", "UNICODE", "UPPER", "VALUE", "VALUETOTEXT", "WEEKDAY", "WEEKNUM", "XOR", "YEAR",
    # one cell on its own: its whole value, or its formula
    "CELL", "FORMULATEXT",
}


def library_names():
    text = (SRC / "formula" / "func_names.h").read_text(encoding="utf-8")
    body = text.split("kFuncNames = {", 1)[1].split("};", 1)[0]
    return set(re.findall(r'"([A-Z0-9.]+)"', body))


@pytest.mark.skipif(not SRC.is_dir(), reason="needs the source tree")
def test_every_function_is_read_with_an_array_in_its_range_or_said_to_read_none():
    names = library_names()
    assert len(names) == 217
    assert not RANGE_CALLS.keys() & NO_RANGE
    assert RANGE_CALLS.keys() | NO_RANGE == names


def range_cases():
    for name, formulas in sorted(RANGE_CALLS.items()):
        for formula in formulas:
            kinds = set(re.findall(r"\{(\w)\}", formula)) or {"R"}
            assert len(kinds) == 1, formula
            yield pytest.param(formula, kinds.pop(), id=formula)


def value_of(kind, formula, quick, as_array):
    array, grid = KINDS[kind]
    with quick_path(quick):
        vm = Vm()
        fill(vm, AROUND)
        if as_array:
            vm.set_cell_formula(1, 25, array)
        else:
            fill(vm, {"Y1": grid})
        vm.set_cell_formula(30, 1, formula.replace("{" + kind + "}", AREAS[kind]))
        vm.recalculate()
        return vm.get_cell(30, 1)


@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
@pytest.mark.parametrize("formula, kind", list(range_cases()))
def test_an_array_in_a_range_reads_as_its_items_written_out(formula, kind, quick):
    spilled = value_of(kind, formula, quick, True)
    written = value_of(kind, formula, quick, False)
    assert (type(spilled), repr(spilled)) == (type(written), repr(written))
