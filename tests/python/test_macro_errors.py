"""Macro idioms that failed where VBA does not, or gave another answer: + beside
Empty, arrays under = and the bounds built-ins, lower bounds of Function
results and fractional indexes, Err after a handler runs to the end, the
names Static and a module-level Dim declare, and the line a failed run
names."""
import pytest

import quorvel
from quorvel import Vm

from macro_helpers import bounded, fails, sub


def run(source, vm=None):
    """Runs Sub t of `source` (a whole module, or the body of Sub t)."""
    vm = vm or Vm()
    vm.run(source if "End Sub" in source else sub(source), "t")
    return vm


def check_value(expr, want, setup=""):
    got = run(f"{setup}\nx = {expr}").variables()["x"]
    assert got == want and type(got) is type(want), expr


def check_failure(body, message, number):
    """The body fails with `message` unhandled and sets Err.Number under
    On Error Resume Next."""
    fails(body, message)
    got = run(f"On Error Resume Next\n{body}\nn = Err.Number\nd = Err.Description").variables()
    assert (got["n"], got["d"]) == (number, message)


def check_variables(source, want):
    got = run(source).variables()
    assert {k: got[k] for k in want} == want
    assert all(type(got[k]) is type(v) for k, v in want.items())


# --- + beside Empty, arrays under =, UBound and LBound ------------------------

# (expression, setup, VBA's value)
EMPTY_PLUS_AND_BOUNDS = [
    ('Empty + "a"', "", "a"),
    ('"a" + Empty', "", "a"),
    ('Empty + "5"', "", "5"),
    ('Empty + ""', "", ""),
    ("Empty + 2", "", 2),
    ("Empty + Empty", "", 0),
    ('s + "abc"', "Dim s", "abc"),
    ("UBound(Array(1, 2), 1)", "", 1),
    ("LBound(Array(1, 2), 1)", "", 0),
    ("UBound(a, 1) & LBound(a, 1)", "Dim a(1 To 3)", "31"),
    ('UBound(a, "1")', "Dim a(2)", 2),
]


@pytest.mark.parametrize("expr, setup, want", EMPTY_PLUS_AND_BOUNDS)
def test_empty_plus_and_bounds(expr, setup, want):
    check_value(expr, want, setup)


# (body, message, Err.Number)
ARRAY_TYPE_MISMATCHES = [
    ("a = Array(1)\nx = a = 1", "Type mismatch", 13),
    ("a = Array(1)\nx = a <> Array(1)", "Type mismatch", 13),
    ('a = Array(1)\nx = "a" = a', "Type mismatch", 13),
    ("a = Array(1)\nIf a = 1 Then x = 1", "Type mismatch", 13),
    ("x = UBound(5)", "Type mismatch", 13),
    ('x = LBound("a")', "Type mismatch", 13),
    ("Dim v\nx = UBound(v)", "Type mismatch", 13),
    ("x = UBound(Array(1), 2)", "Subscript out of range", 9),
    ("x = LBound(Array(1), 0)", "Subscript out of range", 9),
    ("Dim a(1 To 3)\nx = UBound(a, 2)", "Subscript out of range", 9),
]


@pytest.mark.parametrize("body, message, number", ARRAY_TYPE_MISMATCHES)
def test_array_comparisons_and_bounds_fail_as_vba_does(body, message, number):
    check_failure(body, message, number)


# --- Lower bounds of Function results, fractional indexes ---------------------

ONE_BASED = "Function F()\nDim r(1 To 3)\nr(1) = 10\nr(3) = 30\nF = r\nEnd Function\n"

# (module, variables after Sub t)
FUNCTION_RESULT_BOUNDS = [
    (ONE_BASED + "Sub t()\ny = F()\nlo = LBound(y)\nhi = UBound(y)\nfirst = y(1)\nlast = y(3)\nEnd Sub\n",
     {"lo": 1, "hi": 3, "first": 10, "last": 30}),
    (ONE_BASED + "Sub t()\nlo = LBound(F())\nhi = UBound(F())\nEnd Sub\n", {"lo": 1, "hi": 3}),
    (ONE_BASED + "Function Lo(a)\nLo = LBound(a) & a(1)\nEnd Function\nSub t()\nx = Lo(F())\nEnd Sub\n",
     {"x": "110"}),
    (ONE_BASED + 'Function G()\nG = Split("a,b", ",")\nEnd Function\nSub t()\ny = F()\ny = G()\nlo = LBound(y)\n'
     "End Sub\n", {"lo": 0}),
    ("Function F()\nReDim r(5 To 6)\nF = r\nEnd Function\nSub t()\ny = F()\nlo = LBound(y)\nEnd Sub\n", {"lo": 5}),
    ("Option Base 1\nFunction F()\nF = Array(7, 8)\nEnd Function\nSub t()\ny = F()\nlo = LBound(y)\n"
     "first = y(1)\nEnd Sub\n", {"lo": 1, "first": 7}),
    # the Function's name keeps no bound once it returns
    (ONE_BASED + "Sub t()\ny = F()\nf = Array(1)\nlo = LBound(f)\nEnd Sub\n", {"lo": 0}),
]


@pytest.mark.parametrize("source, want", FUNCTION_RESULT_BOUNDS)
def test_function_results_keep_their_lower_bound(source, want):
    check_variables(source, want)


# (expression, VBA's value); indexes round as CLng rounds: halves to even
FRACTIONAL_INDEXES = [
    ("a(1.5)", 30), ("a(2.5)", 30), ("a(0.5)", 10), ("a(1.4)", 20), ("a(2.6)", 40), ('a("1.5")', 30),
    ("a(-0.5)", 10),
    ("b(2) + 0", 5),
    ("UBound(c) & LBound(c)", "42"),
]


@pytest.mark.parametrize("expr, want", FRACTIONAL_INDEXES)
def test_fractional_indexes_round_as_clng(expr, want):
    check_value(expr, want, "a = Array(10, 20, 30, 40)\nDim b(3)\nb(1.5) = 5\nDim c(1.5 To 3.5)")


def test_fractional_index_past_the_end_is_out_of_range():
    check_failure("a = Array(10, 20, 30, 40)\nx = a(3.5)", "Subscript out of range", 9)


# --- Err after a handler runs to the end --------------------------------------

# (module, variables after Sub t)
HANDLER_ENDS = [
    ("Sub f()\nOn Error GoTo h\nx = 1 / 0\nh:\nm = Err.Number\nEnd Sub\nSub t()\nCall f()\nn = Err.Number\n"
     "d = Err.Description\nEnd Sub\n", {"m": 11, "n": 0, "d": ""}),
    ("Function g()\nOn Error GoTo h\ng = 1 / 0\nh:\ng = Err.Number\nEnd Function\nSub t()\nm = g()\n"
     "n = Err.Number\nEnd Sub\n", {"m": 11, "n": 0}),
    ("Function g()\nOn Error GoTo h\ng = 1 / 0\nExit Function\nh:\ng = -1\nEnd Function\nSub t()\n"
     "On Error Resume Next\nm = g() + g()\nn = Err.Number\nEnd Sub\n", {"m": -2, "n": 0}),
    # a callee without a handler leaves the caller's Err as it was
    ("Sub f()\ny = 1\nEnd Sub\nSub t()\nOn Error Resume Next\nx = 1 / 0\nCall f()\nn = Err.Number\nEnd Sub\n",
     {"n": 11}),
]


@pytest.mark.parametrize("source, want", HANDLER_ENDS)
def test_ending_in_the_handler_clears_err(source, want):
    check_variables(source, want)


# --- Static and module-level Dim declare their names --------------------------

# (module, variables after Sub t)
DECLARATIONS = [
    ("Sub t()\nStatic n\nx = IsEmpty(n)\nEnd Sub\n", {"x": True}),
    ("Function nxt()\nStatic n\nn = n + 1\nnxt = n\nEnd Function\nSub t()\na = nxt()\nb = nxt()\nEnd Sub\n",
     {"a": 1, "b": 2}),
    ("Sub t()\nn = 5\nStatic n As Long\nx = n\nEnd Sub\n", {"x": 5}),
    ("Dim total\nSub t()\nx = IsEmpty(total)\nEnd Sub\n", {"x": True}),
    ("Dim total\nSub add(v)\ntotal = total + v\nEnd Sub\nSub t()\nCall add(2)\nCall add(3)\nx = total\nEnd Sub\n",
     {"x": 5}),
    ("Dim count As Long, label\nSub t()\nx = count\ny = label & \"!\"\nEnd Sub\n", {"x": 0, "y": "!"}),
    ("Dim arr(1 To 3)\nSub t()\narr(3) = 7\nx = UBound(arr) & arr(3)\nEnd Sub\n", {"x": "37"}),
]


@pytest.mark.parametrize("source, want", DECLARATIONS)
def test_declarations_create_their_names(source, want):
    check_variables(source, want)


def test_module_level_dim_keeps_its_value_between_runs():
    source = "Dim total\nSub t()\ntotal = total + 1\nEnd Sub\n"
    vm = run(source)
    run(source, vm)
    assert vm.variables()["total"] == 2


# --- A failed run names its line ----------------------------------------------

DIVIDE = "Division by zero"
ROW_ZERO = "Cell row must be a positive integer, got 0"

# (module, macro, the failure's message, the note naming the failing
# statement's line; None where no statement failed)
FAILURE_LINES = [
    (sub("x = 1\ny = 2\n\nz = 1 / 0"), "t", DIVIDE, "at line 5 of <vba:t>"),
    (sub("If 1 / 0 Then\nx = 1\nEnd If"), "t", DIVIDE, "at line 2 of <vba:t>"),
    (sub("For i = 1 To 2\nIf i = 2 Then\nx = Cells(0, 1).Value\nEnd If\nNext"), "t", ROW_ZERO,
     "at line 4 of <vba:t>"),
    # inside a procedure: the line of its statement, not of the call
    ("Function f()\nf = 1 / 0\nEnd Function\nSub t()\nx = f() + 1\nEnd Sub\n", "t", DIVIDE, "at line 2 of <vba:t>"),
    ("Sub inner()\nx = Cells(0, 1).Value\nEnd Sub\nSub t()\nCall inner()\nEnd Sub\n", "t", ROW_ZERO,
     "at line 2 of <vba:t>"),
    # a failure a handler took, or one discarded, names nothing later
    (sub("On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\ny = Cells(0, 1).Value"), "t", ROW_ZERO,
     "at line 5 of <vba:t>"),
    (sub("On Error GoTo h\nx = 1 / 0\nh:\ny = Cells(0, 1).Value"), "t", ROW_ZERO, "at line 5 of <vba:t>"),
    ("Function g()\ng = 1 / 0\nEnd Function\nSub t()\nApplication.ScreenUpdating = g()\nx = Cells(0, 1).Value\n"
     "End Sub\n", "t", ROW_ZERO, "at line 6 of <vba:t>"),
    (sub('Err.Raise 1001, , "custom"'), "t", "custom", "at line 2 of <vba:t>"),
    # the module's name when it has one
    ('Attribute VB_Name = "Report"\nSub Main()\nx = 1\ny = 1 / 0\nEnd Sub\n', "main", DIVIDE,
     "at line 4 of <vba:Report>"),
    # no statement failed: the closing recalculation, a missing Sub
    (sub('Range("B1").Formula = "=A1+1"\nRange("A1").Value = "x"'), "t", "Cannot convert 'x' to a number", None),
    (sub("x = 1"), "nope", "Sub 'nope' not found", None),
]


@pytest.mark.parametrize("source, macro, message, note", FAILURE_LINES)
def test_a_failed_run_names_its_line(source, macro, message, note):
    vm = Vm()
    for call in (lambda: vm.run(source, macro), lambda: quorvel.run_macro(source, macro)):
        with pytest.raises(RuntimeError) as info:
            call()
        assert str(info.value) == message
        assert getattr(info.value, "__notes__", None) == (None if note is None else [note])
    # The next run of the Vm starts with no place of its own.
    with pytest.raises(RuntimeError) as info:
        vm.run(source, "missing")
    assert not hasattr(info.value, "__notes__")


INSIDE = "{}: label '{}' stands inside a block; GoTo and On Error GoTo reach only labels outside blocks"

# (module, the failure's message, the note naming the line, Err.Number in a
# caller under Resume Next): GoTo reaches only the labels outside blocks;
# one missing names the GoTo's line, one inside a block says so; On Error
# GoTo names the failure it could not take (its own mode is the caller's
# too until each call keeps its own, so no caller's number is read there)
GOTO_FAILURES = [
    (sub("x = 1\nGoTo nowhere"), "GoTo: label 'nowhere' not found", "at line 3 of <vba:t>", 1004),
    (sub("x = 0\nFor i = 1 To 3\nIf i = 2 Then GoTo NextRow\nx = x + i\nNextRow:\nNext"),
     INSIDE.format("GoTo", "nextrow"), "at line 4 of <vba:t>", 1004),
    (sub("Do\nGoTo done\nLoop\nWith Range(\"A1\")\nSelect Case 1\nCase 2\ndone:\nEnd Select\nEnd With"),
     INSIDE.format("GoTo", "done"), "at line 3 of <vba:t>", 1004),
    ("Sub inner()\nGoTo away\nEnd Sub\nSub t()\nx = 1\nCall inner()\nEnd Sub\n",
     "GoTo: label 'away' not found", "at line 2 of <vba:t>", 1004),
    (sub("On Error GoTo eh\nx = 1\ny = 1 / 0\nIf y = 0 Then\neh:\ny = 1\nEnd If"),
     INSIDE.format("On Error GoTo", "eh"), "at line 4 of <vba:t>", None),
    (sub("On Error GoTo missing\nFor i = 1 To 2\ny = Cells(0, 1).Value\nNext"),
     "On Error GoTo: label 'missing' not found", "at line 4 of <vba:t>", None),
]


@pytest.mark.parametrize("source, message, note, number", GOTO_FAILURES)
def test_goto_failures_name_their_line(vba_path, source, message, note, number):
    with pytest.raises(RuntimeError) as info:
        run(source)
    assert str(info.value) == message
    assert info.value.__notes__ == [note]
    if number is not None:
        vm = Vm()
        vm.run(source + "Sub caller()\nOn Error Resume Next\nt\nn = Err.Number\nEnd Sub\n", "caller")
        assert vm.variables()["n"] == number


# (module, macro, message, line, offset, end offset, the line's text, file):
# a module that does not parse raises SyntaxError with the place of the
# token where parsing stopped
SYNTAX_ERRORS = [
    ("Sub t()\nx = (1 + )\nEnd Sub\n", "t", "unexpected token in expression: RParen", 2, 10, 11, "x = (1 + )",
     "<vba:t>"),
    ('Attribute VB_Name = "Report"\nSub t()\n  y = #1/2/2020#\nEnd Sub\n', "t", "date literals are not supported",
     3, 7, 17, "  y = #1/2/2020#", "<vba:Report>"),
    ("Sub t()\r\nRange(addr).Value = \"é\"\r\nEnd Sub", "t", 'expected string literal, got Ident("addr")', 2, 7, 11,
     'Range(addr).Value = "é"', "<vba:t>"),
    ("Sub t(\nEnd Sub\n", "main", "expected identifier, got Newline", 1, 7, None, "Sub t(", "<vba:main>"),
    ("Sub t()\nx = 1\n\n", "t", "expected 'end', got Eof", 2, 6, None, "x = 1", "<vba:t>"),
]


@pytest.mark.parametrize("source, macro, message, line, offset, end_offset, text, file", SYNTAX_ERRORS)
def test_syntax_errors_name_their_place(source, macro, message, line, offset, end_offset, text, file):
    import traceback

    for call in (lambda: Vm().run(source, macro), lambda: quorvel.run_macro(source, macro)):
        with pytest.raises(SyntaxError) as info:
            call()
        e = info.value
        assert (e.msg, e.filename, e.lineno, e.offset, e.end_lineno, e.end_offset, e.text) == (
            message, file, line, offset, line, end_offset, text)
        shown = "".join(traceback.format_exception_only(e))
        assert f'File "{file}", line {line}' in shown and text.strip() in shown


# (body of Sub t, VBA's value of x, or the failure and Err.Number): a member
# read on a variable that holds no object is Object required; a worksheet
# variable reads its Name; members the model does not keep fail
MEMBER_READS = [
    ('Set ws = ActiveSheet\nx = ws.Name', "sheet1", None),
    ('Sheets.Add.Name = "Data"\nSheets(1).Select\nSet ws = Worksheets("Data")\nx = ws.Name', "Data", None),
    ('Sheets.Add.Name = "Data"\nSet ws = Sheets(1)\nx = ws.Name', "sheet1", None),
    ('Set ws = ActiveSheet\nws.Name = "Report"\nx = ws.Name', "Report", None),
    ('Set ws = ActiveSheet\nWith ws\nx = .Name\nEnd With', "sheet1", None),
    ('Set rg = Range("A1")\nRange("A1").Value = 4\nx = rg.Value', 4, None),
    ('Dim rst\nn = 0\nDo While Not rst.EOF\nn = n + 1\nLoop', "Object required: 'rst' holds no object", 424),
    ("y = 5\nx = y.Value", "Object required: 'y' holds no object", 424),
    ("x = never.Value", "Object required: 'never' holds no object", 424),
    ('s = "a"\nx = s.Length.Value', "Object required: 's' holds no object", 424),
    ("y = 5\nWith y\nx = .Value\nEnd With", "Object required: 'y' holds no object", 424),
    ("Dim r As Range\nx = r.Value", "Object variable or With block variable not set", 91),
    ("Set r = Nothing\nx = r.Value", "Object variable or With block variable not set", 91),
    ("Set ws = ActiveSheet\nx = ws.Visible", "Worksheet property 'visible' is not supported", 1004),
    ('Set ws = Worksheets("Nope")', "Subscript out of range", 9),
    ("Set wb = ThisWorkbook\nx = wb.Name", "Workbook property 'name' is not supported", 1004),
    ("x = ThisWorkbook.Path", "Workbook property 'path' is not supported", 1004),
]


@pytest.mark.parametrize("body, want, number", MEMBER_READS)
def test_member_reads_need_an_object(vba_path, body, want, number):
    with bounded(5, "the macro"):
        if number is None:
            assert run(body).variables()["x"] == want
        else:
            fails(body, want)
            got = run(f"On Error Resume Next\n{body}\ne = Err.Number").variables()
            assert got["e"] == number


def test_with_reads_the_record_it_names(vba_path):
    module = ("Type R\na As Long\nEnd Type\nSub t()\nDim r1 As R\nDim r2 As R\nr1.a = 1\nr2.a = 2\n"
              "For i = 1 To 2\nIf i = 1 Then\nWith r1\nx = .a\nEnd With\nElse\nWith r2\ny = .a\nEnd With\n"
              "End If\nNext\nEnd Sub\n")
    got = run(module).variables()
    assert (got["x"], got["y"]) == (1, 2)
