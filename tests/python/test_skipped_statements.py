"""Statements a macro runs without effect are reported through the warnings
machinery as quorvel.SkippedStatementWarning: once per statement per run, at
their line of the module; module-level lines once per parse. Nothing of a
skipped statement is evaluated."""
import warnings

import pytest

import quorvel
from quorvel import SkippedStatementWarning, Vm

from macro_helpers import fails, sub


def reports_of(source, vm=None, macro="t"):
    """(message, line, file name) of each report a run of `source` gives, all shown."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        (vm or Vm()).run(source, macro)
    return [(str(w.message), w.lineno, w.filename) for w in caught if w.category is SkippedStatementWarning]


def test_the_category_is_a_user_warning_of_the_module():
    assert issubclass(SkippedStatementWarning, UserWarning)
    assert SkippedStatementWarning.__module__ == "quorvel"
    assert "SkippedStatementWarning" in quorvel.__all__


BARE = "'{}' as a bare statement (no Call keyword or parentheses) is not supported and was skipped"
CURSOR = "'{}' acts on {}, which is not modelled, and was skipped"

# (statement on line 2 of the module, what the report says)
SKIPPED = [
    ('Range("A1").Select', "Range property/method 'select' is not implemented"),
    ('Range("A1").Activate', "Range property/method 'activate' is not implemented"),
    ("ActiveCell.Value = 1", CURSOR.format("activecell.value", "the active cell")),
    ("ActiveCell.Offset(1, 0).Select", CURSOR.format("activecell.offset", "the active cell")),
    ("Selection.ClearContents", CURSOR.format("selection.clearcontents", "the selection")),
    ("Selection.Copy", CURSOR.format("selection.copy", "the selection")),
    ('Range("A1").FormulaR1C1 = "=R1C2"', "Range property/method 'formular1c1' is not implemented"),
    ('Range("A1").Resize(2, 2).Value = 1', "Range property/method 'resize' is not implemented"),
    ('Range("A1").AutoFill Destination:=Range("A1:A3")', "Range property/method 'autofill' is not implemented"),
    ("Rows(1).Delete", "'rows(...).delete' read without assignment has no effect"),
    ('Set ws = Worksheets(name)', "'Set ws = ...' targets an unmodeled object expression and was skipped"),
    ("Set c = ActiveCell", "'Set c = ...' targets an unmodeled object expression and was skipped"),
    ("Beep", BARE.format("beep")),
    ("DoEvents", BARE.format("doevents")),
    ("Debug.Print 1", "Debug.Print/Debug.Assert has no effect (no-op)"),
    ('Sheets("sheet1").Visible = False', "Sheets(...).visible is not implemented"),
    ('If True Then Range("A1").Select Else x = 1', "Range property/method 'select' is not implemented"),
    ("If True Then 5", "single-line 'If ... Then ...' branch isn't a recognized statement shape"),
    # members of object variables and With targets that change nothing
    ('Set rg = Range("A1"): rg.Select', "'rg.select' selects cells, which is not modelled, and was skipped"),
    ('Set rg = Range("A1"): rg.NumberFormat = "0.00"', "Range property/method 'numberformat' is not implemented"),
    ('Set rg = Range("A1"): rg.Font.Bold = True', "Range property/method 'font' is not implemented"),
    ("Set ws = ActiveSheet: ws.Visible = False", "Sheets(...).visible is not implemented"),
    ("With Selection: .Value = 1: End With",
     "With-block '.value' acts on a With target that is not modelled and was skipped"),
    ('With Range("A1"): .Select: End With', "'.select' selects cells, which is not modelled, and was skipped"),
    ('With Range("A1"): .Interior.Color = 255: End With', "Range property/method 'interior' is not implemented"),
    ('With Sheets("sheet1"): .Tab.Color = 255: End With', "Sheets(...).tab is not implemented"),
    ('With Range("A1"): .ClearContents: End With',
     "With-block '.clearcontents' read without assignment has no effect"),
]


@pytest.mark.parametrize("statement, message", SKIPPED)
def test_each_skipped_form_is_reported_with_its_line(statement, message):
    assert reports_of(f"Sub t()\n{statement}\nEnd Sub\n") == [(message, 2, "<vba:t>")]


NOT_MODELLED = "With-block '.{}' acts on a With target that is not modelled and was skipped"
COUNTER = "Dim n\nFunction f()\nn = n + 1\nf = 1\nEnd Function\n"

# A skipped statement evaluates nothing of itself: (module, VBA's value of
# n, the reports as (message, line)). f counts its calls in the module-level n.
SKIPPED_RUN_NOTHING = [
    # as the macro recorder writes them
    (sub("n = 0\nWith Selection.Interior\n.Pattern = xlSolid\n.PatternColorIndex = xlAutomatic\nEnd With\n"
         "Selection.HorizontalAlignment = xlCenter\nn = 1"), 1,
     [(NOT_MODELLED.format("pattern"), 4), (NOT_MODELLED.format("patterncolorindex"), 5),
      (CURSOR.format("selection.horizontalalignment", "the selection"), 7)]),
    (sub('n = 0\nWith Range("A1")\n.HorizontalAlignment = xlCenter\n.Font.Bold = 1 / 0\nEnd With'), 0,
     [("Range property/method 'horizontalalignment' is not implemented", 4),
      ("Range property/method 'font' is not implemented", 5)]),
    (COUNTER + sub("n = 0\nWith Cells(1, 1)\n.Interior.Color = f()\nEnd With"), 0,
     [("Range property/method 'interior' is not implemented", 9)]),
    (COUNTER + sub('n = 0\nWith Range("A1:B2")\n.Cells(f(), 1 / 0).Font.Bold = f()\n'
                   '.Range("A1").NumberFormat = f()\nEnd With'), 0,
     [("Range property/method 'font' is not implemented", 9),
      ("Range property/method 'numberformat' is not implemented", 10)]),
    (COUNTER + sub('n = 0\nWith Sheets("sheet1")\n.Tab.Color = f()\nEnd With'), 0,
     [("Sheets(...).tab is not implemented", 9)]),
    (COUNTER + sub("n = 0\nWith ActiveCell\n.Value = f()\n.Cells(f(), 1).Value = f()\nEnd With"), 0,
     [(NOT_MODELLED.format("value"), 9), (NOT_MODELLED.format("cells"), 10)]),
    # a member that writes still evaluates its value
    (COUNTER + sub('n = 0\nWith Range("A1")\n.Value = f()\nEnd With'), 1, []),
]


@pytest.mark.parametrize("source, n, reports", SKIPPED_RUN_NOTHING)
def test_a_skipped_statement_evaluates_nothing(source, n, reports):
    vm = Vm()
    assert reports_of(source, vm) == [(message, line, "<vba:t>") for message, line in reports]
    assert vm.variables()["n"] == n


def test_pytest_warns_sees_the_report_of_run_macro():
    with pytest.warns(SkippedStatementWarning, match=r"^Range property/method 'select' is not implemented$") as got:
        cells = quorvel.run_macro(sub('Range("A1").Value = 1\nRange("A1").Select\nRange("A2").Value = 2'), "t")
    assert cells == {(1, 1): 1, (2, 1): 2}
    assert [(w.lineno, w.filename) for w in got] == [(3, "<vba:t>")]


def test_a_statement_in_a_loop_is_reported_once_per_run():
    vm = Vm()
    source = sub('For i = 1 To 1000\n Range("A1").Select\n Cells(i, 1).Value = i\nNext')
    once = [("Range property/method 'select' is not implemented", 3, "<vba:t>")]
    assert reports_of(source, vm) == once
    assert vm.get_cell(1000, 1) == 1000
    assert reports_of(source, vm) == once
    # In a procedure called many times too.
    helper = "Sub helper()\nDebug.Print 1\nEnd Sub\nSub t()\nFor i = 1 To 5: Call helper(): Next\nEnd Sub\n"
    assert reports_of(helper, vm) == [("Debug.Print/Debug.Assert has no effect (no-op)", 2, "<vba:t>")]


def test_module_level_lines_are_reported_once_per_parse():
    source = "Global z = 1\nConst K = 2\nSub t()\nEnd Sub\n"
    const = ("Module-level 'Const' is not evaluated (module-level constants aren't supported outside a "
             "Sub/Function) and was skipped")
    want = [("Module-level statement starting with 'global' is not recognized and was skipped", 1, "<vba:t>"),
            (const, 2, "<vba:t>")]
    vm = Vm()
    assert reports_of(source, vm) == want
    assert reports_of(source, vm) == want


def test_the_file_name_is_the_module_name_when_given():
    source = 'Attribute VB_Name = "Report"\nSub Main()\nBeep\nEnd Sub\n'
    assert reports_of(source, macro="main") == [(BARE.format("beep"), 3, "<vba:Report>")]


def test_default_filters_show_each_statement_once():
    vm = Vm()
    same_line_other_module = 'Attribute VB_Name = "Report"\nSub t(): Range("A1").Select: End Sub\n'
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("default")
        for _ in range(3):
            vm.run(sub('Range("A1").Select\nBeep'), "t")
        quorvel.run_macro(sub('Range("A1").Select'), "t")
        vm.run(same_line_other_module, "t")
    assert [(str(w.message), w.lineno, w.filename) for w in caught] == [
        ("Range property/method 'select' is not implemented", 2, "<vba:t>"),
        (BARE.format("beep"), 3, "<vba:t>"),
        ("Range property/method 'select' is not implemented", 2, "<vba:Report>"),
    ]


def test_the_error_filter_makes_a_report_a_failure():
    vm = Vm()
    with warnings.catch_warnings():
        warnings.simplefilter("error", SkippedStatementWarning)
        # No handler of the macro catches it; what ran before it stays.
        for handler in ("On Error Resume Next", "On Error GoTo h"):
            with pytest.raises(SkippedStatementWarning) as e:
                vm.run(sub(f'{handler}\nRange("A1").Value = 1\nRange("A1").Select\nRange("A2").Value = 2\n'
                           'h:\nRange("A3").Value = 3'), "t")
            assert vm.cells() == {(1, 1): 1}
            # The error keeps the statement's text and place.
            assert str(e.value) == "Range property/method 'select' is not implemented"
            assert e.value.__notes__ == ["at line 4 of <vba:t>"]
        # A module-level line stops the run before it starts.
        with pytest.raises(SkippedStatementWarning, match="global"):
            vm.run("Global z\nSub t()\nRange(\"B1\").Value = 1\nEnd Sub\n", "t")
        with pytest.raises(SkippedStatementWarning, match="beep"):
            quorvel.run_macro(sub('Range("A1").Value = 1\nBeep'), "t")
        # A statement skipped inside a Function called from an expression.
        with pytest.raises(SkippedStatementWarning, match="doevents"):
            vm.run("Function f()\nDoEvents\nf = 1\nEnd Function\nSub t()\nRange(\"C1\").Value = f()\nEnd Sub\n", "t")
        # Statements that run report nothing.
        vm.run(sub('Sheets("sheet1").Select\nActiveSheet.Activate\nSet rg = Cells(2, 2)\nrg.Value = 4\n'
                   'With Range("C3:D4")\n.Range("A1").Value = 5\nEnd With\nx = Range("A1") + 1'), "t")
    assert vm.cells() == {(1, 1): 1, (2, 2): 4, (3, 3): 5}
    assert vm.variables()["x"] == 2
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SkippedStatementWarning)
        vm.run(sub('Range("A1").Select\nRange("A9").Value = 9'), "t")
    assert vm.get_cell(9, 1) == 9


def test_a_failing_warning_hook_ends_the_run_with_its_own_exception():
    def hook(*args, **kwargs):
        raise ValueError("hook failed")

    vm = Vm()
    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = hook
        with pytest.raises(ValueError, match="hook failed"):
            vm.run(sub('On Error Resume Next\nRange("A1").Value = 1\nBeep\nRange("A2").Value = 2'), "t")
    assert vm.cells() == {(1, 1): 1}
    vm.run(sub('Range("A2").Value = 2'), "t")
    assert vm.cells() == {(1, 1): 1, (2, 1): 2}


def test_a_warning_hook_may_run_macros_of_its_own():
    shown = []

    def hook(message, category, filename, lineno, file=None, line=None):
        shown.append((str(message), lineno))
        if len(shown) == 1:
            inner = quorvel.run_macro(sub('Range("B1").Formula = "=1+1"\nBeep\nRange("B2").Value = 5'), "t")
            shown.append(inner)

    vm = Vm()
    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = hook
        vm.run(sub('Range("A1").Formula = "=A2*2"\nRange("A2").Value = 3\nDebug.Print 1\nx = Range("A1")'), "t")
    assert vm.variables()["x"] == 6
    # The hook's own run reported its statement to the hook in turn.
    assert shown == [("Debug.Print/Debug.Assert has no effect (no-op)", 4), (BARE.format("beep"), 3),
                     {(1, 2): 2, (2, 2): 5}]


def test_a_skipped_set_is_named_when_its_variable_is_used():
    with pytest.warns(SkippedStatementWarning):
        fails('x = 1\nSet ws = Worksheets(name)\nws.Range("A1").Value = 1',
              "'ws' is Nothing \u2014 Set was never called (its Set at line 3 was skipped)")
    with pytest.warns(SkippedStatementWarning):
        fails('Set ws = Worksheets(name)\nws.Activate',
              "'ws' is Nothing \u2014 Set was never called (its Set at line 2 was skipped)")
    fails('zz.Range("A1").Value = 1', "'zz' is Nothing \u2014 Set was never called")
    # Declared as an object first, the variable holds Nothing: the failure is
    # Err 91 and names the skipped Set all the same.
    declared = 'Dim ws As Worksheet\nSet ws = Worksheets(name)\n'
    skipped = " (its Set at line 3 was skipped)"
    for use in ('ws.Range("A1").Value = 1', 'x = ws.Range("A1").Value', 'ws.Name = "x"', "With ws\nEnd With"):
        with pytest.warns(SkippedStatementWarning):
            fails(declared + use, "Object variable or With block variable not set" + skipped)
        with pytest.warns(SkippedStatementWarning):
            vm = Vm()
            vm.run(sub(f"On Error Resume Next\n{declared}{use}\nn = Err.Number"), "t")
        assert vm.variables()["n"] == 91
    fails("Dim ws As Worksheet\nws.Activate", "Object variable or With block variable not set")
    with pytest.warns(SkippedStatementWarning):
        fails('Set rg = Selection\nWith rg\n.Value = 1\nEnd With',
              "'rg' is Nothing \u2014 Set was never called (its Set at line 2 was skipped)")


def test_an_explicit_byref_is_reported_once_a_run_at_its_procedure():
    byref = "ByRef is not modelled: '{}' is passed by value"
    source = ("Sub AddOne(ByRef n, ByVal k, m)\nn = n + 1\nEnd Sub\n"
              "Function Twice(Optional ByRef a)\nTwice = a * 2\nEnd Function\n"
              "Sub Unused(ByRef q)\nEnd Sub\n"
              "Sub t()\nv = 1\nFor i = 1 To 3\nAddOne v, 0, 0\nNext\nx = v & Twice(2)\nEnd Sub\n")
    vm = Vm()
    want = [(byref.format("n"), 1, "<vba:t>"), (byref.format("a"), 4, "<vba:t>")]
    assert reports_of(source, vm) == want
    # arguments pass by value: the caller's v stays 1
    assert vm.variables()["x"] == "14"
    assert reports_of(source, vm) == want
    with warnings.catch_warnings():
        warnings.simplefilter("error", SkippedStatementWarning)
        with pytest.raises(SkippedStatementWarning, match="'n' is passed by value"):
            vm.run(source, "t")
