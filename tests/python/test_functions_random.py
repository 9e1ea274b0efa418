"""Random numbers through formula cells: RAND, RANDBETWEEN and RANDARRAY.
The draws themselves are pinned in the C++ tests, which can fix the clock;
here only ranges, kinds and shapes are checked."""
import pytest

from quorvel import Vm

DRAWS = 40


def draws(formula, n=DRAWS):
    vm = Vm()
    out = []
    for _ in range(n):
        vm.set_cell_formula(1, 1, formula)
        out.append(vm.get_cell(1, 1))
    return out


def test_rand_is_a_float_below_one():
    for v in draws("=RAND()"):
        assert type(v) is float and 0.0 <= v < 1.0


@pytest.mark.parametrize("formula, low, high", [
    ("=RANDBETWEEN(1, 6)", 1, 6),
    ("=RANDBETWEEN(3, 3)", 3, 3),
    ("=RANDBETWEEN(1.9, 2.9)", 1, 2),
    ("=RANDBETWEEN(-2.5, -1)", -2, -1),
    ("=RANDBETWEEN(-1, 0)", -1, 0),
    ("=RANDBETWEEN(\"4\", TRUE + 4)", 4, 5),
    # bounds beyond the integer range saturate; the span of 2^64 is no overflow
    ("=RANDBETWEEN(-POWER(10, 300), POWER(10, 300))", -2**63, 2**63 - 1),
    ("=RANDBETWEEN(9300000000000000000, POWER(10, 19))", 2**63 - 1, 2**63 - 1),
    ("=RANDBETWEEN(-POWER(10, 19), -9300000000000000000)", -2**63, -2**63),
])
def test_randbetween_bounds(formula, low, high):
    for v in draws(formula):
        assert type(v) is int and low <= v <= high


@pytest.mark.parametrize("formula, count, low, high, kind", [
    ("=RANDARRAY(2, 3)", 6, 0, 1, float),
    ("=RANDARRAY(3, 1, 1, 6, TRUE)", 3, 1, 6, int),
    ("=RANDARRAY(1, 4, -10, 10, 1)", 4, -10, 10, int),
    ("=RANDARRAY(2, 2, 5, 7.5)", 4, 5, 7.5, float),
    ("=RANDARRAY(-3, 2)", 2, 0, 1, float),
    ("=RANDARRAY(2.9, 2.9)", 4, 0, 1, float),
    ("=RANDARRAY(1000, 1000)", 1_000_000, 0, 1, float),
    ("=RANDARRAY(2, 2, 0, 1, 0, 1/\"x\")", 4, 0, 1, float),
])
def test_randarray_shapes(formula, count, low, high, kind, formula_value):
    values = formula_value(formula)
    assert type(values) is list and len(values) == count
    assert all(type(v) is kind for v in values)
    assert low <= min(values) and max(values) <= high
    if kind is float:
        assert max(values) < high


@pytest.mark.parametrize("formula, expected", [
    ("=RANDARRAY(1, 1, 3, 3)", 3.0),
    ("=RANDARRAY(1, 1, 3, 3, TRUE)", 3),
    ("=RANDARRAY(1, 1, 2, 2, \"x\")", 2),
    # whole-number bounds saturate as RANDBETWEEN's do
    ("=RANDARRAY(1, 1, -POWER(10, 300), -POWER(10, 300), TRUE)", -2**63),
])
def test_randarray_single_values(formula, expected, formula_value):
    v = formula_value(formula)
    assert v == expected and type(v) is type(expected)


# One cell of result is the value itself, never a list of one.
@pytest.mark.parametrize("formula", ["=RANDARRAY()", "=RANDARRAY(0, 0)", "=RANDARRAY(1)",
                                     "=RANDARRAY(1, -5, 0.5)"])
def test_randarray_one_cell_is_a_scalar(formula, formula_value):
    v = formula_value(formula)
    assert type(v) is float and 0.0 <= v < 1.0


# Whole numbers run from min to max, both included, as RANDBETWEEN's do.
@pytest.mark.parametrize("formula, expected", [
    ("=RANDARRAY(50, 1, 1, 6, TRUE)", {1, 2, 3, 4, 5, 6}),
    ("=RANDARRAY(50, 1, 0, 1, TRUE)", {0, 1}),
    ("=RANDARRAY(50, 1, 1.9, 3.9, TRUE)", {1, 2, 3}),
])
def test_randarray_whole_numbers_reach_max(formula, expected):
    seen = set()
    for values in draws(formula, 10):
        seen.update(values)
    assert seen == expected


@pytest.mark.parametrize("formula, message", [
    ("=RAND(1)", "RAND takes no arguments"),
    ("=RANDBETWEEN(1)", "RANDBETWEEN requires 2 arguments"),
    ("=RANDBETWEEN(1, 2, 3)", "RANDBETWEEN requires 2 arguments"),
    ("=RANDBETWEEN(5, 1)", "RANDBETWEEN: bottom > top"),
    ("=RANDBETWEEN(2.5, 1.9)", "RANDBETWEEN: bottom > top"),
    ("=RANDBETWEEN(\"x\", 1/\"y\")", "Cannot convert 'x' to a number"),
    ("=RANDBETWEEN(NA(), 1)", "#N/A"),
    ("=RANDARRAY(2, 2, 5)", "RANDARRAY: max must be >= min"),
    ("=RANDARRAY(1, 1, 2, 1, 1/\"x\")", "Cannot convert 'x' to a number"),
    ("=RANDARRAY(A1:A2)", "Range cannot be used as a scalar value"),
    ("=RANDARRAY(1000, 1001)", "RANDARRAY: result too large (1001000 values); maximum is 1,000,000"),
    ("=RANDARRAY(4294967296, 4294967296)",
     "RANDARRAY: result too large (18446744073709551616 values); maximum is 1,000,000"),
    ("=RANDARRAY(POWER(10, 300), POWER(10, 300))",
     "RANDARRAY: result too large (340282366920938463426481119284349108225 values); maximum is 1,000,000"),
])
def test_random_failures(formula, message, formula_fails):
    formula_fails(formula, message, row=1, col=1)
