"""Formula results that must be sound: each case was once silently wrong."""
import datetime
import math
import re

import pytest

from quorvel import ExcelError, Vm

NUM = ExcelError("#NUM!")
DIV0 = ExcelError("#DIV/0!")
VALUE = ExcelError("#VALUE!")

# Column A: eight numbers, B: their partners; C: dates, D: amounts.
PAIRS = {"A1:A8": [3, 1, 4, 1, 5, 9, 2, 6], "B1:B8": [2, 4, 6, 3, 8, 15, 5, 11]}
DATES = {"C1:C4": ["=DATE(2020,1,15)", "=DATE(2020,2,1)", "=DATE(2020,3,10)", "=DATE(2021,1,1)"],
         "D1:D4": [1, 2, 4, 8]}
GAPPED = {"A1:A4": [1, "x", 3, 4], "B1:B4": [2, 4, "y", 8]}
SHAPES = {"A1:A5": [1, 2, 3, 4, 5], "B1:B3": [1, 1, 1]}


class Fails:
    """The formula fails with this message instead of giving a value."""

    def __init__(self, message):
        self.message = message


def cells_of(spec):
    """(row, col) -> value from {"A1:A3": [values]} or {"A1": value}."""
    out = {}
    for ref, values in spec.items():
        col, row = re.fullmatch(r"([A-Z])(\d+)(?::[A-Z]\d+)?", ref).groups()
        if not isinstance(values, list):
            values = [values]
        for offset, value in enumerate(values):
            out[(int(row) + offset, ord(col) - 64)] = value
    return out


@pytest.mark.parametrize("formula, cells, expected", [
    # COVAR is the population covariance
    ("=COVAR(A1:A8,B1:B8)", PAIRS, 9.84375),
    ("=COVARIANCE.P(A1:A8,B1:B8)", PAIRS, 9.84375),
    ("=COVARIANCE.S(A1:A8,B1:B8)", PAIRS, 11.25),
    # a Date joined into a criterion compares as that date
    ("=COUNTIF(C1:C4,\">=\"&DATE(2020,2,1))", DATES, 3),
    ("=COUNTIF(C1:C4,\"<\"&DATE(2020,2,1))", DATES, 1),
    ("=COUNTIF(C1:C4,\"<>\"&DATE(2020,2,1))", DATES, 3),
    ("=COUNTIF(C1:C4,\"2020-02-01\")", DATES, 1),
    ("=COUNTIF(C1:C4,DATE(2020,2,1))", DATES, 1),
    ("=SUMIF(C1:C4,\">\"&DATE(2020,2,1),D1:D4)", DATES, 12),
    ("=COUNTIFS(C1:C4,\">=2020-02-01\",C1:C4,\"<=2020-12-31\")", DATES, 2),
    ("=SUMIFS(D1:D4,C1:C4,\">=\"&DATE(2020,2,1))", DATES, 14),
    ("=AVERAGEIF(C1:C4,\"<=\"&DATE(2020,3,10),D1:D4)", DATES, 7 / 3),
    ("=AVERAGEIFS(D1:D4,C1:C4,\">\"&DATE(2020,1,15))", DATES, 14 / 3),
    ("=MAXIFS(D1:D4,C1:C4,\"<\"&DATE(2021,1,1))", DATES, 4),
    ("=MINIFS(D1:D4,C1:C4,\">\"&DATE(2020,1,15))", DATES, 2),
    ("=COUNTIF(C1:C4,\">2020-13-01\")", DATES, 0),
    # paired statistics pair positions first
    ("=CORREL(A1:A4,B1:B4)", GAPPED, 1.0),
    ("=COVARIANCE.P(A1:A4,B1:B4)", GAPPED, 4.5),
    ("=CORREL(A1:A4,B1:B3)", GAPPED, Fails("CORREL: arrays must have equal length")),
    # DATE rolls months both ways; days still overflow forward
    ("=DATE(2020,14,1)", {}, datetime.date(2021, 2, 1)),
    ("=DATE(2020,13,1)", {}, datetime.date(2021, 1, 1)),
    ("=DATE(2020,0,1)", {}, datetime.date(2019, 12, 1)),
    ("=DATE(2020,-1,15)", {}, datetime.date(2019, 11, 15)),
    ("=DATE(2020,-12,1)", {}, datetime.date(2018, 12, 1)),
    ("=DATE(2020,1,32)", {}, datetime.date(2020, 2, 1)),
    ("=DATE(2020,2+11,31)", {}, datetime.date(2021, 1, 31)),
    # DATEVALUE of month/day/year
    ("=DATEVALUE(\"1/2/2020\")", {}, datetime.date(2020, 1, 2)),
    ("=DATEVALUE(\"12/31/2020\")", {}, datetime.date(2020, 12, 31)),
    ("=DATEVALUE(\"01-15-2024\")", {}, datetime.date(2024, 1, 15)),
    ("=DATEVALUE(\"2020/1/2\")", {}, datetime.date(2020, 1, 2)),
    ("=DATEVALUE(\"2020-01-02\")", {}, datetime.date(2020, 1, 2)),
    # negative serials have no date parts
    ("=DAY(-1)", {}, NUM),
    ("=MONTH(-1)", {}, NUM),
    ("=YEAR(-1)", {}, NUM),
    ("=WEEKDAY(-1)", {}, NUM),
    ("=WEEKNUM(-1)", {}, NUM),
    ("=ISOWEEKNUM(-7)", {}, NUM),
    ("=EDATE(-1,1)", {}, NUM),
    ("=DATEDIF(-1,10,\"MD\")", {}, NUM),
    ("=TEXT(-1,\"yyyy-mm-dd\")", {}, NUM),
    ("=DAY(-0.5)", {}, 0),
    ("=TEXT(0,\"yyyy-mm-dd\")", {}, "1900-01-00"),
    # ISERR leaves #N/A out
    ("=ISERR(NA())", {}, False),
    ("=ISERR(1/0)", {}, True),
    ("=ISERR(SQRT(-1))", {}, True),
    ("=ISERR(1)", {}, False),
    ("=ISERROR(NA())", {}, True),
    ("=ISERR(1,2)", {}, Fails("ISERR requires 1 argument")),
    # TEXT's whole-number patterns round
    ("=TEXT(2.7,\"0\")", {}, "3"),
    ("=TEXT(-2.7,\"0\")", {}, "-3"),
    ("=TEXT(1234.567,\"0\")", {}, "1235"),
    ("=TEXT(1234.5,\"#,##0\")", {}, "1235"),
    ("=TEXT(3.5,\"0\")", {}, "4"),
    ("=TEXT(2.5,\"0.\")", {}, "3"),
    ("=TEXT(2.5,\"0\")", {}, "3"),
    ("=TEXT(1234.5,\"General\")", {}, "1234.5"),
    ("=TEXT(12,\"general\")", {}, "12"),
    # time parts snap to the whole second
    ("=MINUTE(TIME(0,13,0))", {}, 13),
    ("=SECOND(TIME(0,0,11))", {}, 11),
    ("=HOUR(TIME(7,0,0))", {}, 7),
    ("=SECOND(TIME(10,30,15))", {}, 15),
    ("=HOUR(TIME(23,59,59))", {}, 23),
    ("=MINUTE(TIME(23,59,59))", {}, 59),
    ("=SECOND(14.99999/86400)", {}, 14),
    ("=HOUR(A1)", {"A1": 1 - 1e-12}, 0),
    # COMBIN without intermediate overflow
    ("=COMBIN(1100,1099)", {}, 1100),
    ("=COMBIN(1100,1)", {}, 1100),
    ("=COMBIN(1029,514)", {}, float(math.comb(1029, 514))),
    ("=COMBIN(1030,515)", {}, NUM),
    ("=PERMUT(1100,1)", {}, 1100),
    # criteria ranges shaped otherwise than the aggregate range
    ("=SUMIFS(A1:A5,B1:B3,\">0\")", SHAPES, VALUE),
    ("=SUMIFS(A1:A3,B1:B3,\">0\")", SHAPES, 6),
    ("=COUNTIFS(A1:A5,\">0\",B1:B3,\">0\")", SHAPES, VALUE),
    ("=AVERAGEIFS(A1:A5,B1:B3,\">0\")", SHAPES, VALUE),
    ("=MAXIFS(A1:A5,B1:B3,\">0\")", SHAPES, VALUE),
    ("=MINIFS(A1:A5,A1:A5,\">0\",B1:B3,\">0\")", SHAPES, VALUE),
    ("=SUMIFS(A1:A3,A1:C1,\">0\")", SHAPES, VALUE),
    # no NaN or infinity reaches a cell
    ("=POWER(-8,1/3)", {}, NUM),
    ("=ACOS(2)", {}, NUM),
    ("=EXP(710)", {}, NUM),
    ("=POWER(2,1024)", {}, NUM),
    ("=POWER(0,-1)", {}, DIV0),
    ("=POWER(0,0.5)", {}, 0),
    ("=NPV(-1,1,2)", {}, DIV0),
    # "inf" and "nan" are no number texts
    ("=VALUE(\"inf\")", {}, Fails("VALUE: cannot convert 'inf' to number")),
    ("=\"nan\"*1", {}, Fails("Cannot convert 'nan' to a number")),
    ("=A1*A1", {"A1": 1e200}, NUM),
    ("=A1+A1", {"A1": 1e308}, NUM),
    ("=A1/0.5", {"A1": 1e308}, NUM),
    ("=-A1", {"A1": math.inf}, NUM),
    ("=A1-A1", {"A1": math.inf}, NUM),
    ("=\"inf\"+0", {}, Fails("Cannot convert 'inf' to a number")),
    ("=ISNUMBER(EXP(710))", {}, False),
    ("=IFERROR(ACOS(2),-1)", {}, -1),
])
def test_sound_results(formula_value, formula_fails, formula, cells, expected):
    vm = Vm()
    for (row, col), value in cells_of(cells).items():
        if isinstance(value, str) and value.startswith("="):
            vm.set_cell_formula(row, col, value)
        else:
            vm.set_cell(row, col, value)
    if isinstance(expected, Fails):
        formula_fails(formula, expected.message, vm)
        return
    got = formula_value(formula, vm)
    if isinstance(expected, float):
        assert got == pytest.approx(expected, rel=1e-12), formula
    else:
        assert got == expected, formula
        assert type(got) is type(expected), formula
