"""Joining and splitting through formula cells: CONCAT, CONCATENATE,
TEXTJOIN, TEXTSPLIT, TEXTBEFORE and TEXTAFTER."""
import pytest

from quorvel import ExcelError, Vm

NA = ExcelError("#N/A")


def same(a, b):
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b and type(a) is type(b)


def sheet():
    """A1 "a", A2 absent, A3 3, B1 "x,y", B2 "AxB"."""
    vm = Vm()
    vm.set_cell(1, 1, "a")
    vm.set_cell(3, 1, 3)
    vm.set_cell(1, 2, "x,y")
    vm.set_cell(2, 2, "AxB")
    return vm


CASES = [
    # CONCAT and CONCATENATE: every value's text, errors as their code
    ("=CONCATENATE()", ""),
    ('=CONCAT("a", 1, TRUE)', "a1TRUE"),
    ('=CONCAT(NA(), "x")', "#N/Ax"),
    ('=CONCATENATE(A1, A2, A3, 0.5)', "a30.5"),
    # TEXTJOIN: ranges cell by cell, empty texts kept or dropped
    ('=TEXTJOIN("-", TRUE, A1:A3)', "a-3"),
    ('=TEXTJOIN("-", FALSE, A1:A3)', "a--3"),
    ('=TEXTJOIN(", ", 0, "x", "")', "x, "),
    ('=TEXTJOIN("-", NA(), "a", "")', "a-"),
    ('=TEXTJOIN("", TRUE, A1:B2, "z")', "ax,yAxBz"),
    ('=TEXTJOIN("/", 1, "", "", "")', ""),
    ('=TEXTJOIN("/", 0, "", "")', "/"),
    # TEXTSPLIT: n delimiters give n + 1 pieces unless empty ones are dropped
    ('=TEXTSPLIT("a,b,,c", ",")', ["a", "b", "", "c"]),
    ('=TEXTSPLIT("a,b,,c", ",", "", TRUE)', ["a", "b", "c"]),
    ('=TEXTSPLIT("abc", ",")', "abc"),
    ('=TEXTSPLIT("", ",")', ""),
    ('=TEXTSPLIT("", ",", "", TRUE)', None),
    ('=TEXTSPLIT(",,", ",", "", TRUE)', None),
    ('=TEXTSPLIT(",,", ",")', ["", "", ""]),
    ('=TEXTSPLIT("-a", "-")', ["", "a"]),
    ('=TEXTSPLIT("a;b", ",", ";")', "a;b"),
    ('=TEXTSPLIT("a,b", ",", A1:B2)', ["a", "b"]),
    ('=TEXTSPLIT("a,b", ",", 1/"x", FALSE, FALSE, A1:B2)', ["a", "b"]),
    ('=TEXTSPLIT("aXbxc", "x")', ["aXb", "c"]),
    ('=TEXTSPLIT("aXbxc", "x", "", FALSE, TRUE)', ["a", "b", "c"]),
    ('=TEXTSPLIT("a::b:::c", "::")', ["a", "b", ":c"]),
    ('=TEXTSPLIT(B1, ",")', ["x", "y"]),
    # a delimiter that is an array is the one text of its elements joined
    ('=TEXTSPLIT("1, 2, 3", TEXTSPLIT("|", "|"))', ["1", "2", "3"]),
    ('=TEXTSPLIT("a,b", TEXTSPLIT(",|;", "|"))', "a,b"),
    ('=TEXTBEFORE("p, q, r", TEXTSPLIT("|", "|"), -1)', "p, q"),
    # TEXTBEFORE and TEXTAFTER: occurrences counted from either end
    ('=TEXTBEFORE("a-b-c", "-")', "a"),
    ('=TEXTAFTER("a-b-c", "-")', "b-c"),
    ('=TEXTBEFORE("a-b-c", "-", 2)', "a-b"),
    ('=TEXTAFTER("a-b-c", "-", 2)', "c"),
    ('=TEXTAFTER("a-b-c", "-", -1)', "c"),
    ('=TEXTBEFORE("a-b-c", "-", -1)', "a-b"),
    ('=TEXTBEFORE("a-b-c", "-", -2)', "a"),
    ('=TEXTAFTER("a-b-c", "-", -2)', "b-c"),
    ('=TEXTBEFORE("a-b-c", "-", 1.9)', "a"),
    ('=TEXTBEFORE("a-b-c", "-", -1.9)', "a-b"),
    ('=TEXTBEFORE("-a", "-")', ""),
    ('=TEXTAFTER("a-", "-")', ""),
    ('=TEXTAFTER("aaa", "aa")', "a"),
    ('=TEXTAFTER("aaa", "aa", -1)', "a"),
    # nothing found: #N/A, or the sixth argument's value of any kind
    ('=TEXTBEFORE("a-b", "-", 0)', NA),
    ('=TEXTBEFORE("a-b", "-", 2)', NA),
    ('=TEXTBEFORE("a-b", "-", -2)', NA),
    ('=TEXTAFTER("aaa", "aa", 2)', NA),
    ('=TEXTBEFORE("a-b", "-", 99999999999999999999)', NA),
    ('=TEXTBEFORE("a-b", "-", -99999999999999999999)', NA),
    ('=TEXTBEFORE("abc", "x", 1, FALSE, 0, "none")', "none"),
    ('=TEXTBEFORE("abc", "x", 1, FALSE, 0, 7)', 7),
    ('=TEXTAFTER("abc", "x", 1, FALSE, 0, NA())', NA),
    ('=TEXTAFTER("abc", "x", 1, FALSE, 0, A2)', None),
    ('=TEXTBEFORE("abc", "x", 1, FALSE, 0, "none", 1/"x")', "none"),
    ('=TEXTBEFORE("a-b", "-", 1, FALSE, A1:B2, 1/"x")', "a"),
    # case folding through the full lower-case mapping
    ('=TEXTBEFORE("aXb", "x")', NA),
    ('=TEXTBEFORE("aXb", "x", 1, TRUE)', "a"),
    ('=TEXTAFTER("AxB", "X", 1, 1)', "B"),
    ('=TEXTAFTER(B2, "X", 1, "yes")', "B"),
    ('=TEXTBEFORE("STRASSE", "ss", 1, TRUE)', "STRA"),
    ('=TEXTAFTER("ÀBÇ", "bç", 1, TRUE)', ""),
    ('=TEXTBEFORE("xΣAΣy", "σa", 1, TRUE)', "x"),
]


@pytest.mark.parametrize("text, expected", CASES)
def test_join_split_values(text, expected, formula_value):
    assert same(formula_value(text, sheet()), expected)


# Lower-casing changes these characters' encoded length (İ 2 bytes to 3,
# the Kelvin sign 3 to 1, Ⱥ 2 to 3); cuts still fall on whole characters of
# the unchanged text.
@pytest.mark.parametrize("text, expected", [
    ('=TEXTAFTER("İx", "x", 1, TRUE)', ""),
    ('=TEXTBEFORE("İx", "x", 1, TRUE)', "İ"),
    ('=TEXTBEFORE("aİb", "i", 1, TRUE)', "a"),
    ('=TEXTAFTER("aİb", "i", 1, TRUE)', "b"),
    ('=TEXTAFTER("aİb", "İ", 1, TRUE)', "b"),
    ('=TEXTSPLIT("İaİbİ", "a", "", FALSE, TRUE)', ["İ", "İbİ"]),
    ('=TEXTSPLIT("x\u212Ay\u212Az", "k", "", FALSE, TRUE)', ["x", "y", "z"]),
    ('=TEXTAFTER("\u212Aab", "a", 1, TRUE)', "b"),
    ('=TEXTBEFORE("\u212A\u212Aa\u212A", "a", 1, TRUE)', "\u212A\u212A"),
    ('=TEXTAFTER("\u212Aa\u212A", "K", -1, TRUE)', ""),
    ('=TEXTBEFORE("\u212Aa\u212A", "K", -1, TRUE)', "\u212Aa"),
    ('=TEXTSPLIT("\u023Ax\u023Ay", "\u2C65", "", TRUE, TRUE)', ["x", "y"]),
    ('=TEXTAFTER("\u023A\u023Ab\u023A", "B", 1, TRUE)', "\u023A"),
    ('=TEXTBEFORE("İİ", "\u0307i", 1, TRUE)', ""),
    ('=TEXTAFTER("İİ", "\u0307i", 1, TRUE)', ""),
    ('=TEXTSPLIT("İİ", "\u0307", "", FALSE, TRUE)', ["", "", ""]),
])
def test_folding_keeps_whole_characters(text, expected, formula_value):
    result = formula_value(text)
    assert same(result, expected)


@pytest.mark.parametrize("text, message", [
    ('=CONCAT(A1:A2)', "Range cannot be used as a scalar value"),
    ('=CONCAT("a", 1/"x")', "Cannot convert 'x' to a number"),
    ('=TEXTJOIN("-", TRUE)', "TEXTJOIN requires at least 3 arguments"),
    ('=TEXTJOIN("-", 1/"x", "a")', "Cannot convert 'x' to a number"),
    ('=TEXTJOIN("-", TRUE, A1:B1000000)', "Range too large (2000000 cells); maximum is 1,000,000"),
    ('=TEXTSPLIT("abc", "")', "TEXTSPLIT: delimiter cannot be empty"),
    ('=TEXTSPLIT("abc")', "TEXTSPLIT requires at least 2 arguments"),
    ('=TEXTSPLIT("abc", "", "", 1/"x")', "TEXTSPLIT: delimiter cannot be empty"),
    ('=TEXTSPLIT("abc", ",", "", 1/"x")', "Cannot convert 'x' to a number"),
    ('=TEXTBEFORE("abc", "")', "TEXTBEFORE: delimiter cannot be empty"),
    ('=TEXTAFTER("abc", "", "x")', "TEXTAFTER: delimiter cannot be empty"),
    ('=TEXTAFTER("abc")', "TEXTAFTER requires at least 2 arguments"),
    ('=TEXTBEFORE()', "TEXTBEFORE requires at least 2 arguments"),
    ('=TEXTBEFORE("a-b", "-", "x")', "Cannot convert 'x' to a number"),
    ('=TEXTBEFORE("a-b", "x", 1, FALSE, 0, 1/"x")', "Cannot convert 'x' to a number"),
    ('=TEXTBEFORE(A1:A2, "-")', "Range cannot be used as a scalar value"),
])
def test_join_split_failures(text, message, formula_fails):
    formula_fails(text, message)


# Joined texts stop at the shared text cap (REPT's), checked as they grow.
@pytest.mark.parametrize("text, message", [
    ('=CONCAT(REPT("ab", 5000000), "c")', "CONCATENATE: result longer than 10,000,000 bytes"),
    ('=CONCATENATE(REPT("a", 6000000), REPT("b", 6000000))',
     "CONCATENATE: result longer than 10,000,000 bytes"),
    ('=TEXTJOIN("", 0, REPT("a", 6000000), REPT("b", 6000000))',
     "TEXTJOIN: result longer than 10,000,000 bytes"),
    ('=TEXTJOIN(REPT("-", 5000000), 0, A1:A3)', "TEXTJOIN: result longer than 10,000,000 bytes"),
])
def test_joined_text_cap(text, message, formula_fails):
    formula_fails(text, message, sheet())


def test_joined_text_at_the_cap(formula_value):
    assert len(formula_value('=CONCAT(REPT("ab", 5000000))')) == 10_000_000
    assert len(formula_value('=TEXTJOIN("-", 0, REPT("a", 9999998), "b")')) == 10_000_000


# A long delimiter that nearly matches everywhere is still found in one pass.
def test_long_delimiter(formula_value):
    vm = Vm()
    vm.set_cell(1, 1, "a" * 200_000 + "b" + "a" * 5)
    vm.set_cell(1, 2, "a" * 100_000 + "b")
    assert formula_value("=LEN(TEXTBEFORE(A1, B1))", vm) == 100_000
    assert formula_value("=TEXTAFTER(A1, B1, -1)", vm) == "aaaaa"


def test_split_piece_cap():
    vm = Vm()
    with pytest.raises(ValueError) as info:
        vm.set_cell_formula(1, 1, '=TEXTSPLIT(REPT(",", 1000000), ",")')
    assert str(info.value) == "TEXTSPLIT: result too large (1000001 values); maximum is 1,000,000"
    vm.set_cell_formula(1, 1, '=TEXTSPLIT(REPT(",", 999999), ",")')
    assert len(vm.get_cell(1, 1)) == 1_000_000
