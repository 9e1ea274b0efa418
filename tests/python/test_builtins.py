"""VBA built-in functions and WorksheetFunction members, through macros."""
import math

import pytest

from quorvel import Vm

INT_MAX = 9223372036854775807


def sub(body):
    return f"Sub t()\n{body}\nEnd Sub\n"


def value_of(expr, setup=""):
    vm = Vm()
    vm.run(sub(f"{setup}\nr = {expr}"), "t")
    return vm.variables()["r"]


def check(expr, want, setup=""):
    got = value_of(expr, setup)
    if isinstance(want, float) and math.isnan(want):
        assert isinstance(got, float) and math.isnan(got), expr
    else:
        assert got == want and type(got) is type(want), (expr, got)


def check_failure(expr, message, number, setup=""):
    vm = Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(sub(f"{setup}\nr = {expr}"), "t")
    assert str(info.value) == message
    vm = Vm()
    vm.run(sub(f"{setup}\nOn Error Resume Next\nr = {expr}\nn = Err.Number\nd = Err.Description"), "t")
    got = vm.variables()
    assert (got["n"], got["d"]) == (number, message)


CONVERSION = [
    ("CInt(2.5)", 2), ("CInt(3.5)", 4), ("CLng(-2.5)", -2), ('CInt("12.5")', 12), ("CInt(40000)", 40000),
    ("CLng(10 ^ 30)", INT_MAX), ("CDbl(3)", 3.0), ("CSng(0.5)", 0.5),
    ("CStr(2.0)", "2"), ("CStr(Null)", "Null"), ("CStr(Empty)", ""), ("CStr(True)", "True"),
    ('CBool(" TRUE ")', True), ("CBool(0.5)", True), ("CBool(Empty)", False), ('CBool("2")', True),
    ('Val("3")', 3), ('Val("2.50")', 2.5), ("Val(True)", 0), ('Val("1e5")', 100000), ('Val("&H10")', 16),
    ('Val("4 2")', 42), ('Val("  -3.5kg")', -3.5), ('Val("-.5")', -0.5), ('Val("12.")', 12),
    ("Str(5)", " 5"), ("Str(-5)", "-5"), ("Str(0)", " 0"), ('Str("x")', "x"),
    # the conversions read a text as typing it into a cell does; Val keeps its own reading
    ('CInt(" 12 ")', 12), ('CLng("1,234")', 1234), ('CSng("50%")', 0.5), ('CDbl("($1,234.50)")', -1234.5),
    ('CBool(" 1")', True), ('CBool("(0)")', False), ('Val("1,234")', 1), ('Val("$5")', 0),
]

TEXT = [
    ("Len(Empty)", 0), ("Len(Null)", 4), ("Len(Array(1, 2))", 6), ('Len("ß")', 1), ("Len(12.5)", 4),
    ('Len("a😀b")', 3), ('UCase("ß")', "SS"), ('LCase("ÀB")', "àb"),
    ('Left("abc", 0)', ""), ('Left("abc", 5)', "abc"), ('Left("abc", -1)', ""), ('Right("abc", 2)', "bc"),
    ('Left("äöü", 2)', "äö"), ('Right("a😀b", 2)', "😀b"),
    ('Mid("abc", 0)', "abc"), ('Mid("abc", 2, 1)', "b"), ('Mid("abc", 9)', ""), ('Mid("abcdef", 2.7)', "bcdef"),
    ('InStr("Hello", "LL")', 3), ('InStr(3, "abcabc", "a")', 4), ('InStr(0, "abc", "a")', 1),
    ('InStr(9, "abc", "a")', 0), ('InStr("abc", "")', 1), ('InStr(5, "abc", "")', 5), ('InStr("", "a")', 0),
    ('InStr(10 ^ 30, "abc", "")', INT_MAX), ('InStr("ñañb", "B")', 4),
    ('Trim("  a b" & vbTab & vbCrLf)', "a b"), ('LTrim("  a  ")', "a  "), ('RTrim("  a  ")', "  a"),
    ('Replace("aaa", "aa", "b")', "ba"), ('Replace("Abc", "a", "x")', "Abc"), ('Replace("abc", "", "x")', "abc"),
    ("Chr(65)", "A"), ("Chr(65.9)", "A"), ("Chr(0)", "\0"), ('Asc("A")', 65), ("Asc(5)", 53),
    ('Split("a,b,,c", ",")', ["a", "b", "", "c"]), ('Split("a b")', ["a", "b"]), ('Split("", ",")', []),
    ('Split("abc", "")', ["abc"]),
    ('Join(Array(1, 2.5, True), "-")', "1-2.5-True"), ('Join("x")', "x"), ("Join(Array())", ""),
    ('Format(1234567, "#,##0")', "1,234,567"), ('Format(1234.5678, "#,##0.00")', "1,234.57"),
    ('Format(3.14159, "0.00")', "3.14"), ("Format(2.5)", "2.5"), ('Format("12", "0.00")', "12.00"),
    ("Space(3)", "   "), ('String(3, "xy")', "xxx"), ("String(2, 65)", "AA"),
]

MATHS = [
    ("Int(-2.5)", -3), ("Fix(-2.5)", -2), ("Abs(-3)", 3), ("Abs(-2.5)", 2.5), ("Sgn(Empty)", 0), ("Sgn(-0.1)", -1),
    ("Sqr(4)", 2.0),
    ("Round(2.5)", 2), ("Round(3.5)", 4), ("Round(-2.5)", -2), ("Round(0.5)", 0), ("Round(1.5)", 2),
    ("Round(2.567, 2)", 2.57), ("Round(0.125, 2)", 0.12), ("Round(1.005, 2)", 1), ("Round(12.345, 1)", 12.3),
    ("Round(2.567, 400)", 2.567), ("Round(2.567, 10 ^ 300)", 2.567), ("Round(10 ^ 300, 100)", 1e300),
]

ARRAYS = [
    ("UBound(Array())", -1), ("LBound(Array(1, 2))", 0), ("UBound(Array(1, 2, 3))", 2),
    ("UBound(Array(Array(1, 2, 3), 4))", 1), ("Array(1, \"a\")", [1, "a"]),
    ("LBound(a)", 1, "Dim a(1 To 3)"), ("UBound(a)", 3, "Dim a(1 To 3)"), ("UBound(a)", 5, "Dim a(5)"),
]

INSPECTION = [
    ('IsNumeric("")', False), ('IsNumeric(" 1 ")', True), ("IsNumeric(True)", False), ("IsNumeric(Empty)", True),
    ('IsNumeric("1e3")', True), ('IsNumeric("12abc")', False),
    ("IsEmpty()", True), ("IsNull()", False), ("IsNull(Null)", True), ("IsArray(Array())", True),
    ("VarType(Array(1))", 8204), ("VarType(1)", 3), ("VarType(1.5)", 5), ('VarType("a")', 8), ("VarType(Null)", 1),
    ("TypeName(1)", "Long"), ("TypeName(1.5)", "Double"), ("TypeName(Array())", "Variant()"),
    ("TypeName(Empty)", "Empty"), ("TypeName(True)", "Boolean"),
    ('IIf("False", 1, 2)', 1), ("IIf(0, 1, 2)", 2),
]

WORKSHEET = [
    ('WorksheetFunction.Sum(1, True, "2", "x", Empty)', 4), ("WorksheetFunction.Sum()", 0),
    ("WorksheetFunction.Sum(0.5, 0.5)", 1), ("Application.WorksheetFunction.Sum(1, 2)", 3),
    ("WorksheetFunction.Max(-1, Empty)", 0), ("WorksheetFunction.Min(Array(3, 1, 2))", 1),
    ("WorksheetFunction.Average(1, 2)", 1.5), ("WorksheetFunction.Average(2, 4)", 3),
    ("WorksheetFunction.Log(100, 10)", math.log(100) / math.log(10)),
    ("WorksheetFunction.Power(2, 10)", 1024), ("WorksheetFunction.Power(2, -1)", 0.5),
    ("WorksheetFunction.Power(True, 3)", 1),
    ("WorksheetFunction.Round(-2.5, 0)", -3), ("WorksheetFunction.Round(0.125, 2)", 0.13),
    ("WorksheetFunction.Round(1.005, 2)", 1.01),
    ("WorksheetFunction.Round(3 * 1.005, 2)", 3.02), ("WorksheetFunction.Round(5)", 5),
    ("WorksheetFunction.Round(1234, -2)", 1200), ("WorksheetFunction.Round(1234, -400)", 0),
    ("WorksheetFunction.Round(2.5, 10 ^ 300)", 2.5),
    ('WorksheetFunction.Match("B", Array("a", "b", "c"))', 2),
    ("WorksheetFunction.Index(Array(10, 20, 30), 0)", 10), ("WorksheetFunction.Index(Array(10, 20, 30), 3)", 30),
    ('WorksheetFunction.SumIf(Array(1, 2, 3), ">1")', 5),
    ('WorksheetFunction.SumIf(Array("a", "b", "a"), "A", Array(1, 2, 3))', 4),
    ('WorksheetFunction.CountIf(Array("x", "", Empty), "")', 2),
    ('WorksheetFunction.CountIf(Array(5, 4, 6), " >4 ")', 2),
]


@pytest.mark.parametrize("expr, want", CONVERSION)
def test_conversion(expr, want):
    check(expr, want)


@pytest.mark.parametrize("expr, want", TEXT)
def test_text(expr, want):
    check(expr, want)


@pytest.mark.parametrize("expr, want", MATHS)
def test_maths(expr, want):
    check(expr, want)


@pytest.mark.parametrize("case", ARRAYS, ids=[c[0] for c in ARRAYS])
def test_arrays(case):
    expr, want, *setup = case
    check(expr, want, *setup)


@pytest.mark.parametrize("expr, want", INSPECTION)
def test_inspection(expr, want):
    check(expr, want)


@pytest.mark.parametrize("expr, want", WORKSHEET)
def test_worksheet_function(expr, want):
    check(expr, want)


FAILURES = [
    ('CInt("abc")', "Cannot convert 'abc' to number", 13),
    ("CInt(Null)", "Invalid use of Null", 94),
    ('CBool("yes")', "Cannot convert 'yes' to number", 13),
    ('CLng("1,23")', "Cannot convert '1,23' to number", 13),
    ('CDbl("2024-01-15")', "Cannot convert '2024-01-15' to number", 13),
    ("CInt()", "CInt/CLng requires 1 argument", 1004),
    ('Left("abc")', "Left requires 2 arguments", 1004),
    ("Chr(55296)", "Chr: invalid code 55296", 1004),
    ("Chr(1114112)", "Chr: invalid code 1114112", 1004),
    ('Asc("")', "Asc: empty string", 5),
    ("Sqr(-1)", "Invalid procedure call or argument", 5),
    ("Round(1, -1)", "Invalid procedure call or argument", 5),
    ("UBound(5)", "Type mismatch", 13),
    ('LBound("a")', "Type mismatch", 13),
    ("IIf(True, 1, 1 / 0)", "Division by zero", 11),
    ("Foo(1)", "Unknown VBA function: 'foo'", 1004),
    ("Foo(1 / 0)", "Division by zero", 11),
    ("Space(10 ^ 30)", "Space: a text of 18446744073709551615 bytes exceeds the limit of 67108864 bytes", 1004),
    ('String(10 ^ 30, "a")', "String: a text of 18446744073709551615 bytes exceeds the limit of 67108864 bytes", 1004),
    ("WorksheetFunction.VLookup(1, 2, 3)", "WorksheetFunction.vlookup is not implemented", 1004),
    ('WorksheetFunction.Max("x")', "WorksheetFunction.Max: no values", 1004),
    ("WorksheetFunction.Log()", "Log: no arg", 1004),
    ('WorksheetFunction.Index(Array(10, 20, 30), "x")', "Cannot convert 'x' to number", 13),
]


@pytest.mark.parametrize("expr, message, number", FAILURES)
def test_failures(expr, message, number):
    check_failure(expr, message, number)


def test_error_values_are_values():
    vm = Vm()
    vm.run(sub('a = WorksheetFunction.Match(2, Array("1", "2"))\n'
               "b = WorksheetFunction.Index(Array(10, 20, 30), 4)\n"
               "ta = TypeName(a)\ntb = TypeName(b)"), "t")
    got = vm.variables()
    assert (got["ta"], got["tb"]) == ("Error", "Error")
    assert (str(got["a"]), str(got["b"])) == ("#N/A", "#REF!")


def test_range_argument():
    vm = Vm()
    vm.set_cell(1, 1, 2)
    vm.set_cell(2, 1, 4)
    vm.run(sub('s = WorksheetFunction.Average(Range("A1:A4"))\n'
               'c = WorksheetFunction.Count(Range("A1:A4"))\n'
               'ca = WorksheetFunction.CountA(Range("A1:A4"))\n'
               'cb = WorksheetFunction.CountBlank(Range("A1:A4"))\n'
               'n = UBound(Range("B2:A1"))'), "t")
    got = vm.variables()
    assert (got["s"], got["c"], got["ca"], got["cb"], got["n"]) == (1.5, 2, 2, 2, 3)


def test_clock():
    import datetime
    vm = Vm()
    vm.run(sub("d = Date\nt = Time\nn = Now\nk = TypeName(Date)"), "t")
    got = vm.variables()
    assert got["k"] == "Date"
    assert 0.0 <= got["t"] < 1.0
    days = (datetime.datetime.now(datetime.timezone.utc).date() - datetime.date(1970, 1, 1)).days + 25569
    assert abs(math.floor(got["n"]) - days) <= 1
