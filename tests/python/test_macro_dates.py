"""Dates in a macro's arithmetic, and the date texts a macro's value writes
and Format's date patterns read, on the quick and plain paths."""
import datetime

import pytest

from quorvel import Vm

from macro_helpers import sub

JAN_15 = datetime.date(2024, 1, 15)


def with_dates():
    """A1 holds the Date 2024-01-15, A2 the Date 2024-01-05."""
    vm = Vm()
    vm.set_cell(1, 1, JAN_15)
    vm.set_cell(2, 1, datetime.date(2024, 1, 5))
    return vm


# (expression over d = A1 and e = A2, VBA's value and type name, or the
# failure with Err.Number): a Date moved by a whole number of days stays a
# Date; Date - Date is a count of days; Dates hold whole days, so a move by
# a fraction is a Double
DATE_ARITHMETIC = [
    ("d + 30", datetime.date(2024, 2, 14), "Date"),
    ("30 + d", datetime.date(2024, 2, 14), "Date"),
    ("d - 15", datetime.date(2023, 12, 31), "Date"),
    ("d + 0.5", 45306.5, "Double"),
    ("d - e", 10, "Long"),
    ("e - d", -10, "Long"),
    ("d + True", datetime.date(2024, 1, 14), "Date"),
    ('d + "2"', datetime.date(2024, 1, 17), "Date"),
    ("d + Empty", JAN_15, "Date"),
    ("d \\ 7", 6472, "Long"),
    # outside VBA's dates, the day count stays a number
    ("d + 2913159", datetime.date(9999, 12, 31), "Date"),
    ("d + 2913160", 2958466, "Long"),
    ("d - 710000", -664694, "Long"),
    ("Range(\"A1\").Value + 7", datetime.date(2024, 1, 22), "Date"),
    ('d + "x"', ("Type mismatch", 13), None),
]


@pytest.mark.parametrize("expr, want, type_name", DATE_ARITHMETIC)
def test_dates_move_by_whole_days(vba_path, expr, want, type_name):
    body = f'd = Range("A1").Value\ne = Range("A2").Value\n'
    if type_name is None:
        message, number = want
        vm = with_dates()
        with pytest.raises(RuntimeError) as info:
            vm.run(sub(f"{body}x = {expr}"), "t")
        assert str(info.value) == message
        vm.run(sub(f"On Error Resume Next\n{body}x = {expr}\nn = Err.Number"), "t")
        assert vm.variables()["n"] == number
        return
    vm = with_dates()
    vm.run(sub(f"{body}x = {expr}\nt = TypeName(x)\nRange(\"B1\").Value = x"), "t")
    got = vm.variables()
    assert (got["x"], got["t"]) == (want, type_name)
    assert type(got["x"]) is type(want)
    # written to a cell, a Date stays a date
    assert vm.get_cell(1, 2) == want and type(vm.get_cell(1, 2)) is type(want)


def test_today_plus_one_is_tomorrows_date(vba_path):
    vm = Vm()
    vm.run(sub("x = Date + 1\nt = TypeName(Date + 1)\ny = Date - (Date - 3)"), "t")
    got = vm.variables()
    assert (got["t"], got["y"]) == ("Date", 3)
    assert isinstance(got["x"], datetime.date)


# (text, the day it names or None): one reading serves value writes and
# Format's date patterns; a month named in English, in full or by its first
# three letters, before or after the day; a two-digit year after month and
# day is 20xx for 00 to 29, 19xx for 30 to 99
DATE_TEXTS = [
    ("Jan 15, 2024", JAN_15),
    ("January 15, 2024", JAN_15),
    ("15 January 2024", JAN_15),
    ("jan 15 2024", JAN_15),
    (" SEPTEMBER 30,2024 ", datetime.date(2024, 9, 30)),
    ("29 Feb 2024", datetime.date(2024, 2, 29)),
    ("1/15/24", JAN_15),
    ("12/31/29", datetime.date(2029, 12, 31)),
    ("1/15/30", datetime.date(1930, 1, 15)),
    ("1-15-99", datetime.date(1999, 1, 15)),
    ("2024-01-15", JAN_15),
    # no date: they stay texts, and Format gives them back
    ("Total", None),
    ("Jan 15", None),
    ("29 Feb 2023", None),
    ("Sept 30, 2024", None),
    ("15 January 24", None),
    ("January 15 , 2024", None),
    ("13/15/24", None),
    ("1/15/2", None),
    ("24-1-15", None),
    ("May 2024", None),
]


@pytest.mark.parametrize("text, day", DATE_TEXTS)
def test_date_texts_read_as_dates(vba_path, text, day):
    vm = Vm()
    vm.run(sub(f'Range("A1").Value = "{text}"\nx = Format("{text}", "yyyy-mm-dd")'), "t")
    if day is None:
        assert vm.get_cell(1, 1) == text
        assert vm.variables()["x"] == text
    else:
        assert vm.get_cell(1, 1) == day and type(vm.get_cell(1, 1)) is datetime.date
        assert vm.variables()["x"] == day.isoformat()


def test_a_header_row_in_a_date_column_does_not_stop_the_macro(vba_path):
    vm = Vm()
    for row, value in enumerate(["Total", JAN_15, "Jan 16, 2024"], start=1):
        vm.set_cell(row, 1, value)
    vm.run(sub('s = ""\nFor r = 1 To 3\ns = s & Format(Cells(r, 1).Value, "dd/mm/yyyy") & ";"\nNext'), "t")
    assert vm.variables()["s"] == "Total;15/01/2024;16/01/2024;"
