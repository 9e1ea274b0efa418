"""Whole-number statements inside loops take a shorter path; it must give
what the general evaluation gives, and leave every failure to it."""
import random

import pytest

import quorvel
from quorvel import Vm

from macro_helpers import bounded, fails, run, sub

FUNCTION = "Function f(n)\n f = n * 10\nEnd Function\n"

# (loop body run twice with k = 1, 2; variable; value it ends with)
CASES = [
    ("Dim a(5 To 7) As Long\nFor i = 5 To 7\n a(i) = i * 2\nNext\nx = a(7) - a(k + 4)", "x", 2),
    ("Dim a(1 To 2)\na(1) = 1.5\nx = a(1) + k", "x", 3.5),  # a Float element
    ("x = 4503599627370495 + k", "x", 4503599627370497),  # past 2^52
    ("x = 3037000500 * 3037000500 + k", "x", 9.22337203700025e18),  # the product overflows
    ('If 9007199254740993 > 9007199254740992 + k - 2 Then x = 1 Else x = 2', "x", 2),  # compared as doubles
    ("x = k\nDo While x >= 1 - k\n x = x - 1\nLoop", "x", -2),
    ("Dim a(1 To 3) As Long\na(k) = k * k\na(k + 1) = a(k) + 1\nx = a(k + 1) * 2", "x", 10),
]


@pytest.mark.parametrize("body, name, value", CASES)
def test_quick_paths_agree(body, name, value):
    vm = run(f"For k = 1 To 2\n{body}\nNext k")
    got = vm.variables()[name]
    assert got == value and type(got) is type(value)


def test_function_named_like_an_array_is_called():
    vm = Vm()
    vm.run(FUNCTION + "Sub t()\nFor k = 1 To 2\n x = f(k)\n If f(k) > 10 Then y = f(k) - 1\nNext\nEnd Sub\n", "t")
    assert vm.variables()["x"] == 20 and vm.variables()["y"] == 19


@pytest.mark.parametrize(
    "body",
    [
        "Dim a(1 To 3) As Long\nFor i = 1 To 4\n a(i) = i\nNext",
        "Dim a(1 To 3) As Long\nFor i = 1 To 2\n a(i - 1) = 5\nNext",
        "Dim a(1 To 3) As Long\nFor i = 1 To 2\n x = a(i + 2)\nNext",
        "Dim a(1 To 3) As Long\nj = 1\nDo While a(j - 1) = 0\n j = j + 1\nLoop",
    ],
)
def test_bad_index_fails_in_loops(body):
    fails(body, "Subscript out of range")


# (For loop with whole bounds, its passes and the counter after it, or the
# failure of a loop that would run for ever): past the exact range the
# counter is a double, on both paths
WIDE_COUNTS = [
    ("For i = 1 To 9007199254740994# Step 2251799813685248", (5, 11258999068426240)),
    ("For i = 0 To 10 ^ 17 Step 4503599627370495", (23, 103582791429521392)),
    ("For i = 1 To -9007199254740994# Step -2251799813685248", (5, -11258999068426240)),
    ("For i = 4503599627370494 To 4503599627370500", (7, 4503599627370501)),
    ("For i = 1 To 3\ni = 2 ^ 53", (1, 9007199254740992)),  # the loop test ends it
    ("For i = 2 ^ 53 To 2 ^ 54", "For loop: counter cannot advance past 9007199254740992"),
]


@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
@pytest.mark.parametrize("head, want", WIDE_COUNTS)
def test_whole_number_loops_count_to_their_end(quick, head, want):
    body = f"n = 0\n{head}\nn = n + 1\nNext"
    was = quorvel._set_quick_path("vba", quick)
    try:
        if isinstance(want, str):
            fails(body, want)
        else:
            got = run(body).variables()
            assert (got["n"], got["i"]) == want and type(got["i"]) is int
    finally:
        quorvel._set_quick_path("vba", was)


# (loop, VBA's n and counter after it, or the failure with Err.Number): a
# body that moves the counter moves the loop, however small the step is
# beside it; only a loop whose next pass would start on the counter its last
# pass started on cannot advance
BODY_MOVES = [
    ("For i = 9007199254740992# To 9007199254741100#\nn = n + 1\ni = i + 4\nNext", (28, 9007199254741104)),
    ("For k = 12 To -3 Step -1.5\nn = n + 1\nk = k * 2\nIf n >= 100 Then Exit For\nNext\ni = k > 2 ^ 100",
     (100, True)),
    # from whole numbers into doubles as the body moves the counter
    ("For i = 4503599627370490 To 4503599627370500\nn = n + 1\ni = i + 4\nNext", (3, 4503599627370505)),
    # moved within reach of the end of the exact range, then counted into it
    ("For i = 1 To 2 ^ 54\nn = n + 1\nIf n = 1 Then i = 2 ^ 53 - 2\nNext",
     ("For loop: counter cannot advance past 9007199254740992", 1004, 3)),
    # a body that repeats a pass is no loop that cannot advance
    ("For i = 1 To 10\nn = n + 1\nIf n < 5 Then i = i - 1\nNext", (14, 11)),
    ("For i = 0.5 To 2 Step 0.5\nn = n + 1\nIf n = 2 Then i = i - 0.5\nNext", (5, 2.5)),
    ("For i = 2 ^ 53 To 2 ^ 54\nn = n + 1\nNext", ("For loop: counter cannot advance past 9007199254740992", 1004, 1)),
    ("For i = -(2 ^ 53) To -(2 ^ 54) Step -1\nn = n + 1\nNext",
     ("For loop: counter cannot advance past -9007199254740992", 1004, 1)),
]


@pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])
@pytest.mark.parametrize("loop, want", BODY_MOVES)
def test_a_body_that_moves_the_counter_moves_the_loop(quick, loop, want):
    was = quorvel._set_quick_path("vba", quick)
    try:
        with bounded(5, "the loop"):
            if isinstance(want[0], str):
                message, number, passes = want
                fails(f"n = 0\n{loop}", message)
                got = run(f"On Error Resume Next\nn = 0\n{loop}\ne = Err.Number").variables()
                assert (got["e"], got["n"]) == (number, passes)
            else:
                got = run(f"n = 0\n{loop}").variables()
                assert (got["n"], got["i"]) == want and type(got["i"]) is type(want[1])
    finally:
        quorvel._set_quick_path("vba", was)


def random_body(seed):
    """A loop of whole-number, array, branch and append statements drawn from
    `seed`: operands near the exact range's edges, indexes that miss."""
    rng = random.Random(seed)
    names = ["x", "y", "z", "k"]

    def leaf():
        c = rng.random()
        if c < 0.45:
            return rng.choice(names)
        if c < 0.6:
            return f"a({rng.choice(['k', 'k + 1', 'x Mod 5', '1'])})"
        return str(rng.choice([0, 1, 2, 7, -3, 2**52 - 1, 2**52, -(2**52), 2**31, 3037000500]))

    def expr(depth):
        if depth == 0 or rng.random() < 0.3:
            return leaf()
        op = rng.choice(["+", "-", "*", "+", "-", "*", "Mod", chr(92)])
        if op in ("+", "-", "*"):
            return f"({expr(depth - 1)} {op} {expr(depth - 1)})"
        return f"({expr(depth - 1)} {op} {rng.choice(['7', '-3', '2147483648', expr(depth - 1)])})"

    lines = []
    for _ in range(6):
        c = rng.random()
        target = rng.choice(names[:3])
        if c < 0.4:
            lines.append(f"{target} = {expr(2)}")
        elif c < 0.6:
            lines.append(f"a({rng.choice(['k', 'k + 2', '(y Mod 5) + 1'])}) = {expr(2)}")
        elif c < 0.8:
            op = rng.choice(["=", "<>", "<", "<=", ">", ">="])
            lines.append(f"If {expr(1)} {op} {expr(1)} Then {target} = {expr(1)} Else {target} = {expr(1)}")
        elif c < 0.85:
            lines.append(rng.choice(["k = k + 1", "If x > y Then k = k + 2"]))
        else:
            lines.append(rng.choice(["t = t & x", "t = t & Mid(t, 1, 2)", "t = t & t", "t = t & (k * 2)",
                                     "t = t & Chr(65 + x Mod 26)", "t = t & y & Right(t, 2) & t"]))
    guard = "On Error Resume Next\n" if seed % 2 else ""
    return guard + "Dim a(1 To 5) As Long\nx = 1\ny = 2\nz = 3\nt = \"s\"\nFor k = 1 To 3\n" + "\n".join(lines) + "\nNext"


# (module, the text t ends with): t = t & x appends in place once x is
# evaluated; x may read t, and a Function that changes t leaves the append to
# the general evaluation, which took t before the call
APPENDS = [
    ('Sub t()\nt = "ab"\nFor i = 1 To 3\n t = t & Chr(64 + i)\nNext\nEnd Sub', "abABC"),
    ('Sub t()\nt = "ab"\nFor i = 1 To 2\n t = t & t\nNext\nEnd Sub', "abababab"),
    ('Sub t()\nt = "ab"\nFor i = 1 To 2\n t = t & Mid(t, i, 1) & i\nNext\nEnd Sub', "aba1b2"),
    ('Sub t()\nt = "ab"\nt = t & Null\nt = t & (1 = 1)\nt = t & 2.5\nEnd Sub', "abTrue2.5"),
    ('Sub t()\nDim a(1 To 2)\na(1) = "x"\nt = "ab"\nt = t & a(1) & a(2)\nEnd Sub', "abx"),
    ('Function f()\n t = "z"\n f = "!"\nEnd Function\nSub t()\nt = "ab"\nt = t & f()\nEnd Sub', "ab!"),
    ('Function g(s)\n g = Len(s)\nEnd Function\nSub t()\nt = "ab"\nt = t & g(t) & g(t)\nEnd Sub', "ab22"),
    ('Sub t()\nOn Error Resume Next\nt = "ab"\nt = t & (1 / 0)\nt = t & Chr(1114112)\nEnd Sub', "ab"),
    # Chr's character goes straight on; any other code takes Chr itself
    ('Sub t()\nt = ""\nt = t & Chr(65.9)\nt = t & Chr("66")\nt = t & Chr(0)\nt = t & Chr(-3)\nt = t & Chr(233)\n'
     't = t & Chr(128512)\nt = t & Chr(True + 68)\nEnd Sub', "AB\0\0é😀C"),
    ('Sub t()\nOn Error Resume Next\nt = "ab"\nt = t & Chr(55296)\nt = t & Chr()\nt = t & Chr(65, 1 / 0)\nEnd Sub', "ab"),
    # a chain t & a & b: every operand reads the text as it was, and a
    # failure anywhere leaves it so
    ('Sub t()\nt = "ab"\nFor i = 1 To 2\n t = t & "-" & t\nNext\nEnd Sub', "ab-ab-ab-ab"),
    ('Sub t()\nt = "ab"\nFor i = 1 To 2\n t = t & "x" & Len(t) & Chr(64 + i)\nNext\nEnd Sub', "abx2Ax5B"),
    ('Sub t()\nDim a(1 To 2)\na(1) = 7\nt = "a"\nt = t & 1 & Null & (1 = 1) & 2.5 & a(1) & a(2)\nEnd Sub', "a1True2.57"),
    ('Sub t()\nt = "a"\nt = t & 1 & 2 & 3 & 4 & 5 & 6 & 7 & 8\nt = t & 1 & 2 & 3 & 4 & 5 & 6 & 7 & 8 & 9\nEnd Sub',
     "a12345678123456789"),
    ('Sub t()\nOn Error Resume Next\nt = "ab"\nt = t & "x" & (1 / 0)\nt = t & Chr(-1) & Chr(55296) & "y"\nEnd Sub', "ab"),
    ('Function f()\n t = "z"\n f = "!"\nEnd Function\nSub t()\nt = "ab"\nt = t & "-" & f() & t\nEnd Sub', "ab-!ab"),
    # at the text cap: the join that passes it fails, before any later operand runs
    ('Sub t()\nOn Error Resume Next\nt = String(67108862, "a")\nt = t & Chr(65)\nt = t & Chr(233)\n'
     't = Len(t) & " " & Err.Description\nEnd Sub', "67108863 &: a text of 67108865 bytes exceeds the limit of 67108864 bytes"),
    ('Sub t()\nOn Error Resume Next\nt = String(67108863, "a")\nt = t & "bc" & (1 / 0)\n'
     't = Len(t) & " " & Err.Description\nEnd Sub', "67108863 &: a text of 67108865 bytes exceeds the limit of 67108864 bytes"),
]


@pytest.mark.parametrize("source, want", APPENDS)
def test_append_takes_its_operand_first(source, want):
    vm = Vm()
    vm.run(source, "t")
    assert vm.variables()["t"] == want


def outcome(source):
    """The failure, if any, and every variable with its type."""
    vm = Vm()
    try:
        vm.run(source, "t")
        failure = None
    except RuntimeError as e:
        failure = str(e)
    return failure, sorted((k, type(v).__name__, repr(v)) for k, v in vm.variables().items())


SOURCES = (
    [sub(f"For k = 1 To 2\n{body}\nNext k") for body, _, _ in CASES]
    + [sub(random_body(seed)) for seed in range(60)]
    + [source for source, _ in APPENDS]
)


@pytest.mark.parametrize("source", SOURCES)
def test_quick_and_plain_agree(source):
    quick = outcome(source)
    was = quorvel._set_quick_path("vba", False)
    try:
        plain = outcome(source)
        assert quorvel._set_quick_path("vba", was) is False
    finally:
        quorvel._set_quick_path("vba", was)
    assert quick == plain
