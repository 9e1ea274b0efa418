"""TEXT through formula cells: the date and time codes it shares with VBA's
Format, beside its percent, fixed-decimal, General and whole patterns."""
import datetime

import pytest

from quorvel import ExcelError, Vm

VALUE = ExcelError("#VALUE!")
NUM = ExcelError("#NUM!")


def sheet():
    """A1 the Date 2024-01-15, A2 that day at 13:45, A3 -1."""
    vm = Vm()
    vm.set_cell(1, 1, datetime.date(2024, 1, 15))
    vm.set_cell(2, 1, 45306.5729166667)
    vm.set_cell(3, 1, -1)
    return vm


# (formula, the spreadsheet's value)
TEXT_DATE_CODES = [
    ('=TEXT(A2,"mmm d, yyyy")', "Jan 15, 2024"),
    ('=TEXT(A2,"dddd")', "Monday"),
    ('=TEXT(A2,"hh:mm")', "13:45"),
    ('=TEXT(A2,"yyyy-mm-dd hh:mm")', "2024-01-15 13:45"),
    ('=TEXT(A2,"h:mm AM/PM")', "1:45 PM"),
    ('=TEXT(A2,"hh:mm:ss")', "13:45:00"),
    ('=TEXT(A2,"mm:ss")', "45:00"),
    ('=TEXT(A2,"d-mmm-yy")', "15-Jan-24"),
    ('=TEXT(A2,"dd.mm.yyyy")', "15.01.2024"),
    ('=TEXT(A2,"y")', "24"),
    ('=TEXT(A2,"yyy")', "2024"),
    ('=TEXT(A2,"yyyy ""Q1""")', "2024 Q1"),
    ('=TEXT(A1,"dd/mm/yyyy")', "15/01/2024"),
    ('=TEXT(A1,"MMMM")', "January"),
    ('=TEXT(45657,"DD MMM YYYY")', "31 Dec 2024"),
    # codes TEXT cannot read give no text at all
    ('=TEXT(A2,"yyyy q")', VALUE),
    ('=TEXT(A2,"ddddd")', VALUE),
    # a negative serial names no date
    ('=TEXT(A3,"hh:mm")', NUM),
    # the patterns without date codes read as before
    ('=TEXT(0.256,"0.0%")', "25.6%"),
    ('=TEXT(1234.5,"#,##0.00")', "1234.50"),
    ('=TEXT(A2,"General")', "45306.5729166667"),
    ('=TEXT(2.7,"0")', "3"),
]


@pytest.mark.parametrize("formula, want", TEXT_DATE_CODES)
def test_text_reads_date_and_time_codes(formula, want, formula_value):
    got = formula_value(formula, sheet())
    assert got == want and type(got) is type(want)


# (formula, the spreadsheet's value): elapsed times count the days in,
# fractions of a second round the time to what they show, mmmmm is the
# month's first letter, A/P the half of the day
TEXT_SHEET_CODES = [
    ('=TEXT(1.75,"[h]:mm")', "42:00"),
    ('=TEXT(0.5,"[m]")', "720"),
    ('=TEXT(0.5,"[s]")', "43200"),
    ('=TEXT(1.75,"[h]:mm:ss")', "42:00:00"),
    ('=TEXT(1.5+1/86400,"[hh]:mm:ss")', "36:00:01"),
    ('=TEXT(0.01,"[mm]:ss")', "14:24"),
    ('=TEXT(2/24,"[hh]")', "02"),
    ('=TEXT(A2,"[h]:mm")', "1087357:45"),
    ('=TEXT(A2,"hh:mm:ss.000")', "13:45:00.000"),
    ('=TEXT(1.23456/86400,"ss.00")', "01.23"),
    ('=TEXT(0.5+0.0456/86400,"h:mm:ss.0")', "12:00:00.0"),
    ('=TEXT(0.5+0.96/86400,"mm:ss.0")', "00:01.0"),
    ('=TEXT(1-0.0004/86400,"hh:mm:ss.000")', "00:00:00.000"),
    ('=TEXT(A1,"mmmmm")', "J"),
    ('=TEXT(45323,"mmmmm yyyy")', "F 2024"),
    ('=TEXT(A2,"h:mm A/P")', "1:45 P"),
    ('=TEXT(0.25,"h a/p")', "6 a"),
    ('=TEXT(-0.5,"[h]")', "-12"),
    # neither brackets of other kinds nor a fourth decimal of a second
    ('=TEXT(0.5,"[d]")', VALUE),
    ('=TEXT(0.5,"[hhh]")', VALUE),
    ('=TEXT(0.5,"[h")', VALUE),
    ('=TEXT(0.5,"ss.0000")', VALUE),
    ('=TEXT(0.5,"hh.00")', VALUE),
    ('=TEXT(A3,"[h]")', NUM),
]


@pytest.mark.parametrize("formula, want", TEXT_SHEET_CODES)
def test_text_reads_the_sheets_own_codes(formula, want, formula_value):
    got = formula_value(formula, sheet())
    assert got == want and type(got) is type(want)
