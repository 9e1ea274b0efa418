"""Format's date and time codes, sections, exponents and named formats, and
the Split and Val idioms, each against VBA's answer."""
import datetime

import pytest

from quorvel import Vm

from macro_helpers import fails, sub


def value(expr, setup=""):
    vm = Vm()
    vm.run(sub(f"{setup}\nx = {expr}"), "t")
    return vm.variables()["x"]


def check(expr, want):
    got = value(expr)
    assert got == want and type(got) is type(want), expr


def check_failure(expr, message, number):
    """The statement fails with `message` unhandled and sets Err.Number under
    On Error Resume Next."""
    fails(f"x = {expr}", message)
    vm = Vm()
    vm.run(sub(f"On Error Resume Next\nx = {expr}\nn = Err.Number\nd = Err.Description"), "t")
    got = vm.variables()
    assert (got["n"], got["d"]) == (number, message)


# --- Format: date and time codes over the day serial --------------------------

# (idiom, VBA's value); 45306 is Monday 2024-01-15, .75 of a day is 18:00.
FORMAT_DATES = [
    ('Format(45000, "yyyy-mm-dd")', "2023-03-15"),
    ('Format(45306, "dd/mm/yyyy")', "15/01/2024"),
    ('Format(45306, "m/d/yy")', "1/15/24"),
    ('Format(45306, "mmm d, yyyy")', "Jan 15, 2024"),
    ('Format(45306, "mmmm")', "January"),
    ('Format(45306, "ddd")', "Mon"),
    ('Format(45306, "dddd dd")', "Monday 15"),
    ('Format(45306, "y")', "15"),
    ('Format(45306, "YYYY-MM-DD")', "2024-01-15"),
    ('Format(45306.75, "yyyy-mm-dd hh:mm:ss")', "2024-01-15 18:00:00"),
    ('Format(45306.75, "h:mm AM/PM")', "6:00 PM"),
    ('Format(45306.25, "hh:nn am/pm")', "06:00 am"),
    ('Format(0.5, "h AM/PM")', "12 PM"),
    ('Format(0, "h AM/PM")', "12 AM"),
    ('Format(45306.75, "h:mm A/P")', "6:00 P"),
    ('Format(0.25, "hh:nn a/p")', "06:00 a"),
    ('Format(0.5, "h A/P")', "12 P"),
    ('Format(0.3, "h:m:s")', "7:12:0"),
    # m after h, or before s, is minutes.
    ('Format(0.3, "hh:mm")', "07:12"),
    ('Format(0.3, "mm:ss")', "12:00"),
    ('Format(45306.3, "mm/dd hh:mm")', "01/15 07:12"),
    # A time of day rounds to the second; a second short of midnight is the next day.
    ('Format(45306.999999, "yyyy-mm-dd hh:nn:ss")', "2024-01-16 00:00:00"),
    ('Format(45306 + 1.5 / 86400, "ss")', "02"),
    ('Format("45306.5", "yyyy hh")', "2024 12"),
    ('Format("45306", "dddd")', "Monday"),
    ('Format(45306, """Week of ""d mmm")', "Week of 15 Jan"),
    ('Format(45306, "d\\-m")', "15-1"),
]


@pytest.mark.parametrize("expr, want", FORMAT_DATES)
def test_format_dates_and_times(expr, want):
    check(expr, want)


def test_format_of_todays_date():
    vm = Vm()
    vm.run(sub('d = Date\nx = Format(d, "yyyy-mm-dd")\ny = Format(d, "0")'), "t")
    got = vm.variables()
    assert got["x"] == got["d"].isoformat()
    assert int(got["y"]) == (got["d"] - datetime.date(1899, 12, 30)).days


# --- Format: sections ----------------------------------------------------------

FORMAT_SECTIONS = [
    ('Format(5, "0;(0);""zero""")', "5"),
    ('Format(-5, "0;(0);""zero""")', "(5)"),
    ('Format(0, "0;(0);""zero""")', "zero"),
    ('Format(-1234.5, "#,##0.00;(#,##0.00)")', "(1,234.50)"),
    ('Format(0, "0.0;-0.0")', "0.0"),
    ('Format(-0.25, "0.0;\\m\\i\\n\\u\\s 0.0")', "minus 0.3"),
    ('Format(-5, "0;;""none""")', "-5"),
    ('Format(0, "0;;""none""")', "none"),
    ('Format(3, """a;b"" 0")', "a;b 3"),
]


@pytest.mark.parametrize("expr, want", FORMAT_SECTIONS)
def test_format_sections(expr, want):
    check(expr, want)


# --- Format: exponents ---------------------------------------------------------

FORMAT_EXPONENTS = [
    ('Format(1234.5, "0.00E+00")', "1.23E+03"),
    ('Format(0.00012345, "0.00E+00")', "1.23E-04"),
    ('Format(1234.5, "0.00E-00")', "1.23E03"),
    ('Format(0.00012345, "0.00e-00")', "1.23e-04"),
    ('Format(-1234.5, "0.0E+0")', "-1.2E+3"),
    ('Format(9.999, "0.00E+00")', "1.00E+01"),
    ('Format(0, "0.00E+00")', "0.00E+00"),
    ('Format(12345, "##0.0E+0")', "12.3E+3"),
    ('Format(10 ^ 300, "0.0E+000")', "1.0E+300"),
]


@pytest.mark.parametrize("expr, want", FORMAT_EXPONENTS)
def test_format_exponents(expr, want):
    check(expr, want)


# --- Format: named formats (English forms) ----------------------------------------

FORMAT_NAMED = [
    ('Format(1234.5, "General Number")', "1234.5"),
    ('Format(1234.567, "Currency")', "$1,234.57"),
    ('Format(-1234.567, "Currency")', "($1,234.57)"),
    ('Format(1234.567, "Fixed")', "1234.57"),
    ('Format(0.5, "Fixed")', "0.50"),
    ('Format(1234.567, "Standard")', "1,234.57"),
    ('Format(0.256, "Percent")', "25.60%"),
    ('Format(1234.5, "Scientific")', "1.23E+03"),
    ('Format(45306, "Short Date")', "1/15/2024"),
    ('Format(45306, "Long Date")', "Monday, January 15, 2024"),
    ('Format(45306.75, "Short Time")', "18:00"),
    ('Format(45306.75, "Long Time")', "6:00:00 PM"),
    ('Format(2, "Yes/No")', "Yes"),
    ('Format(0, "Yes/No")', "No"),
    ('Format(-1, "True/False")', "True"),
    ('Format(False, "True/False")', "False"),
    ('Format(True, "On/Off")', "On"),
    ('Format(0, "ON/OFF")', "Off"),
    ('Format(1234.5, "currency")', "$1,234.50"),
    ('Format(45306.75, "General Date")', "1/15/2024 6:00:00 PM"),
    ('Format(45306, "General Date")', "1/15/2024"),
    ('Format(0.25, "General Date")', "6:00:00 AM"),
    ('Format(45306.999999, "general date")', "1/16/2024"),
    ('Format("45306.5", "General Date")', "1/15/2024 12:00:00 PM"),
    ('Format(45306.75, "Medium Date")', "15-Jan-24"),
    ('Format(45306.75, "Medium Time")', "06:00 PM"),
    ('Format(0.25, "MEDIUM TIME")', "06:00 AM"),
]


@pytest.mark.parametrize("expr, want", FORMAT_NAMED)
def test_format_named(expr, want):
    check(expr, want)


# --- Format: numeric texts format their number ----------------------------------

FORMAT_TEXTS = [
    ('Format("1234.5", "#,##0.00")', "1,234.50"),
    ('Format(" 7 ", "000")', "007"),
    ('Format("0.256", "Percent")', "25.60%"),
    ('Format("-5", "0;(0)")', "(5)"),
    ('Format("1234.5", "General Number")', "1234.5"),
    ('Format("1e3", "0")', "1000"),
    ('Format("12 apples", "0.00")', "12 apples"),
    ('Format("", "0.00")', ""),
    ('Format(Range("A1").Value, "0.0")', "3.5"),
]


@pytest.mark.parametrize("expr, want", FORMAT_TEXTS)
def test_format_numeric_texts(expr, want):
    assert value(expr, 'Range("A1").Value = "3.5"') == want


# --- Format: a character that is no code stands for itself --------------------------

FORMAT_LITERALS = [
    ('Format(45306.5, "yyyymmdd_hhnnss")', "20240115_120000"),
    ('Format(45306.5, "yyyy=mm=dd ^ hh")', "2024=01=15 ^ 12"),
    ('Format(45306, "yyyy\'mm")', "2024'01"),
    ('Format(45306, "yyyy年m月d日")', "2024年1月15日"),
    ('Format(45306, "d|m|yy ~ ddd")', "15|1|24 ~ Mon"),
    ('Format(5, "0 €")', "5 €"),
    ('Format(2.5, "£0.00")', "£2.50"),
    ('Format(7, "0/=")', "7/="),
    ('Format(-7, "0:;{0}")', "{7}"),
]


@pytest.mark.parametrize("expr, want", FORMAT_LITERALS)
def test_format_passes_characters_that_are_no_code(expr, want):
    check(expr, want)


# --- Format: a date, date and time or time held as text, in a date pattern -------------

# (idiom, VBA's value, or the message and Err.Number of its failure)
FORMAT_DATE_TEXTS = [
    ('Format("2024-01-15", "dd/mm/yyyy")', "15/01/2024", 0),
    ('Format("2024/1/15", "dddd, mmmm d")', "Monday, January 15", 0),
    ('Format("1/15/2024", "yyyy-mm-dd")', "2024-01-15", 0),
    ('Format(" 2024-01-15 ", "Long Date")', "Monday, January 15, 2024", 0),
    ('Format("2024-01-15", "Short Date")', "1/15/2024", 0),
    ('Format("2024-01-15", "hh:nn")', "00:00", 0),
    ('Format("2024-01-15 10:30", "dd/mm/yyyy")', "15/01/2024", 0),
    ('Format("2024-01-15 13:45", "hh:nn")', "13:45", 0),
    ('Format("2024-01-15T13:45:30", "yyyy-mm-dd hh:nn:ss")', "2024-01-15 13:45:30", 0),
    ('Format("1/15/2024 1:45 PM", "dd/mm/yyyy hh:nn")', "15/01/2024 13:45", 0),
    ('Format("10:30", "hh:nn AM/PM")', "10:30 AM", 0),
    ('Format("12:30 am", "hh:nn")', "00:30", 0),
    ('Format("18:00", "General Date")', "6:00:00 PM", 0),
    ('Format("2024-01-15 18:00", "Medium Time")', "06:00 PM", 0),
    # a numeric text is still its number; the empty text stays empty
    ('Format("45306", "yyyy-mm-dd")', "2024-01-15", 0),
    ('Format("", "yyyy-mm-dd")', "", 0),
    # month names and two-digit years read as a typed cell reads them
    ('Format("Jan 15, 2024", "dd/mm/yyyy")', "15/01/2024", 0),
    ('Format("15 January 2024", "Long Date")', "Monday, January 15, 2024", 0),
    ('Format("1/15/24", "yyyy-mm-dd")', "2024-01-15", 0),
    ('Format("Total", "yyyy-mm-dd")', "Total", 0),
    # outside date patterns a date text is a text
    ('Format("2024-01-15", "0.00")', "2024-01-15", 0),
    # a text that reads as no date or time comes back as it is
    ('Format("15.01.2024", "dd/mm/yyyy")', "15.01.2024", 0),
    ('Format("Jan 15", "dd/mm/yyyy")', "Jan 15", 0),
    ('Format("2024-13-01", "yyyy")', "2024-13-01", 0),
    ('Format("25:00", "hh:nn")', "25:00", 0),
    ('Format("soon", "General Date")', "soon", 0),
    ('Format("soon", "Long Date")', "soon", 0),
]


@pytest.mark.parametrize("expr, want, number", FORMAT_DATE_TEXTS)
def test_format_reads_dates_and_times_held_as_text(expr, want, number):
    if number:
        check_failure(expr, want, number)
    else:
        check(expr, want)


# --- Format: literals between digit placeholders ------------------------------------

# (idiom, VBA's value, or the message and Err.Number of its failure)
FORMAT_DIGIT_LITERALS = [
    ('Format(123, "000-000")', "000-123", 0),
    ('Format(5551234567, "000-000-0000")', "555-123-4567", 0),
    ('Format(5551234567, "(000) 000-0000")', "(555) 123-4567", 0),
    ('Format(5551234, "(###) ###-####")', "() 555-1234", 0),
    ('Format(1234567, "000-000")', "1234-567", 0),
    ('Format(-123, "000-000")', "-000-123", 0),
    ('Format(20240115, "0000/00/00")', "2024/01/15", 0),
    ('Format(123456, "00:00:00")', "12:34:56", 0),
    ('Format(12345, "00+000")', "12+345", 0),
    ('Format(1.2345, "0.00 00")', "1.23 45", 0),
    ('Format(42, "0\\x0")', "4x2", 0),
    ('Format(42, "0"" and ""0")', "4 and 2", 0),
    ('Format(12, "0-0;(0-0)")', "1-2", 0),
    ('Format(-12, "0-0;(0-0)")', "(1-2)", 0),
    ('Format(5, "0-")', "5-", 0),
    # grouping among such literals, and letters that may be codes, still fail
    ('Format(1234567, "#,##0-00")', "Format: unsupported pattern '#,##0-00'", 1004),
    ('Format(5, "0 kg 0")', "Format: unsupported pattern '0 kg 0'", 1004),
]


@pytest.mark.parametrize("expr, want, number", FORMAT_DIGIT_LITERALS)
def test_format_shows_literals_between_digits(expr, want, number):
    if number:
        check_failure(expr, want, number)
    else:
        check(expr, want)


# --- Format: patterns outside all of these fail ------------------------------------

# (idiom, message, Err.Number)
FORMAT_REFUSED = [
    ('Format(5, "0 kg")', "Format: unsupported pattern '0 kg'", 1004),
    ('Format(45306, "ddddd")', "Format: unsupported pattern 'ddddd'", 1004),
    ('Format(45306, "yyy")', "Format: unsupported pattern 'yyy'", 1004),
    ('Format(5, "0;0;0;0")', "Format: unsupported pattern '0;0;0;0'", 1004),
    ('Format(5, "Medium Number")', "Format: unsupported pattern 'Medium Number'", 1004),
    ('Format(45306, "yyyy q")', "Format: unsupported pattern 'yyyy q'", 1004),
    ('Format(45306, "ww")', "Format: unsupported pattern 'ww'", 1004),
    ('Format(45306, "hh:nn:ss.000")', "Format: unsupported pattern 'hh:nn:ss.000'", 1004),
    ('Format(45306, "yyyy%")', "Format: unsupported pattern 'yyyy%'", 1004),
    ('Format(5, "#,##0_);(#,##0)")', "Format: unsupported pattern '#,##0_);(#,##0)'", 1004),
    ('Format(5, "0*-")', "Format: unsupported pattern '0*-'", 1004),
    ('Format(5, "[Red]0")', "Format: unsupported pattern '[Red]0'", 1004),
    ('Format("abc", ">")', "Format: unsupported pattern '>'", 1004),
    ('Format("abc", "@@@")', "Format: unsupported pattern '@@@'", 1004),
    ('Format(5, "0,")', "Format: unsupported pattern '0,'", 1004),
    ('Format(5, """open")', "Format: unsupported pattern '\"open'", 1004),
]


@pytest.mark.parametrize("expr, message, number", FORMAT_REFUSED)
def test_format_refuses_unknown_patterns(expr, message, number):
    check_failure(expr, message, number)


# --- Split and Val -------------------------------------------------------------------

SPLIT_AND_VAL = [
    ('Split("abc", "")', ["abc"]),
    ('Split("a b", "")', ["a b"]),
    ('UBound(Split("abc", ""))', 0),
    ('Split("", "")', []),
    ('Val("&H10")', 16),
    ('Val("&h1F")', 31),
    ('Val("&O17")', 15),
    ('Val("  &H 10")', 16),
    ('Val("&HFFFF")', -1),
    ('Val("&H10000")', 65536),
    ('Val("&H1Gx")', 1),
    ('Val("&O8")', 0),
    ('Val("&H")', 0),
    ('Val("&")', 0),
]


@pytest.mark.parametrize("expr, want", SPLIT_AND_VAL)
def test_split_and_val(expr, want):
    check(expr, want)
