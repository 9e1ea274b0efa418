"""Dates in workbook files: a cell that shows a date loads as a Date (a
datetime.date in Python), whichever program made the file, and a workbook
loaded and saved unchanged keeps its dates for every reader."""
import datetime
import warnings
import zipfile

import pytest

import quorvel

JAN_31 = datetime.date(2024, 1, 31)

# (number format, value written, what loads): date formats without a time
# make Dates of whole days; times, date-times and numbers stay numbers.
OPENPYXL_CELLS = [
    ("mm-dd-yy", JAN_31, JAN_31),  # built-in 14
    ("d-mmm-yy", JAN_31, JAN_31),  # 15
    ("d-mmm", JAN_31, JAN_31),  # 16
    ("mmm-yy", JAN_31, JAN_31),  # 17
    ("yyyy-mm-dd", JAN_31, JAN_31),
    ("dd/mm/yyyy", datetime.date(1900, 1, 1), datetime.date(1900, 1, 1)),
    ('[$-409]mmmm d, yyyy;@', datetime.date(9999, 12, 31), datetime.date(9999, 12, 31)),
    ('"day "d" of "mmmm', JAN_31, JAN_31),
    ("[Blue]yyyy-mm-dd", JAN_31, JAN_31),
    ("yyyy-mm-dd", 45322, JAN_31),  # a number in a date format is that day
    ("yyyy-mm-dd", 45322.5, 45322.5),  # a date-time keeps its time as a number
    ("m/d/yy h:mm", datetime.datetime(2024, 1, 31, 6, 0), 45322.25),  # built-in 22
    ("yyyy-mm-dd hh:mm:ss", datetime.datetime(2024, 1, 31), 45322),
    ("h:mm", datetime.time(6, 0), 0.25),
    ("[h]:mm", 1.5, 1.5),
    ('0.00 "days"', 45322, 45322),
    ("General", 45322, 45322),
    ("0.00", 45322, 45322),
    ("yyyy-mm-dd", -3, -3),
    ("yyyy-mm-dd", 2958466, 2958466),  # past 9999-12-31
    ("yyyy-mm-dd", "2024-01-31", "2024-01-31"),
]


def openpyxl_book(path, cells, epoch=None):
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.Workbook()
    if epoch is not None:
        book.epoch = epoch
    ws = book.active
    for row, (fmt, value, _) in enumerate(cells, 1):
        ws.cell(row, 1, value).number_format = fmt
        ws.cell(row, 2, 45322)  # General beside it: a number stays a number
    book.save(path)
    return path


@pytest.mark.parametrize("fmt, value, want", OPENPYXL_CELLS, ids=[f"{c[0]}-{c[1]!r}" for c in OPENPYXL_CELLS])
def test_cells_in_date_formats_load_as_dates(tmp_path, fmt, value, want):
    path = openpyxl_book(str(tmp_path / "f.xlsx"), [(fmt, value, want)])
    vm = quorvel.load_workbook(path)
    got = vm.get_cell(1, 1)
    assert got == want and type(got) is type(want)
    assert vm.get_cell(1, 2) == 45322


def test_the_1904_date_system_is_rebased(tmp_path):
    from openpyxl.utils.datetime import CALENDAR_MAC_1904

    cells = [("yyyy-mm-dd", JAN_31, JAN_31), ("yyyy-mm-dd", datetime.date(1904, 1, 1), datetime.date(1904, 1, 1)),
             ("General", 45322, 45322), ("m/d/yy h:mm", datetime.datetime(2024, 1, 31, 12), 43860.5)]
    path = openpyxl_book(str(tmp_path / "mac.xlsx"), cells, CALENDAR_MAC_1904)
    with zipfile.ZipFile(path) as z:
        assert 'date1904="1"' in z.read("xl/workbook.xml").decode()
    vm = quorvel.load_workbook(path)
    assert [vm.get_cell(r, 1) for r in range(1, 5)] == [c[2] for c in cells]
    assert vm.get_cell(1, 2) == 45322  # plain numbers are left alone
    # Saved in the 1900 system, the same days.
    vm.save_workbook(str(tmp_path / "back.xlsx"))
    back = quorvel.load_workbook(str(tmp_path / "back.xlsx"))
    assert [back.get_cell(r, 1) for r in range(1, 3)] == [JAN_31, datetime.date(1904, 1, 1)]


def test_xlsxwriter_dates(tmp_path):
    xlsxwriter = pytest.importorskip("xlsxwriter")
    path = str(tmp_path / "xw.xlsx")
    book = xlsxwriter.Workbook(path)
    ws = book.add_worksheet()
    day = book.add_format({"num_format": "dd mmm yyyy"})
    when = book.add_format({"num_format": "yyyy-mm-dd hh:mm"})
    ws.write_datetime(0, 0, datetime.datetime(2024, 1, 31), day)
    ws.write_datetime(0, 1, datetime.datetime(2024, 1, 31, 12), when)
    ws.write_datetime(0, 2, datetime.date(1900, 2, 28), day)
    ws.write_datetime(0, 3, datetime.date(1900, 3, 1), day)
    ws.write_number(0, 4, 7, day)
    book.close()
    assert quorvel.load_workbook(path).cells() == {
        (1, 1): JAN_31,
        (1, 2): 45322.5,
        (1, 3): datetime.date(1900, 2, 28),
        (1, 4): datetime.date(1900, 3, 1),
        (1, 5): datetime.date(1900, 1, 7),
    }


# (date-value written, what loads): a date without a time part is a Date.
ODS_DATES = [
    ("2024-01-31", JAN_31),
    ("1900-01-01", datetime.date(1900, 1, 1)),
    ("9999-12-31", datetime.date(9999, 12, 31)),
    ("2024-01-31T18:00:00", 45322.75),
    ("2024-01-31T00:00:00", 45322),
    ("1899-12-30", -1),
]


@pytest.mark.parametrize("value, want", ODS_DATES)
def test_ods_date_cells(tmp_path, value, want):
    pytest.importorskip("odf")
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import Table, TableCell, TableRow

    doc = OpenDocumentSpreadsheet()
    table = Table(name="T")
    row = TableRow()
    row.addElement(TableCell(valuetype="date", datevalue=value))
    row.addElement(TableCell(valuetype="float", value="45322"))
    table.addElement(row)
    doc.spreadsheet.addElement(table)
    path = str(tmp_path / "d.ods")
    doc.save(path)
    vm = quorvel.load_workbook(path)
    got = vm.get_cell(1, 1)
    assert got == want and type(got) is type(want)
    assert vm.get_cell(1, 2) == 45322


# --- a load and a save keep the dates ------------------------------------------------


def as_day(v):
    """A reader's date or timestamp as a datetime.date."""
    return v.date() if isinstance(v, datetime.datetime) or hasattr(v, "to_pydatetime") else v


def first_column(reader, path):
    """The first column of the first sheet as `reader` sees the file."""
    if reader == "quorvel":
        vm = quorvel.load_workbook(path)
        cells = vm.get_sheet(vm.sheet_names()[0])
        return [cells.get((r, 1)) for r in range(1, max(r for r, _ in cells) + 1)]
    if reader == "openpyxl":
        openpyxl = pytest.importorskip("openpyxl")
        return [as_day(r[0]) for r in openpyxl.load_workbook(path).worksheets[0].values]
    if reader == "pandas":
        pandas = pytest.importorskip("pandas")
        with warnings.catch_warnings():
            warnings.filterwarnings("ignore", "The default engine for reading")
            frame = pandas.read_excel(path, header=None)
        return [as_day(v) for v in frame[0].tolist()]
    calamine = pytest.importorskip("python_calamine")
    return [as_day(r[0]) for r in calamine.CalamineWorkbook.from_path(path).get_sheet_by_index(0).to_python()]


def vm_with_days(days):
    vm = quorvel.Vm()
    for row, day in enumerate(days, 1):
        vm.set_cell(row, 1, day)
    return vm


@pytest.mark.parametrize("reader", ["quorvel", "openpyxl", "pandas", "calamine"])
@pytest.mark.parametrize("source, suffix", [(".xlsx", ".xlsx"), (".xlsx", ".ods"), (".ods", ".xlsx"), (".ods", ".ods")])
def test_a_date_column_survives_a_load_and_a_save(tmp_path, reader, source, suffix):
    if reader == "openpyxl" and suffix == ".ods":
        pytest.skip("openpyxl reads no .ods")
    days = [datetime.date(2024, 1, 15), datetime.date(1900, 3, 1), datetime.date(9999, 12, 31)]
    made = vm_with_days(days)
    first = str(tmp_path / ("made" + source))
    made.save_workbook(first)
    loaded = quorvel.load_workbook(first)
    assert [loaded.get_cell(r, 1) for r in (1, 2, 3)] == days
    again = str(tmp_path / ("again" + suffix))
    loaded.save_workbook(again)
    assert first_column(reader, again)[:3] == days


@pytest.mark.parametrize("reader", ["quorvel", "openpyxl", "pandas", "calamine"])
def test_a_date_column_from_another_program_survives(tmp_path, reader):
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.Workbook()
    ws = book.active
    days = [datetime.date(2024, 1, 31), datetime.date(2023, 12, 1)]
    for row, day in enumerate(days, 1):
        ws.cell(row, 1, day).number_format = "dd.mm.yyyy"
    source = str(tmp_path / "source.xlsx")
    book.save(source)
    vm = quorvel.load_workbook(source)
    path = str(tmp_path / "saved.xlsx")
    vm.save_workbook(path)
    assert first_column(reader, path)[:2] == days
