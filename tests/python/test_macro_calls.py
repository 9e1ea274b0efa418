"""A call never changes a value its caller holds: the caller's values under
the names the callee binds (its parameters, the names it assigns, declares
or ReDims, its For and For Each counters) are set aside and put back however
the call ends, and so are its object variables under the names the callee
binds with Set, For Each or Dim As Range. Names declared at module level are
shared; a name only the callee held keeps its value. Cases that used to loop
for ever run under a bound that fails instead of hanging."""
import random
import warnings

import pytest

import quorvel
from quorvel import Vm

from macro_helpers import bounded


HELPER_FOR_I = "Sub Helper()\nFor i = 1 To 5\nNext\nEnd Sub\n"

# The macros run over A1:A3 holding 1, 2, 3 and B1:B5 holding 10 to 50.
def vm_with_cells():
    vm = Vm()
    for row in range(1, 4):
        vm.set_cell(row, 1, row)
    for row in range(1, 6):
        vm.set_cell(row, 2, row * 10)
    return vm


# A callee's loop over other cells, and its Set over the caller's range.
HELPERS_OVER_B = ('Sub Helper()\nt = 0\nFor Each c In Range("B1:B5")\nt = t + c.Value\nNext\nEnd Sub\n'
                  'Sub H2()\nSet rg = Range("B5")\nEnd Sub\n')

# (case, module whose Sub t leaves its result in x, VBA's x, VBA's Err.Number
# in e where a failure is expected)
CALLS = [
    # a callee's loop over the caller's counter
    ("for_each_counter",
     HELPER_FOR_I + 'Sub t()\na = Array(1, 2, 3)\ns = ""\nFor Each i In a\nCall Helper()\ns = s & i\nNext\nx = s\nEnd Sub',
     "123", None),
    ("do_counter", "Sub Helper()\nFor i = 1 To 1\nNext\nEnd Sub\n"
     "Sub t()\ni = 0\nDo While i < 3\ni = i + 1\nCall Helper()\nLoop\nx = i\nEnd Sub", 3, None),
    ("after_exit_for",
     HELPER_FOR_I + "Sub t()\nFor i = 1 To 10\nIf i = 3 Then Exit For\nNext\nCall Helper()\nx = i\nEnd Sub", 3, None),
    ("parameter_counter", "Sub Show(i)\ni = i * 10\nEnd Sub\n"
     'Sub t()\ns = ""\nFor i = 1 To 3\nCall Show(i)\ns = s & i\nNext\nx = s\nEnd Sub', "123", None),
    ("exit_sub_in_loop", "Sub Helper()\nFor j = 1 To 5\nIf j = 2 Then Exit Sub\nNext\nEnd Sub\n"
     'Sub t()\nn = 0\nFor j = 1 To 3\nn = n + 1\nCall Helper()\nNext\nx = n & "/" & j\nEnd Sub', "3/4", None),
    ("do_counter_in_condition", "Function Bump(v)\nk = 100\nBump = 1\nEnd Function\n"
     "Sub t()\nk = 0\nDo While k < 3\nk = k + Bump(k)\nLoop\nx = k\nEnd Sub", 3, None),
    # parameters, assignments, declarations and ReDim of the caller's names
    ("parameter", "Sub Helper(n)\nn = n + 1\nEnd Sub\nSub t()\nn = 10\nHelper 3\nx = n\nEnd Sub", 10, None),
    ("function_local", 'Function F(k)\nt = k * 2\nF = t\nEnd Function\nSub t()\nt = 5\ny = F(3)\nx = t & "," & y\nEnd Sub',
     "5,6", None),
    ("dim", "Sub S()\nDim v As Long\nv = 2\nEnd Sub\nSub t()\nv = 5\nCall S()\nx = v\nEnd Sub", 5, None),
    ("redim", "Sub S()\nReDim a(1)\nEnd Sub\n"
     "Sub t()\nDim a(1 To 3)\na(3) = 7\nCall S()\nx = a(3) & LBound(a) & UBound(a)\nEnd Sub", "713", None),
    ("member", "Type Pt\nX As Long\nEnd Type\nSub S()\np.X = 9\nEnd Sub\n"
     "Sub t()\nDim p As Pt\np.X = 1\nCall S()\nx = p.X\nEnd Sub", 1, None),
    # a name only the callee held stays
    ("callee_only_name", "Sub S()\nq = 7\nEnd Sub\nSub t()\nCall S()\nx = q\nEnd Sub", 7, None),
    # recursion keeps each call's own values
    ("factorial", "Function Fact(n)\nIf n <= 1 Then\nFact = 1\nElse\nFact = Fact(n - 1) * n\nEnd If\nEnd Function\n"
     "Sub t()\nx = Fact(5)\nEnd Sub", 120, None),
    ("fibonacci",
     "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\na = Fib(n - 1)\nb = Fib(n - 2)\nFib = a + b\nEnd If\n"
     "End Function\nSub t()\nx = Fib(10)\nEnd Sub", 55, None),
    ("recursive_walk",
     "Dim cnt\nSub Walk(d)\nFor i = 1 To 2\nIf d < 2 Then Walk d + 1\ncnt = cnt + 1\nNext\nEnd Sub\n"
     "Sub t()\ncnt = 0\nWalk 0\nx = cnt & \"/\" & IsEmpty(i)\nEnd Sub", "14/False", None),
    # failures: the caller's values come back however the call ends
    ("goto_in_callee_loop", "Sub Helper()\nFor i = 1 To 3\nIf i = 2 Then GoTo skip\nskip:\nNext\nEnd Sub\n"
     'Sub t()\nOn Error Resume Next\nn = 0\nFor i = 1 To 5\nn = n + 1\nCall Helper()\nNext\nx = n & "/" & i\n'
     "e = Err.Number\nEnd Sub", "5/6", 1004),
    ("failing_callee_loop", "Sub Bad()\nFor i = 1 To 2\nx = 1 / 0\nNext\nEnd Sub\n"
     'Sub t()\nOn Error Resume Next\nn = 0\nFor i = 1 To 3\nn = n + 1\nBad\nNext\nx = n & "/" & i\n'
     "e = Err.Number\nEnd Sub",
     "3/4", 11),
    ("failing_function",
     "Function F(v)\nk = 5\nFor i = 1 To 3\nIf i = v Then GoTo nowhere\nNext\nF = 1\nEnd Function\n"
     'Sub t()\nOn Error Resume Next\nk = 1\ny = 0\ny = F(2)\nx = k & "/" & y\ne = Err.Number\nEnd Sub', "1/0", 1004),
    ("failing_parameter", "Sub Bad(n)\nn = n * 2\nx = 1 / 0\nEnd Sub\n"
     'Sub t()\nOn Error Resume Next\nn = 1\nCall Bad(5)\nx = n\ne = Err.Number\nEnd Sub', 1, 11),
    # module-level names are shared: the callee's writes reach the caller
    ("module_level_counter", "Dim mi\nSub BumpMi()\nmi = mi + 1\nEnd Sub\n"
     'Sub t()\ns = ""\nFor mi = 1 To 5\nCall BumpMi()\ns = s & mi\nNext\nx = s & " after " & mi\nEnd Sub',
     "246 after 7", None),
    ("module_level_total", "Public total As Long\nSub Add(v)\nDim w\nw = v * 2\ntotal = total + w\nEnd Sub\n"
     "Sub t()\nw = 1\nFor i = 1 To 3\nAdd i\nNext\nx = total & \"/\" & w\nEnd Sub", "12/1", None),
    # object variables: the callee's Set and For Each over cells leave the caller's alone
    ("cell_counter_in_both", HELPERS_OVER_B +
     'Sub t()\ns = ""\nFor Each c In Range("A1:A3")\nCall Helper()\ns = s & c.Value & ","\nNext\n'
     'Set rg = Range("A1")\nCall H2()\nx = s & "|" & rg.Value & "|" & c\nEnd Sub', "1,2,3,|1|3", None),
    ("set_over_callers_object", HELPERS_OVER_B + 'Sub t()\nSet rg = Range("A2")\nCall H2()\nx = rg.Value\nEnd Sub',
     2, None),
    ("set_over_a_cell_counter", 'Sub S()\nSet c = Range("B2")\nEnd Sub\n'
     'Sub t()\ns = ""\nFor Each c In Range("A1:A3")\nS\ns = s & c.Value\nNext\nx = s\nEnd Sub', "123", None),
    ("dim_as_range", 'Sub S()\nDim rg As Range\nf = rg Is Nothing\nEnd Sub\n'
     'Sub t()\nSet rg = Range("A2")\nCall S()\nx = f & rg.Value\nEnd Sub', "True2", None),
    ("callee_only_object", 'Sub S()\nSet q = Range("B2")\nEnd Sub\nSub t()\nCall S()\nx = q.Value\nEnd Sub', 20, None),
    ("sheet_renamed_in_callee", 'Sub S()\nSet rg = Range("B1")\nSheets("sheet1").Name = "Main"\nEnd Sub\n'
     'Sub t()\nSet rg = Range("A2")\nCall S()\nx = rg.Value & Sheets("main").Range("A2").Value\nEnd Sub', "22", None),
    ("recursive_set_local", 'Function W(n)\ny = ""\nSet r = Cells(n, 1)\nIf n < 3 Then y = W(n + 1)\nW = r.Value & y\n'
     'End Function\nSub t()\nx = W(1)\nEnd Sub', "123", None),
    ("recursive_cell_counter", 'Function W(n)\ny = ""\nFor Each c In Range("A1:A3")\nIf c.Value = n And n < 3 Then\n'
     'y = y & "(" & W(n + 1) & ")" & c.Value\nElse\ny = y & c.Value\nEnd If\nNext\nW = y\nEnd Function\n'
     'Sub t()\nx = W(1)\nEnd Sub', "(1(123)23)123", None),
    ("failing_callee_set", 'Sub Bad()\nSet rg = Range("B5")\nFor Each c In Range("B1:B3")\n'
     'If c.Value = 20 Then GoTo nowhere\nNext\nEnd Sub\n'
     'Sub t()\nOn Error Resume Next\nSet rg = Range("A1")\ns = ""\nFor Each c In Range("A1:A3")\nBad\n'
     's = s & c.Value\nNext\nx = s & "/" & rg.Value\ne = Err.Number\nEnd Sub', "123/1", 1004),
    ("resumed_failure_in_callee", 'Sub Bad()\nSet rg = Range("B5")\nx = 1 / 0\nSet c = Range("B4")\nEnd Sub\n'
     'Sub t()\nOn Error Resume Next\nSet rg = Range("A1")\nSet c = Range("A3")\nBad\n'
     'x = rg.Value & c.Value\ne = Err.Number\nEnd Sub', "13", 11),
    ("module_level_object", 'Dim rg As Range\n' + HELPERS_OVER_B +
     'Sub t()\nSet rg = Range("A1")\nCall H2()\nx = rg.Value\nEnd Sub', 50, None),
    ("module_level_cell_counter", 'Public c\n' + HELPERS_OVER_B +
     'Sub t()\ns = ""\nFor Each c In Range("A1:A2")\nCall Helper()\ns = s & c.Value\nNext\nx = s\nEnd Sub',
     "5050", None),
    ("static_object", 'Dim n\nSub S()\nStatic rg As Range\nIf rg Is Nothing Then Set rg = Cells(3 + n / 30, 2)\n'
     'n = n + rg.Value\nEnd Sub\nSub t()\nn = 0\nS\nS\nx = n\nEnd Sub', 60, None),
]


def runs_to(module, want, err):
    """Sub t of `module` leaves `want` in x, and `err` in e unless None."""
    vm = vm_with_cells()
    with bounded(5, "the macro"), warnings.catch_warnings():
        # a statement skipped would pass a case without running it
        warnings.simplefilter("error", quorvel.SkippedStatementWarning)
        vm.run(module, "t")
    got = vm.variables()
    assert got["x"] == want and type(got["x"]) is type(want)
    if err is not None:
        assert got["e"] == err


def table(rows):
    return pytest.mark.parametrize("module, want, err", [row[1:] for row in rows], ids=[row[0] for row in rows])


@table(CALLS)
def test_a_call_keeps_its_callers_values(vba_path, module, want, err):
    runs_to(module, want, err)


DIV0 = "Sub Inner()\ny = 1 / 0\nEnd Sub\n"

# Each call has its own error handling, starting with none; a failure its
# handling does not take ends the call and becomes the calling statement's.
ERROR_MODES = [
    ("handler_in_the_caller",
     DIV0 + "Sub t()\nOn Error GoTo eh\nCall Inner()\nx = 1\nExit Sub\neh:\nx = Err.Number\nEnd Sub", 11, None),
    ("callee_label_of_the_same_name_unused",
     "Sub Inner()\ny = 1 / 0\nExit Sub\neh:\nz = 99\nEnd Sub\n"
     'Sub t()\nz = 0\nOn Error GoTo eh\nCall Inner()\nExit Sub\neh:\nx = Err.Number & "/" & z\nEnd Sub',
     "11/0", None),
    ("resume_next_abandons_the_calling_statement", "Function Half(v)\nHalf = 1 / v\nEnd Function\n"
     "Sub t()\nOn Error Resume Next\nx = 5\nx = Half(0)\ne = Err.Number\nEnd Sub", 5, 11),
    ("resume_next_goes_on_after_the_call", DIV0 +
     'Sub t()\nOn Error Resume Next\nx = "a"\nCall Inner()\nx = x & "b"\ne = Err.Number\nEnd Sub', "ab", 11),
    ("a_callees_resume_next_ends_with_it",
     "Sub Lax()\nOn Error Resume Next\ny = 1 / 0\nEnd Sub\n"
     'Sub t()\nOn Error GoTo eh\nCall Lax()\nx = 1 / 0\nx = 7\nExit Sub\neh:\nx = "caught " & Err.Number\nEnd Sub',
     "caught 11", None),
    ("a_callers_resume_next_stays_out_of_the_callee",
     "Sub Spin()\nz = 0\nDo While k < 3\nk = k + 1 / z\nLoop\nEnd Sub\n"
     'Sub t()\nOn Error Resume Next\nCall Spin()\nx = "back"\ne = Err.Number\nEnd Sub', "back", 11),
    ("two_calls_down_to_the_callers_label",
     "Sub B()\nErr.Raise 513\nEnd Sub\nSub A()\nq = 1\nCall B()\nq = 2\nEnd Sub\n"
     "Sub t()\nq = 0\nOn Error GoTo eh\nCall A()\nExit Sub\neh:\nx = Err.Number & \"/\" & q\nEnd Sub",
     "513/0", None),
    ("the_middle_call_resumes", "Sub B()\ny = 1 / 0\nEnd Sub\n"
     'Sub A()\nOn Error Resume Next\nCall B()\nr = "after " & Err.Number\nEnd Sub\nSub t()\nCall A()\nx = r\nEnd Sub',
     "after 11", None),
    ("a_failing_handler_passes_it_up",
     "Sub A()\nOn Error GoTo eh\ny = 1 / 0\nExit Sub\neh:\ny = Cells(0, 1).Value\nEnd Sub\n"
     'Sub t()\nOn Error Resume Next\nx = "went on"\nCall A()\ne = Err.Number\nEnd Sub', "went on", 1004),
    ("the_callees_own_handler_takes_it",
     "Sub A()\nOn Error GoTo eh\ny = 1 / 0\nExit Sub\neh:\nw = Err.Number\nEnd Sub\n"
     'Sub t()\nOn Error GoTo teh\nCall A()\nx = "normal " & w\ne = Err.Number\nExit Sub\nteh:\nx = "caller"\nEnd Sub',
     "normal 11", 0),
    ("a_raise_keeps_its_number_and_text", 'Function F()\nErr.Raise 1005, , "custom"\nEnd Function\n'
     'Sub t()\nOn Error Resume Next\nx = F()\nx = Err.Number & ":" & Err.Description\ne = Err.Number\nEnd Sub',
     "1005:custom", 1005),
    ("a_failure_in_a_callers_loop_each_pass", DIV0 +
     'Sub t()\nOn Error Resume Next\ns = ""\nFor i = 1 To 3\nCall Inner()\ns = s & i\nNext\nx = s\ne = Err.Number\nEnd Sub',
     "123", 11),
]


@table(ERROR_MODES)
def test_each_call_has_its_own_error_handling(vba_path, module, want, err):
    runs_to(module, want, err)


# A name the running procedure binds reads Empty before it has a value; a
# name nothing in it binds and that holds no value still fails.
EMPTY_READS = [
    ("counting_function", 'Function CountMatch(v)\nFor Each c In Range("A1:A3")\nIf c.Value = v Then n = n + 1\n'
     "Next c\nCountMatch = n\nEnd Function\nSub t()\nx = CountMatch(2)\nEnd Sub", 1, None),
    ("accumulator_in_the_macro", 'Sub t()\nFor Each c In Range("B1:B5")\ns = s + c.Value\nNext\nx = s\nEnd Sub', 150, None),
    ("text_accumulator", 'Sub t()\nFor i = 1 To 3\nt = t & i\nNext\nx = t\nEnd Sub', "123", None),
    ("functions_own_name", "Function Acc(v)\nAcc = Acc + v\nEnd Function\nSub t()\nx = Acc(5)\nEnd Sub", 5, None),
    ("declared_later", "Sub t()\nx = IsEmpty(y)\nDim y\ny = 2\nEnd Sub", True, None),
    ("counter_before_its_loop", "Sub t()\nx = IsEmpty(i)\nFor i = 1 To 2\nNext\nEnd Sub", True, None),
    ("misspelt_name", "Sub t()\nOn Error Resume Next\ntotal = 1\nx = 0\nx = totl + 1\ne = Err.Number\nEnd Sub",
     0, 1004),
    ("bound_only_by_another_procedure", "Sub S()\nq = 1\nEnd Sub\n"
     "Sub t()\nOn Error Resume Next\nx = 0\nx = q\ne = Err.Number\nEnd Sub", 0, 1004),
    ("a_range_variable_is_no_empty", 'Sub t()\nOn Error Resume Next\nx = 0\nx = rg\nSet rg = Range("A1")\n'
     "e = Err.Number\nEnd Sub", 0, 1004),
]


@table(EMPTY_READS)
def test_a_procedures_own_names_start_empty(vba_path, module, want, err):
    runs_to(module, want, err)


COMPUTE = "Sub Compute(v)\nresult = v * 2\nEnd Sub\n"

# Leftovers, module-level names declared again, element writes and Erase.
CALL_RULE = [
    ("a_leftover_stays_fresh", COMPUTE + 'Sub t()\nCompute 1\na = result\nCompute 5\nx = a & "," & result\nEnd Sub',
     "2,10", None),
    ("two_calls_down_leaves_the_callers_caller_alone", COMPUTE + "Sub Mid1()\nCompute 3\nEnd Sub\n"
     "Sub t()\nresult = 7\nMid1\nx = result\nEnd Sub", 7, None),
    ("a_name_the_caller_binds_later", COMPUTE + "Sub t()\nCompute 1\nx = result\nresult = 0\nEnd Sub", None, None),
    ("module_level_name_declared_again", "Dim total\nSub Zero()\nDim total\ntotal = 5\nEnd Sub\n"
     "Sub t()\ntotal = 10\nZero\nx = total\nEnd Sub", 10, None),
    ("module_level_name_shared", "Dim total\nSub Add()\ntotal = total + 5\nEnd Sub\n"
     "Sub t()\ntotal = 10\nAdd\nx = total\nEnd Sub", 15, None),
    ("module_level_range_declared_again", 'Dim r As Range\nSub Pick()\nDim r As Range\nSet r = Range("B1")\nEnd Sub\n'
     'Sub t()\nSet r = Range("A2")\nPick\nx = r.Value\nEnd Sub', 2, None),
    ("module_level_range_shared", 'Dim r As Range\nSub Pick()\nSet r = Range("B1")\nEnd Sub\n'
     'Sub t()\nSet r = Range("A2")\nPick\nx = r.Value\nEnd Sub', 10, None),
    ("element_write", "Sub Poke()\nra(2) = 99\nEnd Sub\n"
     "Sub t()\nOn Error Resume Next\nra = Array(1, 2, 3)\nPoke\nx = ra(2)\ne = Err.Number\nEnd Sub", 3, 13),
    ("record_element_write", "Type Pt\nX As Long\nEnd Type\nSub Poke()\npts(0).X = 9\nEnd Sub\n"
     "Sub t()\nOn Error Resume Next\nDim pts(1) As Pt\npts(0).X = 4\nPoke\nx = pts(0).X\ne = Err.Number\nEnd Sub",
     4, 13),
    ("erase", "Sub Wipe()\nErase ra\nEnd Sub\nSub t()\nra = Array(1, 2, 3)\nWipe\nx = ra(1)\nEnd Sub", 2, None),
    ("plain_write", "Sub Five()\nra = 5\nEnd Sub\nSub t()\nra = Array(1, 2, 3)\nFive\nx = ra(1)\nEnd Sub", 2, None),
    ("module_level_array_shared", "Dim ra(2)\nSub Poke()\nra(1) = 7\nEnd Sub\nSub t()\nPoke\nx = ra(1)\nEnd Sub",
     7, None),
]


@table(CALL_RULE)
def test_the_call_rule_keeps_what_a_running_procedure_binds(vba_path, module, want, err):
    runs_to(module, want, err)


def test_a_failure_reaching_the_host_names_the_innermost_line():
    function = "Function Half(v)\nHalf = 1 / v\nEnd Function\n"
    cases = [
        (DIV0 + "Sub t()\nx = 1\nCall Inner()\nEnd Sub", "Division by zero", 2),
        (function + "Sub t()\nx = 1\nx = Half(0) + 1\nEnd Sub", "Division by zero", 2),
        # a handler's own failure is the innermost one
        ("Sub A()\nOn Error GoTo eh\ny = 1 / 0\nExit Sub\neh:\nErr.Raise 513\nEnd Sub\n"
         "Sub t()\nCall A()\nEnd Sub", "Application-defined or object-defined error", 6),
        # a callee's failure its caller's handler took is gone
        (function + "Sub t()\nOn Error Resume Next\nx = Half(0)\nOn Error GoTo 0\ny = Cells(0, 1).Value\nEnd Sub",
         "Cell row must be a positive integer, got 0", 8),
    ]
    for module, message, line in cases:
        with pytest.raises(RuntimeError) as e:
            Vm().run(module, "t")
        assert str(e.value) == message
        assert e.value.__notes__ == [f"at line {line} of <vba:t>"]


def test_a_failure_that_ends_the_run_puts_the_callers_values_back():
    vm = Vm()
    with pytest.raises(RuntimeError, match="Division by zero"):
        vm.run("Function F(n)\nk = n\nx = 1 / 0\nEnd Function\n"
               "Sub t()\nk = 1\nn = 2\nFor i = 1 To 3\ny = F(i)\nNext\nEnd Sub", "t")
    assert {k: vm.variables()[k] for k in ("k", "n", "i")} == {"k": 1, "n": 2, "i": 1}
    assert "x" not in vm.variables() and "y" not in vm.variables()


def test_a_failure_that_ends_the_run_puts_the_callers_objects_back():
    vm = vm_with_cells()
    with pytest.raises(RuntimeError, match="Division by zero"):
        vm.run('Sub Bad()\nSet rg = Range("B5")\nFor Each c In Range("B1:B2")\nx = 1 / 0\nNext\nEnd Sub\n'
               'Sub t()\nSet rg = Range("A1")\nFor Each c In Range("A2:A3")\nCall Bad()\nNext\nEnd Sub', "t")
    vm.run('Sub u()\ny = rg.Value & "/" & c.Value\nEnd Sub', "u")
    assert vm.variables()["y"] == "1/2" and vm.variables()["c"] == 2


def test_a_callee_reaches_an_object_it_does_not_bind():
    vm = vm_with_cells()
    vm.run('Sub S()\nrg.Value = rg.Value + 5\nEnd Sub\nSub t()\nSet rg = Range("A2")\nS\nEnd Sub', "t")
    assert vm.cells()[(2, 1)] == 7


def test_a_set_the_model_skips_leaves_the_callers_object_aside():
    vm = vm_with_cells()
    with pytest.warns(quorvel.SkippedStatementWarning, match="Set rg"):
        vm.run('Sub S()\nSet rg = Selection\nWith rg\n.Value = 7\nEnd With\nEnd Sub\n'
               'Sub t()\nOn Error Resume Next\nSet rg = Range("A2")\nS\nx = rg.Value\nEnd Sub', "t")
    assert vm.variables()["x"] == 2
    assert vm.cells()[(2, 1)] == 2


# --- Differential: generated callers and callees against a model of the rule --

INTS = ["i", "j", "k", "n"]
SHARED = ["m"]  # declared at module level
OBJECTS = INTS + SHARED + ["rg"]  # names a module may Set; A1:A3 hold 1, 2, 3
RAISED = {5: "Invalid procedure call or argument", 513: "Application-defined or object-defined error"}


class Fail(Exception):
    def __init__(self, message, number=1004):
        super().__init__(message)
        self.number = number


class Transfer(Exception):
    """An Exit or a GoTo: the blocks stop until its construct takes it."""

    def __init__(self, kind):
        self.kind = kind


class TooLong(Exception):
    pass


class Model:
    """The rule over one flat map: a call starts without a value under the
    names it binds; when it ends, the names a procedure still running (or the
    module) binds get back what its caller held, parameters and a Function's
    own name that none binds go, and any other name keeps the callee's value;
    the same over the map of object variables. Each call has its own error
    handling: a failure it does not take becomes the calling statement's."""

    def __init__(self, procs):
        self.procs = procs
        self.vars = {name: None for name in SHARED}  # Dim m: Empty
        self.objs = {}
        self.binders = {name: 1 for name in SHARED}  # the module binds its names
        self.obj_binders = dict(self.binders)
        self.mode = None  # None, "next" or "goto": the running call's On Error
        self.running = None
        self.err = 0
        self.steps = 0
        self.depth = 0

    def num(self, v):
        return 0 if v is None else v

    def text(self, v):
        return "" if v is None else str(v)

    def eval(self, e):
        kind = e[0]
        if kind in ("lit", "str"):
            return e[1]
        if kind == "var":
            if e[1] in self.vars:
                return self.vars[e[1]]
            if e[1] in self.procs[self.running]["reads_empty"]:
                return None
            raise Fail(f"Undefined variable: '{e[1]}'")
        if kind == "add":
            a = self.eval(e[1])
            return self.num(a) + self.num(self.eval(e[2]))
        if kind == "cat":
            a = self.eval(e[1])
            return self.text(a) + self.text(self.eval(e[2]))
        if kind == "div0":
            raise Fail("Division by zero", 11)
        if kind == "array":
            return list(e[1])
        if kind == "fcall":
            args = [self.eval(a) for a in e[2]]
            return self.call(e[1], args)
        if kind == "value":
            # the cell of an object variable; a name that holds none has no Value
            if e[1] not in self.objs:
                raise Fail(f"Object required: '{e[1]}' holds no object", 424)
            return self.objs[e[1]]
        raise AssertionError(kind)

    def cond(self, c):
        v = self.num(self.eval(c[1]))
        return v == c[2] if c[0] == "eq" else v > c[2]

    def block(self, body):
        for s in body:
            self.stmt(s)

    def pass_of(self, body):
        """Runs one pass of a loop body; False when Exit For ends the loop."""
        try:
            self.block(body)
        except Transfer as t:
            if t.kind == "for":
                return False
            raise
        return True

    def stmt(self, s):
        self.steps += 1
        if self.steps > 4000:
            raise TooLong()
        try:
            self.inner(s)
        except Fail as f:
            if self.mode != "next":
                raise
            self.err = f.number

    def inner(self, s):
        kind = s[0]
        if kind == "assign":
            self.vars[s[1]] = self.eval(s[2])
        elif kind == "for":
            _, v, start, end, step, body = s
            c = start
            while (step > 0 and c <= end) or (step < 0 and c >= end):
                self.vars[v] = c
                if not self.pass_of(body):
                    return
                c = self.num(self.vars.get(v)) + step
            self.vars[v] = c
        elif kind == "foreach":
            _, v, coll, body = s
            items = self.vars.get(coll)
            if not isinstance(items, list):
                raise Fail("ForEach: invalid range ''")
            for item in list(items):
                self.vars[v] = item
                if not self.pass_of(body):
                    return
        elif kind == "set":
            self.objs[s[1]] = s[2]
        elif kind == "foreachcell":
            _, v, body = s
            for row in (1, 2, 3):
                self.vars[v] = row
                self.objs[v] = row
                if not self.pass_of(body):
                    return
        elif kind == "do":
            _, v, limit, body = s
            while self.num(self.eval(("var", v))) < limit:
                self.steps += 1
                if self.steps > 4000:
                    raise TooLong()
                self.block(body)
        elif kind == "if":
            if self.cond(s[1]):
                self.block([s[2]])
        elif kind == "exitfor":
            raise Transfer("for")
        elif kind == "exitproc":
            self.err = 0
            raise Transfer("proc")
        elif kind == "goto":
            raise Transfer("goto")
        elif kind == "call":
            args = [self.eval(a) for a in s[2]]
            self.call(s[1], args)
        elif kind == "onerror":
            self.mode, self.err = "next", 0
        elif kind == "onerrorgoto":
            self.mode, self.err = "goto", 0
        elif kind == "label":
            pass
        elif kind == "raise":
            raise Fail(RAISED[s[1]], s[1])
        elif kind == "errnum":
            self.vars[s[1]] = self.err
        elif kind == "elem":
            _, a, index, e = s
            value = self.eval(e)
            if not isinstance(self.vars.get(a), list):
                raise Fail(f"'{a}' is not an array", 13)
            if index >= len(self.vars[a]):
                raise Fail("Subscript out of range", 9)
            self.vars[a][index] = value
        elif kind == "erase":
            if isinstance(self.vars.get(s[1]), list):
                self.vars[s[1]] = [None] * len(self.vars[s[1]])
        elif kind == "dim":
            self.vars.setdefault(s[1], None)
        else:
            raise AssertionError(kind)

    def run_body(self, body):
        """A procedure's statements; its On Error GoTo takes one failure."""
        pc, handling = 0, False
        while pc < len(body):
            try:
                self.stmt(body[pc])
            except Fail as f:
                if self.mode != "goto":
                    raise
                self.mode, self.err, handling = None, f.number, True
                pc = body.index(("label",))
                continue
            except Transfer as t:
                if t.kind == "goto":
                    raise Fail("GoTo: label 'nowhere' not found")
                if t.kind == "proc":
                    return
                raise
            pc += 1
        if handling:
            self.err = 0

    def set_aside(self, name, aside):
        comes_back = self.binders.get(name, 0) > 0
        self.binders[name] = self.binders.get(name, 0) + 1
        if name in self.vars:
            value = self.vars.pop(name)
            if comes_back:
                aside[name] = value

    def put_back(self, name, param, aside):
        self.binders[name] -= 1
        if self.binders[name] > 0:
            if name in aside:
                self.vars[name] = aside.pop(name)
            else:
                self.vars.pop(name, None)
        elif param:
            self.vars.pop(name, None)

    def call(self, name, args):
        p = self.procs[name]
        aside, objs_aside = {}, {}
        from_host = self.depth == 0
        for q in p["params"] + p["bound"]:
            if from_host:
                self.binders[q] = self.binders.get(q, 0) + 1
            else:
                self.set_aside(q, aside)
        for q in p["objects"]:
            comes_back = self.obj_binders.get(q, 0) > 0
            self.obj_binders[q] = self.obj_binders.get(q, 0) + 1
            if not from_host and q in self.objs:
                value = self.objs.pop(q)
                if comes_back:
                    objs_aside[q] = value
        for q, a in zip(p["params"], args):
            self.vars[q] = a
        if p["function"]:
            self.set_aside(name, aside)
        caller = (self.mode, self.running)
        self.mode, self.running = None, name
        self.depth += 1
        try:
            self.run_body(p["body"])
            return self.vars.get(name) if p["function"] else None
        finally:
            self.depth -= 1
            self.mode, self.running = caller
            if p["function"]:
                self.put_back(name, True, aside)
            for q in reversed(p["objects"]):
                self.obj_binders[q] -= 1
                if not from_host and self.obj_binders[q] > 0:
                    self.objs.pop(q, None)
                    if q in objs_aside:
                        self.objs[q] = objs_aside.pop(q)
            for i, q in reversed(list(enumerate(p["params"] + p["bound"]))):
                if from_host:
                    self.binders[q] -= 1
                else:
                    self.put_back(q, i < len(p["params"]), aside)


def bound_names(body, acc, objects=False):
    """The names a body binds as values, or as object variables."""
    for s in body:
        if s[0] in ("assign", "elem", "erase", "errnum", "dim") and not objects:
            acc.append(s[1])
        elif s[0] == "set" and objects:
            acc.append(s[1])
        elif s[0] in ("for", "foreach", "foreachcell"):
            if s[0] != "for" or not objects:
                acc.append(s[1])
            bound_names(s[-1], acc, objects)
        elif s[0] == "do":
            bound_names(s[3], acc, objects)
        elif s[0] == "if":
            bound_names([s[2]], acc, objects)
    return acc


def render_expr(e):
    kind = e[0]
    if kind == "lit":
        return str(e[1])
    if kind == "str":
        return f'"{e[1]}"'
    if kind == "var":
        return e[1]
    if kind == "add":
        if e[2][0] == "lit" and e[2][1] < 0:
            return f"{render_expr(e[1])} - {-e[2][1]}"
        return f"{render_expr(e[1])} + {render_expr(e[2])}"
    if kind == "cat":
        return f"{render_expr(e[1])} & {render_expr(e[2])}"
    if kind == "div0":
        return "1 / 0"
    if kind == "array":
        return "Array(" + ", ".join(map(str, e[1])) + ")"
    if kind == "fcall":
        return f"{e[1]}(" + ", ".join(render_expr(a) for a in e[2]) + ")"
    if kind == "value":
        return f"{e[1]}.Value"
    raise AssertionError(kind)


def render(body, function):
    lines = []
    for s in body:
        kind = s[0]
        if kind == "assign":
            lines.append(f"{s[1]} = {render_expr(s[2])}")
        elif kind == "for":
            _, v, start, end, step, inner = s
            lines.append(f"For {v} = {start} To {end}" + (f" Step {step}" if step != 1 else ""))
            lines += render(inner, function)
            lines.append("Next")
        elif kind == "foreach":
            lines.append(f"For Each {s[1]} In {s[2]}")
            lines += render(s[3], function)
            lines.append("Next")
        elif kind == "foreachcell":
            lines.append(f'For Each {s[1]} In Range("A1:A3")')
            lines += render(s[2], function)
            lines.append("Next")
        elif kind == "set":
            lines.append(f'Set {s[1]} = Range("A{s[2]}")')
        elif kind == "do":
            lines.append(f"Do While {s[1]} < {s[2]}")
            lines += render(s[3], function)
            lines.append("Loop")
        elif kind == "if":
            c = s[1]
            op = "=" if c[0] == "eq" else ">"
            lines.append(f"If {render_expr(c[1])} {op} {c[2]} Then " + render([s[2]], function)[0])
        elif kind == "exitfor":
            lines.append("Exit For")
        elif kind == "exitproc":
            lines.append("Exit Function" if function else "Exit Sub")
        elif kind == "goto":
            lines.append("GoTo nowhere")
        elif kind == "call":
            lines.append(f"Call {s[1]}(" + ", ".join(render_expr(a) for a in s[2]) + ")")
        elif kind == "onerror":
            lines.append("On Error Resume Next")
        elif kind == "onerrorgoto":
            lines.append("On Error GoTo eh")
        elif kind == "label":
            lines.append("eh:")
        elif kind == "raise":
            lines.append(f"Err.Raise {s[1]}")
        elif kind == "errnum":
            lines.append(f"{s[1]} = Err.Number")
        elif kind == "elem":
            lines.append(f"{s[1]}({s[2]}) = {render_expr(s[3])}")
        elif kind == "erase":
            lines.append(f"Erase {s[1]}")
        elif kind == "dim":
            lines.append(f"Dim {s[1]}")
    return lines


def generate(seed, kind="values"):
    """A module of a few procedures sharing counter and variable names, each
    calling only later ones, one Function calling itself to a small depth;
    Sub t calls them. With "objects", they also Set those names and walk
    cells; with "errors", each has its own On Error (Resume Next, or GoTo a
    handler at its end), raises, writes and erases elements of an array and
    declares the module-level name again (the draws of "values" are those of
    the modules before)."""
    objects, errors = kind == "objects", kind == "errors"
    rng = random.Random(seed)
    names = ["t", "p1", "f1", "p2", "r"]
    procs = {
        "t": {"params": [], "function": False},
        "p1": {"params": rng.sample(INTS, rng.randint(0, 2)), "function": False},
        "f1": {"params": rng.sample(INTS, rng.randint(0, 2)), "function": True},
        "p2": {"params": rng.sample(INTS, rng.randint(0, 1)), "function": False},
        "r": {"params": ["d"], "function": True},
    }

    def int_expr(scope):
        if objects and rng.random() < 0.15:
            return ("value", rng.choice(OBJECTS))
        c = rng.random()
        if c < 0.35:
            return ("lit", rng.randint(0, 4))
        if c < 0.75:
            return ("var", rng.choice(INTS + SHARED))
        if c < 0.9:
            return ("add", ("var", rng.choice(INTS + SHARED)), ("lit", rng.choice([1, 2, -1])))
        # r calls itself only where its depth is checked, in its last lines
        callees = [f for f in ("f1", "r") if names.index(f) > names.index(scope)]
        if not callees:
            return ("lit", 1)
        f = rng.choice(callees)
        if f == "r":
            arg = ("add", ("var", "d"), ("lit", -1)) if scope == "r" else ("lit", rng.randint(0, 2))
            return ("fcall", "r", [arg])
        return ("fcall", f, [int_expr(scope) if rng.random() < 0.5 else ("lit", 1) for _ in procs[f]["params"]])

    def simple(scope, busy):
        """A statement of no block; `busy`: the counters of the loops around it,
        which it leaves alone (a loop that resets its own counter never ends)."""
        if objects and rng.random() < 0.3:
            if rng.random() < 0.5:
                return ("set", rng.choice(OBJECTS), rng.randint(1, 3))
            return ("assign", "s", ("cat", ("var", "s"), ("value", rng.choice(OBJECTS))))
        free = [v for v in INTS + SHARED if v not in busy]
        if errors and rng.random() < 0.3:
            c = rng.random()
            if c < 0.25:
                return ("raise", rng.choice(list(RAISED)))
            if c < 0.5:
                return ("elem", "arr", rng.randint(0, 2), int_expr(scope))
            if c < 0.6:
                return ("erase", "arr")
            if c < 0.8:
                return ("errnum", rng.choice(free))
            return ("assign", "arr", ("array", [rng.randint(0, 5) for _ in range(rng.randint(1, 3))]))
        c = rng.random()
        later = [p for p in ("p1", "p2") if names.index(p) > names.index(scope)]
        if c < 0.3:
            return ("assign", rng.choice(free), int_expr(scope))
        if c < 0.4:
            return ("assign", "s", ("cat", ("var", "s"), ("var", rng.choice(INTS + SHARED))))
        if c < 0.6 and later:
            p = rng.choice(later)
            return ("call", p, [int_expr(scope) for _ in procs[p]["params"]])
        if c < 0.68:
            return ("assign", rng.choice(free), ("div0",))
        if c < 0.78 and busy:
            test = (rng.choice(["eq", "gt"]), ("var", rng.choice(INTS + SHARED)), rng.randint(1, 3))
            return ("if", test, ("exitfor",))
        if c < 0.84 and busy and scope != "t":
            return ("goto",)
        if c < 0.9 and scope != "t":
            return ("if", ("gt", ("var", rng.choice(INTS)), rng.randint(1, 3)), ("exitproc",))
        return ("assign", rng.choice(free), int_expr(scope))

    def body(scope, depth, busy, count, in_for=False):
        out = []
        for _ in range(count):
            free = [v for v in INTS if v not in busy]
            if objects and depth < 2 and rng.random() < 0.15:
                v = rng.choice(free)
                out.append(("foreachcell", v, body(scope, depth + 1, busy | {v}, rng.randint(1, 2), True)))
                continue
            c = rng.random()
            if depth < 2 and c < 0.25:
                v = rng.choice([v for v in INTS + SHARED if v not in busy])
                start, end = rng.randint(0, 2), rng.randint(1, 4)
                step = 1 if rng.random() < 0.8 else -1
                if step < 0:
                    start, end = end, start
                out.append(("for", v, start, end, step, body(scope, depth + 1, busy | {v}, rng.randint(1, 3), True)))
            elif depth < 2 and c < 0.35:
                v = rng.choice(free)
                out.append(("assign", "arr", ("array", [rng.randint(0, 5) for _ in range(rng.randint(0, 3))])))
                out.append(("foreach", v, "arr", body(scope, depth + 1, busy | {v}, rng.randint(1, 2), True)))
            elif depth < 2 and c < 0.45:
                v = rng.choice(free)
                out.append(("assign", v, ("lit", 0)))
                inner = [("assign", v, ("add", ("var", v), ("lit", 1)))]
                inner += body(scope, depth + 1, busy | {v}, rng.randint(0, 2), in_for)
                out.append(("do", v, rng.randint(1, 3), inner))
            else:
                s = simple(scope, busy)
                if s[-1] == ("exitfor",) and not in_for:
                    s = ("assign", rng.choice(free), ("lit", 1))
                out.append(s)
        return out

    for name in names:
        p = procs[name]
        head, handler = [], []
        if errors:
            c = rng.random()
            if name != "t" and rng.random() < 0.3:
                head.append(("dim", "m"))
            if c < 0.3:
                head.append(("onerror",))
            elif c < 0.6:
                head.append(("onerrorgoto",))
                handler = [("exitproc",), ("label",), ("errnum", rng.choice(INTS))]
                if rng.random() < 0.5:
                    handler.append(simple(name, set()))
        if name == "t":
            if not errors and rng.random() < 0.6:
                head.append(("onerror",))
            head += [("assign", "m", ("lit", rng.randint(0, 2))), ("assign", "s", ("str", ""))]
            if objects:
                # the caller holds every name, so more of its calls run
                head += [("assign", v, ("lit", 0)) for v in INTS]
                head += [("set", v, rng.randint(1, 3)) for v in OBJECTS if rng.random() < 0.5]
        if p["function"]:
            head.append(("assign", name, ("lit", 0)))
        if name == "r":
            deeper = ("fcall", "r", [("add", ("var", "d"), ("lit", -1))])
            tail = [("if", ("gt", ("var", "d"), 0), ("assign", "k", deeper)),
                    ("assign", "r", ("add", ("var", "r"), ("var", "k")))]
            p["body"] = head + [("assign", "k", ("var", "d"))] + body(name, 1, {"k"}, rng.randint(1, 2)) + tail
        else:
            p["body"] = head + body(name, 0, set(), rng.randint(2, 5))
        if handler and handler[-1][-1] == ("exitfor",):
            handler[-1] = ("assign", "j", ("lit", 1))
        p["body"] += handler
        declared = [s[1] for s in p["body"] if s[0] == "dim"]
        values = bound_names(p["body"], [])
        p["bound"] = []
        for v in values:
            if (v not in SHARED or v in declared) and v not in p["params"] and v != name and v not in p["bound"]:
                p["bound"].append(v)
        p["objects"] = []
        for v in bound_names(p["body"], [], objects=True):
            if v not in SHARED and v not in p["objects"]:
                p["objects"].append(v)
        # a name the procedure Sets is no Empty when read as a value
        set_names = {s[1] for s in walk(p["body"]) if s[0] == "set"}
        p["reads_empty"] = (set(values) | set(p["params"]) | ({name} if p["function"] else set())) - set_names

    source = "Dim m\n"
    for name in reversed(names):
        p = procs[name]
        kw = "Function" if p["function"] else "Sub"
        source += f"{kw} {name}(" + ", ".join(p["params"]) + ")\n" + "\n".join(render(p["body"], p["function"]))
        source += f"\nEnd {kw}\n"
    return source, procs


def walk(body):
    """Every statement of a body, those inside blocks among them."""
    for s in body:
        yield s
        if s[0] in ("for", "foreach", "foreachcell"):
            yield from walk(s[-1])
        elif s[0] == "do":
            yield from walk(s[3])
        elif s[0] == "if":
            yield from walk([s[2]])


def vba_outcome(source, objects):
    vm = vm_with_cells()
    try:
        vm.run(source, "t")
        failure = None
    except RuntimeError as e:
        failure = str(e)
    values = vm.variables()
    if not objects:
        return failure, values, {v: None for v in OBJECTS}
    # what the object variables left name, read by a second run (a name
    # that holds no object has no Value to read: it reads as None)
    vm.run("Sub u()\nOn Error Resume Next\n" + "".join(f"o_{v} = {v}.Value\n" for v in OBJECTS) + "End Sub", "u")
    read = vm.variables()
    return failure, values, {v: read.get(f"o_{v}") for v in OBJECTS}


def model_outcome(procs):
    model = Model(procs)
    try:
        model.call("t", [])
        failure = None
    except Fail as e:
        failure = str(e)
    return failure, model.vars, {v: model.objs.get(v) for v in OBJECTS}


def program(seed, kind):
    """A generated module that ends, with the model's outcome: a module whose
    loops the model finds running on (a callee resetting a shared counter)
    gives way to the next one drawn."""
    for attempt in range(seed, seed + 100_000, 1000):
        source, procs = generate(attempt, kind)
        try:
            return source, model_outcome(procs)
        except TooLong:
            continue
    raise AssertionError("no generated module ends")


@pytest.mark.parametrize("kind", ["values", "objects", "errors"])
@pytest.mark.parametrize("seed", range(150))
def test_calls_agree_with_the_model(seed, kind):
    source, want = program(seed, kind)
    for quick in (True, False):
        was = quorvel._set_quick_path("vba", quick)
        try:
            with bounded(5, "the generated module"):
                got = vba_outcome(source, kind == "objects")
        finally:
            quorvel._set_quick_path("vba", was)
        assert got == want, f"{'quick' if quick else 'plain'} path:\n{source}"
