"""Whole-number statements inside loops take a shorter path; it must give
what the general evaluation gives, and leave every failure to it."""
import pytest

from quorvel import Vm

from macro_helpers import fails, run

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
