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


# --- the 1904 date system -------------------------------------------------------

DAY = datetime.date(2024, 1, 15)
MOMENT = datetime.datetime(2024, 1, 15, 13, 45)
QUARTER_TO_TWO = (13 * 60 + 45) / 1440

# (column, number format, value as the other program holds it, its count of
# the 1904 system, what loads): dates and date-times are rebased by 1,462
# days; times and plain numbers stay as they are.
MAC_COLUMNS = [
    ("date", "yyyy-mm-dd", DAY, 43844, DAY),
    ("built-in date", "mm-dd-yy", datetime.date(1904, 1, 1), 0, datetime.date(1904, 1, 1)),
    ("date-time", "yyyy-mm-dd hh:mm", MOMENT, 43844 + QUARTER_TO_TWO, 45306 + QUARTER_TO_TWO),
    ("built-in date-time", "m/d/yy h:mm", MOMENT, 43844 + QUARTER_TO_TWO, 45306 + QUARTER_TO_TWO),
    ("date-time at midnight", "yyyy-mm-dd hh:mm", datetime.datetime(2024, 1, 15), 43844, 45306),
    ("time", "h:mm", datetime.time(13, 45), QUARTER_TO_TWO, QUARTER_TO_TWO),
    ("elapsed time", "[h]:mm", 1.5, 1.5, 1.5),
    ("number", "General", 45306, 45306, 45306),
    ("decimals", "0.00", 43844.5, 43844.5, 43844.5),
]
MAC_IDS = [c[0] for c in MAC_COLUMNS]


def mac_by_openpyxl(path):
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.utils.datetime import CALENDAR_MAC_1904

    book = openpyxl.Workbook()
    book.epoch = CALENDAR_MAC_1904
    for col, (_, fmt, value, _, _) in enumerate(MAC_COLUMNS, 1):
        book.active.cell(1, col, value).number_format = fmt
    book.save(path)
    with zipfile.ZipFile(path) as z:
        assert 'date1904="1"' in z.read("xl/workbook.xml").decode()
    return path


def mac_by_hand(path):
    """The counts of the 1904 system written out, each in its own style."""
    custom = [fmt for _, fmt, *_ in MAC_COLUMNS if fmt not in ("mm-dd-yy", "m/d/yy h:mm", "General")]
    ids = {"mm-dd-yy": 14, "m/d/yy h:mm": 22, "General": 0} | {fmt: 164 + i for i, fmt in enumerate(custom)}
    formats = "".join(f'<numFmt numFmtId="{ids[f]}" formatCode="{f}"/>' for f in custom)
    xfs = "".join(f'<xf numFmtId="{ids[fmt]}"/>' for _, fmt, *_ in MAC_COLUMNS)
    cells = "".join(f'<c r="{chr(64 + col)}1" s="{col - 1}"><v>{count!r}</v></c>'
                    for col, (_, _, _, count, _) in enumerate(MAC_COLUMNS, 1))
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns:r="{rel}"><workbookPr date1904="1"/>'
                                      '<sheets><sheet name="Mac" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships><Relationship Id="rId1" Type="{rel}/worksheet" '
                                                 'Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/styles.xml", f"<styleSheet><numFmts>{formats}</numFmts><cellXfs>{xfs}</cellXfs></styleSheet>")
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet><sheetData><row r="1">{cells}</row></sheetData></worksheet>')
    return path


def same(got, want):
    if isinstance(want, float):
        return isinstance(got, (int, float)) and got == pytest.approx(want, abs=1e-9)
    return got == want and type(got) is type(want)


@pytest.fixture(params=[mac_by_openpyxl, mac_by_hand], ids=["openpyxl", "by_hand"])
def mac_book(request, tmp_path):
    return request.param(str(tmp_path / "mac.xlsx"))


@pytest.mark.parametrize("col", range(1, len(MAC_COLUMNS) + 1), ids=MAC_IDS)
def test_1904_dates_and_date_times_are_rebased(mac_book, col):
    got = quorvel.load_workbook(mac_book).get_cell(1, col)
    want = MAC_COLUMNS[col - 1][4]
    assert same(got, want), (got, want)


def test_1904_date_times_keep_their_day_beside_its_date(mac_book):
    vm = quorvel.load_workbook(mac_book)
    vm.set_cell_formula(2, 1, "=C1-A1")
    assert vm.get_cell(2, 1) == pytest.approx(QUARTER_TO_TWO)


def from_1900_count(v):
    """A day count of the 1900 system as the moment it names."""
    return datetime.datetime(1899, 12, 30) + datetime.timedelta(days=v)


def mac_row_as_read_by(reader, path):
    if reader == "quorvel":
        vm = quorvel.load_workbook(path)
        return [vm.get_cell(1, c) for c in range(1, len(MAC_COLUMNS) + 1)]
    if reader == "openpyxl":
        openpyxl = pytest.importorskip("openpyxl")
        return list(next(openpyxl.load_workbook(path).worksheets[0].values))
    pandas = pytest.importorskip("pandas")
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", "The default engine for reading")
        return pandas.read_excel(path, header=None).iloc[0].tolist()


@pytest.mark.parametrize("reader", ["quorvel", "openpyxl", "pandas"])
def test_a_1904_workbook_saved_again_names_the_same_moments(mac_book, tmp_path, reader):
    saved = str(tmp_path / "saved.xlsx")
    quorvel.load_workbook(mac_book).save_workbook(saved)
    with zipfile.ZipFile(saved) as z:
        assert "date1904" not in z.read("xl/workbook.xml").decode()
    row = mac_row_as_read_by(reader, saved)
    for (name, _, _, _, want), got in zip(MAC_COLUMNS, row):
        if isinstance(want, datetime.date):
            assert as_day(got) == want, name
        else:
            # Numbers of the 1900 system: a date-time names its moment.
            assert same(float(got), float(want)), (name, got, want)
    moment = from_1900_count(float(row[2]))
    assert abs(moment - MOMENT) < datetime.timedelta(seconds=1)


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


# --- .ods dates decided by their data styles ----------------------------------------

ODF = "urn:oasis:names:tc:opendocument:xmlns"
ODS_NS = (f'xmlns:office="{ODF}:office:1.0" xmlns:style="{ODF}:style:1.0" xmlns:table="{ODF}:table:1.0" '
          f'xmlns:text="{ODF}:text:1.0" xmlns:number="{ODF}:datastyle:1.0"')
# The date-time style an office suite writes for "2024-01-15 10:30:00", and
# a date style.
DATE_TIME_STYLE = (
    '<number:date-style style:name="N50"><number:year number:style="long"/><number:text>-</number:text>'
    '<number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>'
    '<number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text>'
    '<number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/>'
    '</number:date-style>')
DATE_STYLE = ('<number:date-style style:name="N37"><number:day/><number:text>.</number:text><number:month/>'
              '<number:text>.</number:text><number:year number:style="long"/></number:date-style>')


def ods_with_styles(path, automatic, body, common=""):
    content = (f"<office:document-content {ODS_NS}><office:automatic-styles>{automatic}</office:automatic-styles>"
               f'<office:body><office:spreadsheet><table:table table:name="T">{body}</table:table>'
               "</office:spreadsheet></office:body></office:document-content>")
    styles = (f"<office:document-styles {ODS_NS}><office:styles>{common}</office:styles>"
              "<office:automatic-styles/></office:document-styles>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet", zipfile.ZIP_STORED)
        z.writestr("content.xml", content)
        z.writestr("styles.xml", styles)
    return str(path)


def date_cell(value, style=None):
    named = f' table:style-name="{style}"' if style else ""
    return (f'<table:table-cell{named} office:value-type="date" office:date-value="{value}">'
            "<text:p>x</text:p></table:table-cell>")


def cell_style(name, data=None, parent=None):
    return (f'<style:style style:name="{name}" style:family="table-cell"'
            + (f' style:parent-style-name="{parent}"' if parent else "")
            + (f' style:data-style-name="{data}"' if data else "") + "/>")


# A column of date-times: the value at midnight is written without its time
# part. Where the cells find their style: (automatic styles, common styles,
# columns, the style a cell names, a row's default style).
STAMP_STYLES = {
    "the cell's own": (DATE_TIME_STYLE + cell_style("ce1", "N50"), "", "<table:table-column/>", "ce1", None),
    "the column's default": (DATE_TIME_STYLE + cell_style("ce1", "N50"), "",
                             '<table:table-column table:default-cell-style-name="ce1"/>', None, None),
    "the row's default": (DATE_TIME_STYLE + cell_style("ce1", "N50"), "", "<table:table-column/>", None, "ce1"),
    "a common parent's": (cell_style("ce1", parent="Stamp"), DATE_TIME_STYLE + cell_style("Stamp", "N50"),
                          "<table:table-column/>", "ce1", None),
}
STAMPS = [("2024-01-15T10:30:00", 45306.4375), ("2024-01-15", 45306), ("2024-01-16T23:59:59", 45307 + 86399 / 86400),
          ("2024-01-17T00:00:00", 45308)]


@pytest.mark.parametrize("source", list(STAMP_STYLES))
def test_an_ods_date_time_column_with_a_midnight_value(tmp_path, source):
    automatic, common, columns, named, row_default = STAMP_STYLES[source]
    opening = f'<table:table-row table:default-cell-style-name="{row_default}">' if row_default else "<table:table-row>"
    rows = "".join(f"{opening}{date_cell(v, named)}</table:table-row>" for v, _ in STAMPS)
    vm = quorvel.load_workbook(ods_with_styles(tmp_path / "stamps.ods", automatic, columns + rows, common))
    column = [vm.get_cell(r, 1) for r in range(1, len(STAMPS) + 1)]
    assert column == [want for _, want in STAMPS]
    assert all(isinstance(v, (int, float)) for v in column)
    pandas = pytest.importorskip("pandas")
    assert pandas.api.types.is_float_dtype(vm.cells_df()[1])
    # A save writes the column as numbers again, midnight too.
    saved = str(tmp_path / "again.xlsx")
    vm.save_workbook(saved)
    assert [quorvel.load_workbook(saved).get_cell(r, 1) for r in range(1, len(STAMPS) + 1)] == column


# The cell's data style shows a date without a time: whole days are Dates,
# whatever their form; a date-time keeps its time as a number.
@pytest.mark.parametrize("value, want", [("2024-01-15", datetime.date(2024, 1, 15)),
                                         ("2024-01-15T00:00:00", datetime.date(2024, 1, 15)),
                                         ("2024-01-15T06:00:00", 45306.25)])
def test_an_ods_date_style_makes_whole_days_dates(tmp_path, value, want):
    path = ods_with_styles(tmp_path / "days.ods", DATE_STYLE + cell_style("ce2", "N37"),
                           f"<table:table-row>{date_cell(value, 'ce2')}</table:table-row>")
    got = quorvel.load_workbook(path).get_cell(1, 1)
    assert got == want and type(got) is type(want)


def test_a_damaged_ods_styles_part_fails_the_load(tmp_path):
    path = ods_with_styles(tmp_path / "cut.ods", "", f"<table:table-row>{date_cell('2024-01-15')}</table:table-row>",
                           DATE_STYLE)
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    for damage, message in [(parts["styles.xml"][:60], "the part is cut short: it ends inside an open element"),
                            (b'<?xml version="1.0"?>', "the part is not XML: no root element")]:
        with zipfile.ZipFile(path, "w") as z:
            for n, b in parts.items():
                z.writestr(n, damage if n == "styles.xml" else b)
        with pytest.raises(OSError) as info:
            quorvel.load_workbook(path)
        assert str(info.value) == f"styles.xml: {message}"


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
