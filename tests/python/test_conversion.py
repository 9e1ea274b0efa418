"""Values crossing the boundary in both directions."""
import datetime
import math
import random
import threading

import pytest

import quorvel
from quorvel import ExcelError, Vm


def roundtrip(value):
    vm = Vm()
    vm.set_cell(1, 1, value)
    return vm.get_cell(1, 1)


@pytest.mark.parametrize("value, expected, kind", [
    (True, True, bool),
    (False, False, bool),
    (1, 1, int),
    (0, 0, int),
    (-(2 ** 63), -(2 ** 63), int),
    (2 ** 63 - 1, 2 ** 63 - 1, int),
    (2 ** 63, 9223372036854775808.0, float),
    (-(2 ** 63) - 1, -9223372036854775809.0, float),
    (1.0, 1.0, float),
    (-0.0, -0.0, float),
    (math.inf, math.inf, float),
    ("", "", str),
    ("héllo ✓ 𝄞", "héllo ✓ 𝄞", str),
    ("a\0b", "a\0b", str),
])
def test_roundtrip(value, expected, kind):
    got = roundtrip(value)
    assert type(got) is kind
    assert got == expected
    if kind is float:
        assert math.copysign(1, got) == math.copysign(1, expected)


def test_nan_roundtrips():
    assert math.isnan(roundtrip(math.nan))


def test_bool_is_tried_before_int():
    vm = Vm()
    vm.set_cell(1, 1, True)
    vm.set_cell(1, 2, 1)
    vm.run("Sub t()\n x = TypeName(Cells(1, 1).Value)\n y = TypeName(Cells(1, 2).Value)\nEnd Sub", "t")
    assert vm.variables()["x"] == "Boolean"
    assert vm.variables()["y"] in ("Integer", "Long", "LongLong")


class Indexable:
    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


class Floatable:
    def __float__(self):
        return 2.5


class Broken:
    def __index__(self):
        raise ValueError("no")

    def __float__(self):
        raise ValueError("no")


@pytest.mark.parametrize("value, expected, kind", [
    (Indexable(7), 7, int),
    (Indexable(2 ** 64), 18446744073709551616.0, float),
    (Floatable(), 2.5, float),
])
def test_conversion_hooks(value, expected, kind):
    got = roundtrip(value)
    assert type(got) is kind and got == expected


@pytest.mark.parametrize("value", [
    [1], (1, 2), {1: 2}, b"x", datetime.time(12), datetime.timedelta(1), 10 ** 400, object(), Broken(), "\ud800",
])
def test_unsupported_values(value):
    vm = Vm()
    vm.set_cell(1, 1, 5)
    with pytest.raises(TypeError) as info:
        vm.set_cell(1, 1, value)
    assert str(info.value) == "Unsupported cell value type"
    assert vm.get_cell(1, 1) == 5


# A date goes in as the Date that get_cell gives back; a datetime at
# midnight as its day.
@pytest.mark.parametrize("value, back, serial", [
    (datetime.date(1900, 1, 1), datetime.date(1900, 1, 1), 1),
    (datetime.date(1900, 2, 28), datetime.date(1900, 2, 28), 59),
    (datetime.date(1900, 3, 1), datetime.date(1900, 3, 1), 61),
    (datetime.date(2023, 3, 15), datetime.date(2023, 3, 15), 45000),
    (datetime.date(9999, 12, 31), datetime.date(9999, 12, 31), 2958465),
    (datetime.datetime(2023, 3, 15), datetime.date(2023, 3, 15), 45000),
    (datetime.datetime(2023, 3, 15, tzinfo=datetime.timezone.utc), datetime.date(2023, 3, 15), 45000),
])
def test_dates_roundtrip(value, back, serial):
    vm = Vm()
    vm.set_cell(1, 1, value)
    got = vm.get_cell(1, 1)
    assert type(got) is datetime.date and got == back
    assert vm.cells() == {(1, 1): back}
    vm.run('Sub t()\n t = TypeName(Cells(1, 1).Value)\n n = CLng(Cells(1, 1).Value)\nEnd Sub', "t")
    assert vm.variables() == {"t": "Date", "n": serial}


def pandas_timestamp(text):
    pandas = pytest.importorskip("pandas")
    return pandas.Timestamp(text)


class Stamp(datetime.datetime):
    """A datetime subclass that keeps a part of its time apart, as pandas'
    Timestamp keeps its nanoseconds."""

    nanosecond = 0


# A Date holds whole days: a time of day is refused, never dropped.
@pytest.mark.parametrize("make", [
    lambda: datetime.datetime(2023, 3, 15, 18, 30),
    lambda: datetime.datetime(2023, 3, 15, 0, 0, 1),
    lambda: datetime.datetime(2023, 3, 15, 0, 0, 0, 1),
    lambda: datetime.datetime(2023, 3, 15, 12, tzinfo=datetime.timezone.utc),
    lambda: pandas_timestamp("2023-03-15 18:30"),
    lambda: pandas_timestamp("2023-03-15 00:00:00.000000001"),
], ids=["hours", "second", "microsecond", "aware", "pandas", "pandas_nanosecond"])
def test_a_datetime_with_a_time_of_day_is_refused(make):
    value = make()
    vm = Vm()
    vm.set_cell(1, 1, 5)
    with pytest.raises(ValueError) as info:
        vm.set_cell(1, 1, value)
    assert str(info.value) == (
        "A cell's Date holds whole days: a datetime with a time of day cannot be stored (store its .date())"
    )
    assert vm.get_cell(1, 1) == 5
    vm.set_cell(1, 1, value.date())
    assert vm.get_cell(1, 1) == datetime.date(2023, 3, 15)


@pytest.mark.parametrize("value", [
    lambda: datetime.datetime(2023, 3, 15),
    lambda: pandas_timestamp("2023-03-15"),
    lambda: Stamp(2023, 3, 15),
], ids=["datetime", "pandas", "subclass"])
def test_a_datetime_at_midnight_is_its_day(value):
    vm = Vm()
    vm.set_cell(1, 1, value())
    got = vm.get_cell(1, 1)
    assert type(got) is datetime.date and got == datetime.date(2023, 3, 15)


@pytest.mark.parametrize("value", [datetime.date(1899, 12, 31), datetime.datetime(1, 1, 1)])
def test_dates_before_1900_are_refused(value):
    vm = Vm()
    vm.set_cell(1, 1, 5)
    with pytest.raises(ValueError, match="^Dates before 1900-01-01 have no day serial$"):
        vm.set_cell(1, 1, value)
    assert vm.get_cell(1, 1) == 5


def test_none_stores_an_empty_cell():
    vm = Vm()
    vm.set_cell(1, 1, 5)
    vm.set_cell(1, 1, None)
    assert vm.get_cell(1, 1) is None
    assert vm.cells() == {}


@pytest.mark.parametrize("code, back", [
    ("#N/A", "#N/A"),
    ("#DIV/0!", "#DIV/0!"),
    ("#REF!", "#REF!"),
    ("#NAME?", "#NAME?"),
    ("#NUM!", "#NUM!"),
    ("#NULL!", "#NULL!"),
    ("#VALUE!", "#VALUE!"),
    ("#value!", "#VALUE!"),
    ("#n/a", "#VALUE!"),
    ("bad", "#VALUE!"),
    ("", "#VALUE!"),
])
def test_excel_errors(code, back):
    written = ExcelError(code)
    got = roundtrip(written)
    assert type(got) is ExcelError
    assert got.code == back
    assert got is not written
    assert got == ExcelError(back)


def test_numpy_bools():
    np = pytest.importorskip("numpy")
    for value, expected in [(np.bool_(True), True), (np.bool_(False), False)]:
        got = roundtrip(value)
        assert got is expected
    assert roundtrip(np.int64(5)) == 5 and type(roundtrip(np.int64(5))) is int
    assert roundtrip(np.float64(0.5)) == 0.5


def test_numpy_is_not_imported_by_conversion():
    import subprocess
    import sys
    code = ("import sys, quorvel\n"
            "vm = quorvel.Vm(); vm.set_cell(1, 1, True); vm.set_cell(1, 2, object) if False else None\n"
            "try:\n    vm.set_cell(1, 1, [1])\nexcept TypeError:\n    pass\n"
            "vm.cells()\n"
            "print('numpy' in sys.modules)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "False"


class FakeNumpyBool:
    """A type named like numpy's boolean scalar but from another module."""

    def __bool__(self):
        return True


FakeNumpyBool.__name__ = "bool_"


def test_only_numpy_module_bools_count():
    vm = Vm()
    with pytest.raises(TypeError, match="Unsupported cell value type"):
        vm.set_cell(1, 1, FakeNumpyBool())


# Values only a macro can make: dates, Null, arrays, records.
def run_vars(source):
    vm = Vm()
    vm.run(source, "t")
    return vm.variables()


# A formula that hands back its start day as a Date.
@pytest.mark.parametrize("serial, expected", [
    (1, datetime.date(1900, 1, 1)),
    (59, datetime.date(1900, 2, 28)),
    (60, datetime.date(1900, 3, 1)),
    (61, datetime.date(1900, 3, 1)),
    (45000, datetime.date(2023, 3, 15)),
    (2958465, datetime.date(9999, 12, 31)),
    (2958466, "10000-01-01"),
    (0, "1900-01-00"),
    (-1, "1900-01-4294967295"),
    (2 ** 62, "2147483647-12-31"),
])
def test_dates(serial, expected):
    vm = Vm()
    vm.run(f'Sub t()\n Range("A1").Formula = "=WORKDAY.INTL({serial},0)"\nEnd Sub', "t")
    got = vm.get_cell(1, 1)
    assert got == expected and type(got) is type(expected)
    assert vm.cells() == {(1, 1): expected}


def test_todays_date():
    got = run_vars("Sub t()\n d = Date\nEnd Sub")["d"]
    today = datetime.datetime.now(datetime.timezone.utc).date()
    assert type(got) is datetime.date and abs((got - today).days) <= 1


def test_null_and_arrays():
    got = run_vars("Sub t()\n n = Null\n a = Array(1, \"x\", Array(2.5, True))\nEnd Sub")
    assert got["n"] is None
    assert got["a"] == [1, "x", [2.5, True]]


def test_records_and_errors_from_a_macro():
    vm = Vm()
    vm.run("Type Pt\n x As Long\n name As String\nEnd Type\n"
           "Sub t()\n Dim p As Pt\n p.x = 3\n p.name = \"a\"\n"
           ' Range("A1").Formula = "=1/0"\n Range("A2").Formula = "=NA()"\nEnd Sub', "t")
    assert vm.variables()["p"] == {"x": 3, "name": "a"}
    assert vm.cells() == {(1, 1): ExcelError("#DIV/0!"), (2, 1): ExcelError("#N/A")}
    a, b = vm.get_cell(1, 1), vm.get_cell(1, 1)
    assert a == b and a is not b


def test_deep_nesting_fails_cleanly():
    source = ("Sub t()\n a = Array(1)\n For i = 1 To 3000\n  a = Array(a)\n Next\nEnd Sub")
    vm = Vm()
    vm.run(source, "t")
    result = {}

    def convert():
        try:
            result["value"] = vm.variables()
        except RecursionError as e:
            result["error"] = e

    old = threading.stack_size(256 * 1024)
    try:
        t = threading.Thread(target=convert)
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    assert "error" in result
    assert str(result["error"]) == "Value too deeply nested to convert"
    # The object stays usable; with the main thread's stack it converts.
    assert vm.variables()["i"] == 3001


def test_cells_of_every_kind_in_row_major_order():
    long_text = "x" * 300
    written = {
        (1, 1): 7, (1, 2): 2.5, (1, 3): True, (1, 4): "item", (1, 5000): "item",
        (2, 1): "item", (2, 2): long_text, (2, 3): long_text, (2, 4): ExcelError("#N/A"),
        (3, 2 ** 32 - 1): False, (4, 1): "", (4, 2): "é\x00z",
    }
    vm = Vm()
    for (row, col), value in reversed(written.items()):
        vm.set_cell(row, col, value)
    got = vm.cells()
    assert list(got) == sorted(written)
    assert got == written
    assert all(type(got[k]) is type(v) for k, v in written.items())
    assert all(type(k) is tuple and type(k[0]) is int for k in got)


def test_cells_past_the_first_dict_sizes_find_every_key():
    # More cells than the table the result starts with holds.
    vm = Vm()
    rows, cols = 400, 300
    for row in range(1, rows + 1):
        for col in range(1, cols + 1):
            vm.set_cell(row, col, row * col)
    vm.set_cell(2 ** 20, 2 ** 14, -1)
    got = vm.cells()
    want = {(r, c): r * c for r in range(1, rows + 1) for c in range(1, cols + 1)}
    want[(2 ** 20, 2 ** 14)] = -1
    assert list(got) == sorted(want)
    assert all((r + 0, c + 0) in got for r, c in want)  # tuples built anew
    assert got == want and want == got


def random_sheet(seed):
    rng = random.Random(seed)
    texts = ["", "item", "x" * 300, "é\x00z"] + [f"t{i}" for i in range(50)]
    makers = [
        lambda: rng.randrange(-2 ** 63, 2 ** 63), lambda: rng.uniform(-1e6, 1e6), lambda: rng.random() < 0.5,
        lambda: rng.choice(texts), lambda: ExcelError(rng.choice(["#N/A", "#REF!"])), lambda: None,
        lambda: datetime.date(1900, 1, 1) + datetime.timedelta(rng.randrange(2_900_000)),
    ]
    vm = Vm()
    for _ in range(3000):
        row = rng.choice([rng.randrange(1, 60), rng.randrange(2 ** 32)])
        col = rng.choice([rng.randrange(1, 40), rng.randrange(4000, 5000), rng.randrange(2 ** 32)])
        vm.set_cell(row, col, rng.choice(makers)())
    vm.run('Sub t()\n Range("B2").Formula = "=1/0"\n Cells(3, 3).Value = Array(1, "x")\nEnd Sub', "t")
    return vm


def typed(cells):
    return [(k, type(v), v) for k, v in cells.items()]


@pytest.mark.parametrize("seed", range(4))
def test_cells_quick_and_plain_agree(seed):
    vm = random_sheet(seed)
    quick = vm.cells()
    was = quorvel._set_quick_path("cells", False)
    try:
        plain = vm.cells()
        assert quorvel._set_quick_path("cells", was) is False
    finally:
        quorvel._set_quick_path("cells", was)
    assert typed(quick) == typed(plain)
    assert list(quick) == sorted(quick)


def test_the_quick_path_switch_is_named():
    with pytest.raises(ValueError, match="^no quick path named 'cell'$"):
        quorvel._set_quick_path("cell", True)
    assert "_set_quick_path" not in quorvel.__all__
