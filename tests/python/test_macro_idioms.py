"""Common macro idioms that must give VBA's answer: loop counters, Err, the
coercions of the operators, number texts, Val, Replace and Split, Format,
array bounds, and the cells that writes and addresses reach."""
import signal

import pytest

import quorvel
from quorvel import Vm

from macro_helpers import fails, sub


def run(source):
    """Runs Sub t of `source` (a whole module, or the body of Sub t)."""
    vm = Vm()
    vm.run(source if "End Sub" in source else sub(source), "t")
    return vm


def value(expr, setup=""):
    return run(f"{setup}\nx = {expr}").variables()["x"]


def check_failure(body, message, number):
    """The body fails with `message` unhandled and sets Err.Number under
    On Error Resume Next."""
    fails(body, message)
    got = run(f"On Error Resume Next\n{body}\nn = Err.Number\nd = Err.Description").variables()
    assert (got["n"], got["d"]) == (number, message)


def check_value(expr, want, setup=""):
    got = value(expr, setup)
    assert got == want and type(got) is type(want), expr


# --- The For counter after the loop -------------------------------------------

# (body, variables after it)
FOR_COUNTERS = [
    ("For i = 1 To 3\nNext", {"i": 4}),
    ("For j = 3 To 1 Step -1\nNext", {"j": 0}),
    ("k = 9\nFor k = 1 To 0\nNext", {"k": 1}),
    ("n = 0\nFor i = 10 To 1 Step -3\nn = n + 1\nNext", {"i": -2, "n": 4}),
    ("n = 0\nFor i = 1 To 2 Step 0.5\nn = n + 1\nNext", {"i": 2.5, "n": 3}),
    ("For i = 1 To 10\nIf i = 4 Then Exit For\nNext", {"i": 4}),
    # "not found": the counter ends past the last index
    ('a = Array(5, 6, 7)\nFor i = 0 To 2\nIf a(i) = 9 Then Exit For\nNext\nfound = i <= 2', {"i": 3, "found": False}),
    ('a = Array(5, 6, 7)\nFor i = 0 To 2\nIf a(i) = 6 Then Exit For\nNext\nfound = i <= 2', {"i": 1, "found": True}),
]


@pytest.mark.parametrize("body, want", FOR_COUNTERS)
def test_for_counter_after_the_loop(body, want):
    got = run(body).variables()
    assert {k: got[k] for k in want} == want
    assert all(type(got[k]) is type(v) for k, v in want.items())


DELETE_ZEROS = """a = Array(1, 0, 0, 2, 0, 3)
n = 5
For i = 0 To 5
  If i > n Then Exit For
  If a(i) = 0 Then
    For j = i To n - 1
      a(j) = a(j + 1)
    Next
    n = n - 1
    i = i - 1
  End If
Next
r = ""
For i = 0 To n
  r = r & a(i)
Next"""

# (body, VBA's values): each step reads the counter back, adds the step and
# tests the limit, so a write in the body counts
FOR_COUNTER_WRITES = [
    ("n = 0\nFor k = 1 To 6\nn = n + 1\nIf k = 2 Then k = k + 2\nNext", {"k": 7, "n": 4}),
    ('s = ""\nFor i = 1 To 5\ns = s & i\nIf i = 3 And Len(s) < 5 Then i = i - 1\nNext', {"i": 6, "s": "1233345"}),
    ("n = 0\nFor i = 1 To 10\nn = n + 1\nIf i = 3 Then i = 20\nNext", {"i": 21, "n": 3}),
    ("n = 0\nFor i = 10 To 1 Step -2\nn = n + 1\nIf i = 8 Then i = 3\nNext", {"i": -1, "n": 3}),
    ("n = 0\nFor i = 1 To 3\nn = n + 1\nIf i = 1 Then i = 1.5\nNext", {"i": 3.5, "n": 2}),
    ("n = 0\nFor x = 1 To 2 Step 0.5\nn = n + 1\nIf x = 1 Then x = 1.75\nNext", {"x": 2.25, "n": 1}),
    ("For i = 1 To 5\nIf i = 2 Then\ni = 9\nExit For\nEnd If\nNext", {"i": 9}),
    (DELETE_ZEROS, {"n": 2, "r": "123"}),
]


@pytest.mark.parametrize("body, want", FOR_COUNTER_WRITES)
def test_writes_to_the_for_counter_count(body, want):
    got = run(body).variables()
    assert {k: got[k] for k in want} == want
    assert all(type(got[k]) is type(v) for k, v in want.items())


# (module, variables after Sub t): a called procedure's loop over the same
# name leaves the caller's loop where it was
CALLEE_LOOPS = [
    ("Sub Helper()\nFor i = 1 To 2: u = 0: Next i\nEnd Sub\n"
     "Sub t()\nn = 0\nFor i = 1 To 10: n = n + 1: Call Helper(): Next i\nEnd Sub", {"n": 10, "i": 11}),
    ("Function F(k)\nFor i = 1 To 3: Next i\nF = k\nEnd Function\n"
     "Sub t()\nm = 0\nFor i = 1 To 4: m = m + F(i): Next i\nEnd Sub", {"m": 10, "i": 5}),
    ("Dim c\nSub Rec(d)\nFor j = 1 To 2\nIf d < 3 Then Rec d + 1\nc = c + 1\nNext j\nEnd Sub\n"
     "Sub t()\nc = 0\nRec 0\nEnd Sub", {"c": 30}),
    ("Sub Inner()\nFor i = 5 To 6: Next\nEnd Sub\nSub Mid()\nInner\nEnd Sub\n"
     "Sub t()\nn = 0\nFor i = 1 To 3\nFor k = 1 To 2: n = n + 1: Mid: Next k\nNext i\nEnd Sub", {"n": 6, "i": 4}),
    ("Sub Bad()\nFor i = 1 To 2: x = 1 / 0: Next\nEnd Sub\n"
     "Sub t()\nOn Error Resume Next\nn = 0\nFor i = 1 To 3: n = n + 1: Bad: Next\nEnd Sub", {"n": 3, "i": 4}),
]


@pytest.mark.parametrize("module, want", CALLEE_LOOPS,
                         ids=["sub", "function", "recursion", "two_levels", "failing_callee"])
def test_a_called_procedure_never_restarts_the_callers_loop(module, want):
    def too_long(signum, frame):
        raise TimeoutError("the caller's loop did not end")

    previous = signal.signal(signal.SIGALRM, too_long)
    signal.setitimer(signal.ITIMER_REAL, 5)
    try:
        got = run(module).variables()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert {k: got[k] for k in want} == want


def test_a_counter_that_is_no_number_is_type_mismatch():
    check_failure('For i = 1 To 3\ni = "x"\nNext', "Cannot convert 'x' to number", 13)


# --- Err is cleared where VBA clears it ---------------------------------------

# (module or body, variables after it)
ERR_CLEARED = [
    ('a = Array(1, 0, 2)\nbad = 0\nFor Each v In a\nOn Error Resume Next\nx = 1 / v\n'
     'If Err.Number <> 0 Then bad = bad + 1\nOn Error GoTo 0\nNext', {"bad": 1}),
    ("On Error Resume Next\nx = 1 / 0\nOn Error Resume Next\nn = Err.Number\nd = Err.Description",
     {"n": 0, "d": ""}),
    ("On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nn = Err.Number", {"n": 0}),
    ("On Error Resume Next\nx = 1 / 0\nOn Error GoTo h\nn = Err.Number\nh:", {"n": 0}),
    ("On Error GoTo h\nx = 1 / 0\nh:\nm = Err.Number\nResume Next\nn = Err.Number", {"m": 11, "n": 0}),
    ("Sub f()\nOn Error Resume Next\nx = 1 / 0\nExit Sub\nEnd Sub\nSub t()\nCall f()\nn = Err.Number\nEnd Sub\n",
     {"n": 0}),
    ("Function g()\nOn Error Resume Next\nx = 1 / 0\ng = Err.Number\nExit Function\nEnd Function\n"
     "Sub t()\nm = g()\nn = Err.Number\nEnd Sub\n", {"m": 11, "n": 0}),
    # without a clearing statement the error stays
    ("On Error Resume Next\nx = 1 / 0\ny = 1\nn = Err.Number", {"n": 11}),
]


@pytest.mark.parametrize("source, want", ERR_CLEARED)
def test_err_cleared_where_vba_clears_it(source, want):
    got = run(source).variables()
    assert {k: got[k] for k in want} == want


# --- Err.Number of conversion and argument failures ---------------------------

CONVERSION_FAILURES = [
    ('x = CInt("x")', "Cannot convert 'x' to number", 13),
    ('x = CDbl("")', "Cannot convert '' to number", 13),
    ('x = "a" Mod 2', "Cannot convert 'a' to number", 13),
    ('x = -"abc"', "Type mismatch", 13),
    ('x = CBool("yes")', "Cannot convert 'yes' to number", 13),
    ("x = CLng(Array(1))", "Cannot convert array to number", 13),
    ('x = Asc("")', "Asc: empty string", 5),
]


@pytest.mark.parametrize("body, message, number", CONVERSION_FAILURES)
def test_conversion_failures_are_type_mismatch(body, message, number):
    check_failure(body, message, number)


# --- Unary minus --------------------------------------------------------------

UNARY_MINUS = [
    ("-Empty", 0), ("-True", 1), ("-False", 0), ('-"5"', -5), ('-"2.5"', -2.5), ("-(-3)", 3),
    ("-9223372036854775807", -9223372036854775807),
]


@pytest.mark.parametrize("expr, want", UNARY_MINUS)
def test_unary_minus_coerces_like_subtraction(expr, want):
    check_value(expr, want)


def test_unary_minus_of_a_word_is_type_mismatch():
    check_failure('x = -"abc"', "Type mismatch", 13)


# --- + of two texts -----------------------------------------------------------

PLUS = [('"1" + "2"', "12"), ('"a" + "b"', "ab"), ('"" + ""', ""), ('"1" + 2', 3), ('1 + "2"', 3), ('"1.5" + 1', 2.5)]


@pytest.mark.parametrize("expr, want", PLUS)
def test_plus_of_two_texts_joins(expr, want):
    check_value(expr, want)


def test_plus_of_a_word_and_a_number_is_type_mismatch():
    check_failure('x = "a" + 1', "Type mismatch", 13)


def test_plus_of_two_texts_is_capped_like_concatenation():
    fails('s = String(40000000, "a")\nx = s + s', "+: a text of 80000000 bytes exceeds the limit of 67108864 bytes")


# --- Equality agrees with ordering --------------------------------------------

EQUALITY = [
    ('5 = "5"', True), ('5 <> "5"', False), ('"10" = 10', True), ('1.5 = "1.5"', True), ("-1 = True", True),
    ("0 = False", True), ("1 = True", False), ('5 = "abc"', False), ('5 <> "abc"', True), ('"A" = "a"', True),
    ('5 >= "5" And 5 <= "5"', True),
]


@pytest.mark.parametrize("expr, want", EQUALITY)
def test_equality_agrees_with_ordering(expr, want):
    check_value(expr, want)


# (subject, the Case list, x after the Select)
SELECT = [
    ('"10"', "10", "hit"),
    ("10", '"10"', "hit"),
    ("True", "-1", "hit"),
    ('"10"', 'Is = 10', "hit"),
    ('"10"', "1 To 20", "hit"),
    ('"abc"', "10", "miss"),
]


@pytest.mark.parametrize("subject, case, want", SELECT)
def test_select_case_follows_equality(subject, case, want):
    body = f'Select Case {subject}\nCase {case}\nx = "hit"\nCase Else\nx = "miss"\nEnd Select'
    assert run(body).variables()["x"] == want


# --- No internal texts in comparisons -----------------------------------------

COMPARISONS = [
    ('Empty < "a"', True), ('Empty = ""', True), ('"" = Empty', True), ('"a" > Empty', True), ("Empty < 1", True),
    ("Empty > -1", True), ("Empty = 0", True), ('5 < "abc"', True), ('"abc" > 5', True), ('5 > "abc"', False),
    ('True < "abc"', True), ('"9" < 10', True),
]


@pytest.mark.parametrize("expr, want", COMPARISONS)
def test_comparisons_use_no_internal_texts(expr, want):
    check_value(expr, want)


def test_comparing_an_array_is_type_mismatch():
    check_failure("a = Array(1)\nx = a < 1", "Type mismatch", 13)


# --- NaN and infinity are errors ----------------------------------------------

NON_FINITE = [
    ("x = Sqr(-1)", "Invalid procedure call or argument", 5),
    ("x = (-8) ^ (1 / 3)", "Invalid procedure call or argument", 5),
    ("x = 0 ^ -1", "Overflow", 6),
    ("x = 10 ^ 308 * 10", "Overflow", 6),
    ("y = 10 ^ 308\nx = y + y", "Overflow", 6),
    ('x = CDbl("1e999")', "Overflow", 6),
    ('x = CDbl("inf")', "Cannot convert 'inf' to number", 13),
    ('x = "nan" + 1', "Type mismatch", 13),
    ('x = CInt("-Infinity")', "Cannot convert '-Infinity' to number", 13),
]


@pytest.mark.parametrize("body, message, number", NON_FINITE)
def test_nan_and_infinity_are_errors(body, message, number):
    check_failure(body, message, number)


@pytest.mark.parametrize("expr, want", [
    ('IsNumeric("nan")', False), ('IsNumeric("inf")', False), ('IsNumeric("-Infinity")', False),
    ('IsNumeric("1e3")', True), ('Val("inf")', 0), ("Sqr(0)", 0.0), ("0 ^ 0", 1),
])
def test_words_are_no_numbers(expr, want):
    check_value(expr, want)


def test_no_nan_reaches_a_cell():
    vm = run('On Error Resume Next\nRange("A1").Value = Sqr(-1)\nRange("A2").Value = 0 ^ -1')
    assert vm.cells() == {}


def test_an_infinity_stored_by_the_host_passes_through():
    vm = Vm()
    vm.set_cell(1, 1, float("inf"))
    vm.run(sub('a = Array(1, Range("A1").Value)\nx = WorksheetFunction.Max(a)\ny = Sqr(Range("A1").Value)\n'
               'z = Range("A1").Value * 2'), "t")
    got = vm.variables()
    assert (got["x"], got["y"], got["z"]) == (float("inf"),) * 3


@pytest.mark.parametrize("formula, message", [
    ('=VALUE("nan")', "VALUE: cannot convert 'nan' to number"),
    ('="infinity"*1', "Cannot convert 'infinity' to a number"),
])
def test_formula_words_are_no_numbers(formula, message, formula_fails):
    formula_fails(formula, message, row=1, col=1)


# --- Val ----------------------------------------------------------------------

VAL = [
    ('Val(" 1 2 ")', 12), ('Val("1e3")', 1000), ('Val("1.5E-1")', 0.15), ('Val("2e")', 2), ('Val("2e+")', 2),
    ('Val("-1 000")', -1000), ('Val(vbTab & "7" & vbTab & "5")', 75), ('Val("12abc")', 12), ('Val("1 e 3")', 1000),
    ('Val(" . 5")', 0.5), ('Val("abc")', 0),
]


@pytest.mark.parametrize("expr, want", VAL)
def test_val_reads_like_vba(expr, want):
    check_value(expr, want)


# --- Replace and Split honour their optional arguments -----------------------

REPLACE_SPLIT = [
    ('Replace("aXbxc", "x", "-", 1, -1, 1)', "a-b-c"),
    ('Replace("aXbxc", "x", "-", 1, -1, 0)', "aXb-c"),
    ('Replace("abcabc", "b", "", 3)', "cac"),
    ('Replace("aaaa", "a", "b", 1, 2)', "bbaa"),
    ('Replace("aaaa", "a", "b", 2, 0)', "aaa"),
    ('Replace("abc", "a", "x", 5)', ""),
    ('Replace("ÄäÄ", "ä", "o", 1, -1, 1)', "ooo"),
    ('Split("a,b,c", ",", 2)', ["a", "b,c"]),
    ('Split("a,b,c", ",", 1)', ["a,b,c"]),
    ('Split("a,b,c", ",", 0)', []),
    ('Split("aXbxc", "x", -1, 1)', ["a", "b", "c"]),
    ('Split("aXbxc", "x")', ["aXb", "c"]),
    ('Split("")', []),
    ('UBound(Split(""))', -1),
    ('UBound(Split("", ","))', -1),
]


@pytest.mark.parametrize("expr, want", REPLACE_SPLIT)
def test_replace_and_split_options(expr, want):
    assert value(expr) == want


@pytest.mark.parametrize("body", [
    'x = Replace("abc", "a", "x", 0)',
    'x = Replace("abc", "a", "x", 1, -2)',
    'x = Split("a", ",", -2)',
    'x = Split("a", ",", -1, 7)',
])
def test_replace_and_split_refuse_bad_options(body):
    check_failure(body, "Invalid procedure call or argument", 5)


# --- Format numbers -----------------------------------------------------------

FORMAT = [
    (1.005, "0.00", "1.01"), (0.125, "0.00", "0.13"), (1234.9, "#,##0", "1,235"), (2.5, "0", "3"),
    (0.25, "0.0", "0.3"), (-2.5, "0", "-3"), (-0.001, "0.00", "0.00"), (0.256, "0%", "26%"),
    (-0.5, "0%", "-50%"), (0.0125, "0.0%", "1.3%"), (5, "000", "005"), (7.5, "00.00", "07.50"),
    (1234, "$#,##0.00", "$1,234.00"), (-1234, "$#,##0.00", "-$1,234.00"), (5, '"Total: "0', "Total: 5"),
    (7, "0\\h", "7h"), (7, "(0)", "(7)"), (7, "+0", "+7"), (7, "0 -", "7 -"), (0.5, "#.00", ".50"),
    (1.5, "0.0#", "1.5"), (1.25, "0.0#", "1.25"), (1234567.891, "#,##0.00", "1,234,567.89"),
    (9.995, "0.00", "10.00"), (0, "#", ""), (0, "0.00", "0.00"),
    # a named format
    (1234, "Currency", "$1,234.00"),
]


@pytest.mark.parametrize("number, pattern, want", FORMAT)
def test_format_numbers(number, pattern, want):
    pattern_text = pattern.replace('"', '""')
    assert value(f'Format(n, "{pattern_text}")', f"n = {number!r}") == want


# --- A second dimension is never dropped --------------------------------------

MULTI_DIM = [
    "Dim m(1 To 2, 1 To 3)",
    "ReDim m(2, 2)",
    "Dim a(3)\na(1, 2) = 5",
    "Dim a(3)\nx = a(1, 2)",
    'Range("A1:B2").Value = 1\nv = Range("A1:B2").Value\nx = v(2, 1)',
]


@pytest.mark.parametrize("body", MULTI_DIM)
def test_second_dimension_fails(body):
    check_failure(body, "Multi-dimensional arrays are not supported", 1004)


def test_one_dimension_still_works():
    got = run("Dim a(1 To 3)\na(2) = 5\nx = a(2)\nReDim b(2)\nb(2) = 7\ny = b(2)").variables()
    assert (got["x"], got["y"]) == (5, 7)


# --- Lower bounds travel with arrays ------------------------------------------

# (module, variables after Sub t)
LOWER_BOUNDS = [
    ('Function f(a)\nf = a(1) & "," & LBound(a) & "," & UBound(a)\nEnd Function\n'
     'Sub t()\nDim a(1 To 3)\na(1) = "first"\nx = f(a)\nEnd Sub\n', {"x": "first,1,3"}),
    ("Sub s(a)\ny = a(3)\nEnd Sub\nSub t()\nDim a(1 To 3)\na(3) = 9\nCall s(a)\nEnd Sub\n", {"y": 9}),
    ("Option Base 1\nSub t()\nx = Array(10, 20)\nlo = LBound(x)\nhi = UBound(x)\nfirst = x(1)\nEnd Sub\n",
     {"lo": 1, "hi": 2, "first": 10}),
    ("Option Base 1\nSub t()\nlo = LBound(Array(1, 2))\nEnd Sub\n", {"lo": 1}),
    ("Sub t()\nDim x(1 To 2)\nx = Array(10, 20)\nlo = LBound(x)\nfirst = x(0)\nEnd Sub\n", {"lo": 0, "first": 10}),
    ("Sub t()\nDim a(2 To 3)\na(2) = 5\nb = a\nlo = LBound(b)\nfirst = b(2)\nEnd Sub\n", {"lo": 2, "first": 5}),
    # the parameter's bound lasts for the call only
    ("Function f(a)\nf = LBound(a)\nEnd Function\nSub t()\nDim a(1 To 3)\nm = f(a)\nn = f(Array(1))\n"
     "o = LBound(a)\nEnd Sub\n", {"m": 1, "n": 0, "o": 1}),
]


@pytest.mark.parametrize("source, want", LOWER_BOUNDS)
def test_lower_bounds_travel_with_arrays(source, want):
    got = run(source).variables()
    assert {k: got[k] for k in want} == want


# --- Static and module-level arrays keep their contents ------------------------

# (module, VBA's values after Sub t)
KEPT_DECLARATIONS = [
    ("Function F()\nStatic h(2)\nh(0) = h(0) + 1\nF = h(0)\nEnd Function\n"
     "Sub t()\na = F()\nb = F()\nc = F()\nEnd Sub\n", {"a": 1, "b": 2, "c": 3}),
    ("Function F()\nStatic h(1 To 2) As Long\nh(2) = h(2) + 5\nF = h(2)\nEnd Function\n"
     "Sub t()\na = F()\nb = F()\nlo = LBound(h)\nEnd Sub\n", {"a": 5, "b": 10, "lo": 1}),
    ("Type Pt\nX As Long\nEnd Type\nFunction F()\nStatic p As Pt\np.X = p.X + 1\nF = p.X\nEnd Function\n"
     "Sub t()\na = F()\nb = F()\nEnd Sub\n", {"a": 1, "b": 2}),
    ("Dim arr(1 To 3)\nSub add()\narr(3) = arr(3) + 1\nEnd Sub\n"
     "Sub t()\nCall add()\nCall add()\nx = arr(3)\nlo = LBound(arr)\nEnd Sub\n", {"x": 2, "lo": 1}),
    ("Private cnt As Long\nSub t()\ncnt = cnt + 1\nx = cnt\nEnd Sub\n", {"x": 1}),
    ("Public x\nPrivate arr(3)\nSub t()\narr(3) = 7\nx = IsEmpty(arr(0)) & arr(3)\nEnd Sub\n", {"x": "True7"}),
    ("Public total As Long\nSub add(v)\ntotal = total + v\nEnd Sub\n"
     "Sub t()\nCall add(2)\nCall add(3)\nx = total\nEnd Sub\n", {"x": 5}),
    # a procedure's own Dim still makes its array anew at each call
    ("Function F()\nDim h(2)\nh(0) = h(0) + 1\nF = h(0)\nEnd Function\n"
     "Sub t()\na = F()\nb = F()\nEnd Sub\n", {"a": 1, "b": 1}),
]


@pytest.mark.parametrize("source, want", KEPT_DECLARATIONS)
def test_static_and_module_level_arrays_keep_their_contents(source, want):
    got = run(source).variables()
    assert {k: got[k] for k in want} == want


def test_module_level_arrays_keep_their_contents_between_runs():
    source = ("Dim arr(1 To 3)\nDim dyn()\nDim n\nSub t()\nn = n + 1\narr(n) = n * 10\n"
              "ReDim Preserve dyn(1 To n)\ndyn(n) = n\nlo = LBound(arr) & LBound(dyn)\nEnd Sub\n")
    vm = Vm()
    vm.run(source, "t")
    vm.run(source, "t")
    got = vm.variables()
    assert (got["arr"], got["dyn"], got["lo"]) == ([10, 20, None], [1, 2], "11")


# --- Arrays of records count from their lower bound ------------------------------

PT = "Type Pt\nX As Long\nEnd Type\n"

# (module, VBA's values after Sub t)
RECORD_ARRAYS = [
    (PT + "Sub t()\nDim pts(1 To 3) As Pt\nn = 0\nFor k = LBound(pts) To UBound(pts)\npts(k).X = k\nn = n + 1\n"
     "Next\nfirst = pts(1).X\nlast = pts(3).X\nEnd Sub\n", {"n": 3, "first": 1, "last": 3}),
    (PT + "Sub t()\nDim pts(1 To 3) As Pt\nlo = LBound(pts)\nhi = UBound(pts)\nEnd Sub\n", {"lo": 1, "hi": 3}),
    (PT + "Sub t()\nDim pts(-1 To 1) As Pt\npts(-1).X = 4\nx = pts(-1).X + pts(1).X\nEnd Sub\n", {"x": 4}),
    # without a lower bound it counts from 0 and truncates, whatever the Option Base
    ("Option Base 1\n" + PT + "Sub t()\nDim pts(5.9) As Pt\nlo = LBound(pts)\nhi = UBound(pts)\nEnd Sub\n",
     {"lo": 0, "hi": 5}),
    # the element of a plain array with a lower bound is reached the same way
    ("Sub t()\nDim a(1 To 2)\na(1).X = 5\nx = a(1).X\ny = IsEmpty(a(2))\nEnd Sub\n", {"x": 5, "y": True}),
]


@pytest.mark.parametrize("source, want", RECORD_ARRAYS)
def test_arrays_of_records_count_from_their_lower_bound(source, want):
    got = run(source).variables()
    assert {k: got[k] for k in want} == want


# (body of Sub t after the Type, message, Err.Number)
RECORD_ARRAY_FAILURES = [
    ("Dim pts(1 To 3) As Pt\nx = pts(0).X", "Subscript out of range", 9),
    ("Dim pts(1 To 3) As Pt\npts(4).X = 1", "Subscript out of range", 9),
]


@pytest.mark.parametrize("body, message, number", RECORD_ARRAY_FAILURES)
def test_arrays_of_records_refuse_indexes_outside_their_bounds(body, message, number):
    with pytest.raises(RuntimeError) as info:
        run(f"{PT}Sub t()\n{body}\nEnd Sub\n")
    assert str(info.value) == message
    got = run(f"{PT}Sub t()\nOn Error Resume Next\n{body}\nn = Err.Number\nEnd Sub\n").variables()
    assert got["n"] == number


# --- Writing "" clears a cell -------------------------------------------------

# (body, cells after it, x)
CLEARING_WRITES = [
    ('Cells(1, 1).Value = "x"\nCells(1, 1).Value = ""\nx = IsEmpty(Cells(1, 1).Value)', {}, True),
    ('Range("A1:B2").Value = 1\nRange("A1:B1").Value = ""\nx = 0', {(2, 1): 1, (2, 2): 1}, 0),
    ('Range("A1").Value = 1\nRange("A2").Value = 2\nRange("A2").Value = ""\nx = Cells(10, 1).End(xlUp).Row',
     {(1, 1): 1}, 1),
    ('Range("A1").Formula = "=1+1"\nRange("A1").Value = ""\nx = 0', {}, 0),
    ('Set r = Range("A1")\nr.Value = 5\nr.Value = ""\nx = 0', {}, 0),
    ('Range("C3").Value = 5\nRange("A1").Offset(2, 2).Value = ""\nx = 0', {}, 0),
    ('With Range("A1")\n.Value = 5\n.Value = ""\nEnd With\nx = 0', {}, 0),
    ('Cells(1, 1).Value = " "\nx = 0', {(1, 1): " "}, 0),
]


@pytest.mark.parametrize("body, cells, x", CLEARING_WRITES)
def test_writing_empty_text_clears(body, cells, x):
    vm = run(body)
    assert vm.cells() == cells
    assert vm.variables()["x"] == x
    assert quorvel.run_macro(sub(body), "t") == cells


def test_empty_text_from_python_stays():
    vm = Vm()
    vm.set_cell(1, 1, "")
    assert vm.cells() == {(1, 1): ""}


# --- Corners in either order --------------------------------------------------

# (body, cells after it, x)
REVERSED_CORNERS = [
    ('Range("B2:A1").Value = 3\nx = 0', {(1, 1): 3, (1, 2): 3, (2, 1): 3, (2, 2): 3}, 0),
    ('Range("A1").Value = 1\nx = Range("B2:A1").Value', {(1, 1): 1}, [1, None, None, None]),
    ('Range("A2:B1").Value = 3\nx = 0', {(1, 1): 3, (1, 2): 3, (2, 1): 3, (2, 2): 3}, 0),
    ('Range("A1").Value = 1\nRange("B2:A1").ClearContents\nx = 0', {}, 0),
    ("x = UBound(Range(\"B2:A1\"))", {}, 3),
    ('n = 0\nFor Each c In Range("B2:A1")\nn = n + 1\nNext\nx = n', {}, 4),
]


@pytest.mark.parametrize("body, cells, x", REVERSED_CORNERS)
def test_corners_in_either_order(body, cells, x):
    vm = run(body)
    assert vm.cells() == cells
    assert vm.variables()["x"] == x
