"""ROUND, ROUNDUP, ROUNDDOWN, TRUNC, TEXT and VBA's Format decide on the
decimal a spreadsheet shows, 15 significant digits, so the halves that
arithmetic makes (3 * 1.005 is 3.0149999999999997) round as written; VBA's
Round, MROUND, CEILING and FLOOR keep deciding on the binary value."""
import decimal
import random

import pytest

from quorvel import Vm


def macro_value(expr):
    vm = Vm()
    vm.run(f"Sub t()\nx = {expr}\nEnd Sub", "t")
    return vm.variables()["x"]


# Each value is the one a spreadsheet gives.
@pytest.mark.parametrize("formula, expected", [
    ("=ROUND(3*1.005,2)", 3.02),
    ("=ROUND(-3*1.005,2)", -3.02),
    ("=ROUND(2.675*3,2)", 8.03),
    ("=ROUND(1.015*10,1)", 10.2),
    ("=ROUND(19.99*0.15,3)", 2.999),
    ("=ROUND(1.005,2)", 1.01),
    ("=ROUNDUP(1.1*1.1,2)", 1.21),
    ("=ROUNDUP(0.1*3,1)", 0.3),
    ("=ROUNDUP(1.1,2)", 1.1),
    ("=ROUNDDOWN(0.7+0.1,1)", 0.8),
    ("=ROUNDDOWN(1.4*3,1)", 4.2),
    ("=ROUNDDOWN(-1.4*3,1)", -4.2),
    ("=TRUNC(4.1*100)", 410),
    ("=TRUNC(1.4*3,1)", 4.2),
    ("=TEXT(3*1.005,\"0.00\")", "3.02"),
    ("=TEXT(1.005*7,\"0.00\")", "7.04"),
    ("=TEXT(5*0.0115,\"0.0%\")", "5.8%"),
    ("=TEXT(0.7+0.1,\"0.0000000000000000\")", "0.8000000000000000"),
])
def test_arithmetic_halves_round_as_shown(formula_value, formula, expected):
    got = formula_value(formula)
    assert got == expected and type(got) is type(expected), formula


@pytest.mark.parametrize("expr, expected", [
    ('Format(3 * 1.005, "0.00")', "3.02"),
    ('Format(2.675 * 3, "#,##0.00")', "8.03"),
    ('Format(5 * 0.0115, "0.0%")', "5.8%"),
    ('Format(0.7 + 0.1, "0.0000000000000000")', "0.8000000000000000"),
    ('Format(1.005 * 7, "0.00E+00")', "7.04E+00"),
    # Round is the banker's rounding of the binary value
    ("Round(3 * 1.005, 2)", 3.01),
    ("Round(2.675 * 3, 2)", 8.02),
])
def test_format_rounds_as_shown_and_round_stays(expr, expected):
    assert macro_value(expr) == expected, expr


# MROUND, CEILING and FLOOR divide by the multiple in binary, as before.
@pytest.mark.parametrize("formula, expected", [
    ("=MROUND(3*1.005,0.01)", 3.0100000000000002),
    ("=CEILING(1.1*1.1,0.01)", 1.22),
    ("=FLOOR(0.7+0.1,0.1)", 0.7000000000000001),
])
def test_multiples_stay_binary(formula_value, formula, expected):
    assert formula_value(formula) == expected, formula


def shown(x):
    """x's decimal at 15 significant digits: its shortest text (repr) cut
    half away from zero."""
    with decimal.localcontext() as ctx:
        ctx.prec = 15
        ctx.rounding = decimal.ROUND_HALF_UP
        return ctx.create_decimal(repr(x))


def rate_texts(rng):
    """Rates of 2, 3 and 4 decimals, random and the usual troublemakers."""
    texts = ["1.005", "0.015", "2.675", "1.115", "0.0115", "0.0145", "8.345", "19.99", "0.3333", "1.07"]
    for places in (2, 3, 4):
        for _ in range(12):
            i = rng.randint(1, 99 * 10 ** places)
            texts.append(f"{i // 10 ** places}.{i % 10 ** places:0{places}d}")
    return texts


QUANTITIES = 400
FUNCTIONS = [("ROUND", decimal.ROUND_HALF_UP), ("ROUNDUP", decimal.ROUND_UP),
             ("ROUNDDOWN", decimal.ROUND_DOWN), ("TRUNC", decimal.ROUND_DOWN)]


# Quantity x rate products rounded to cents against exact decimal arithmetic:
# the 15-digit text of each product is the exact product, and every function
# gives that decimal rounded, TEXT and Format its digits.
def test_products_round_as_exact_decimals():
    vm = Vm()
    for q in range(1, QUANTITIES + 1):
        vm.set_cell(q, 1, q)
    formulas = {}
    for q in range(1, QUANTITIES + 1):
        # TRUNC of the negated product: the sign goes through the digits too.
        for c, (name, _) in enumerate(FUNCTIONS, start=3):
            formulas[(q, c)] = f"=-{name}(-A{q}*B1,2)" if name == "TRUNC" else f"={name}(A{q}*B1,2)"
        formulas[(q, 7)] = f"=TEXT(A{q}*B1,\"0.00\")"
    vm.set_cell(1, 2, 1.0)
    vm.set_cell_formula_batch(formulas)
    cents = decimal.Decimal("0.01")
    below_half = 0
    for rate in rate_texts(random.Random(5)):
        vm.set_cell(1, 2, float(rate))
        vm.run(f"Sub t()\ns = \"\"\nFor q = 1 To {QUANTITIES}\n"
               f"s = s & Format(q * {rate}, \"0.00\") & \" \"\nNext\nEnd Sub", "t")
        formatted = vm.variables()["s"].split()
        cells = vm.cells()
        for q in range(1, QUANTITIES + 1):
            x = q * float(rate)
            exact = q * decimal.Decimal(rate)
            assert shown(x) == exact, (q, rate)
            if exact % cents == cents / 2 and decimal.Decimal(x) < exact:
                below_half += 1
            for c, (name, how) in enumerate(FUNCTIONS, start=3):
                want = exact.quantize(cents, rounding=how)
                got = cells[(q, c)]
                assert got == float(want), (name, q, rate)
                assert type(got) is (int if want == want.to_integral_value() else float), (name, q, rate)
            text = format(exact.quantize(cents, rounding=decimal.ROUND_HALF_UP), "f")
            assert cells[(q, 7)] == text, ("TEXT", q, rate)
            assert formatted[q - 1] == text, ("Format", q, rate)
    # The products that used to round down: a half cent the double holds below.
    assert below_half > 500
