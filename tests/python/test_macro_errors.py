"""Macro idioms that failed where VBA does not, or gave another answer: + beside
Empty, arrays under = and the bounds built-ins, lower bounds of Function
results and fractional indexes, Err after a handler runs to the end, the
names Static and a module-level Dim declare, and the line a failed run
names."""
import pytest

import quorvel
from quorvel import Vm

from macro_helpers import fails, sub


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
