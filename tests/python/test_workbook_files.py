"""Workbook files through the public module: load_workbook and Vm.save_workbook.

Fixtures are made at test time: by quorvel itself, by openpyxl, XlsxWriter and
odfpy, and by hand with zipfile for the damaged and unusual packages.
"""
import datetime
import math
import os
import resource
import signal
import stat
import struct
import warnings
import xml.etree.ElementTree as ElementTree
import zipfile

import pytest

import quorvel
from quorvel import ExcelError, Vm

# --- helpers ------------------------------------------------------------------

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WS_TYPE = REL_NS + "/worksheet"


def write_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    """entries: list of (name, text or bytes)."""
    with zipfile.ZipFile(path, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return str(path)


def xlsx_entries(sheets, shared=None, extra=()):
    """A minimal package: sheets is a list of (name, sheetData XML)."""
    wb = "".join(f'<sheet name="{n}" sheetId="{i}" r:id="rId{i}"/>' for i, (n, _) in enumerate(sheets, 1))
    rels = "".join(
        f'<Relationship Id="rId{i}" Type="{WS_TYPE}" Target="worksheets/sheet{i}.xml"/>' for i in range(1, len(sheets) + 1)
    )
    entries = [
        ("xl/workbook.xml", f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheets>{wb}</sheets></workbook>'),
        ("xl/_rels/workbook.xml.rels", f"<Relationships>{rels}</Relationships>"),
    ]
    for i, (_, data) in enumerate(sheets, 1):
        entries.append((f"xl/worksheets/sheet{i}.xml", f'<worksheet xmlns="{MAIN_NS}"><sheetData>{data}</sheetData></worksheet>'))
    if shared is not None:
        entries.append(("xl/sharedStrings.xml", f'<sst xmlns="{MAIN_NS}">{shared}</sst>'))
    entries.extend(extra)
    return entries


def load_error(path, exc=OSError):
    with pytest.raises(exc) as info:
        quorvel.load_workbook(str(path))
    return str(info.value)


def patch_headers(data, method=None, flags=0):
    """Sets the method and ORs flag bits into every local and central header."""
    b = bytearray(data)
    for sig, flag_at, method_at in ((b"PK\x03\x04", 6, 8), (b"PK\x01\x02", 8, 10)):
        at = b.find(sig)
        while at >= 0:
            (old,) = struct.unpack_from("<H", b, at + flag_at)
            struct.pack_into("<H", b, at + flag_at, old | flags)
            if method is not None:
                struct.pack_into("<H", b, at + method_at, method)
            at = b.find(sig, at + 4)
    return bytes(b)


# --- round trips ----------------------------------------------------------------

ROUND_TRIP = {
    (1, 1): 42,
    (1, 2): -(2**63),
    (1, 3): 2**63 - 1,
    (2, 1): 2.5,
    (2, 2): -1e-7,
    (2, 3): 1e300,
    (2, 4): 0.1 + 0.2,
    (3, 1): "text",
    (3, 2): "  spaced  ",
    (3, 3): "café € & <tags> \"q\" 'a' 😀",
    (3, 4): "two\nlines",
    (4, 1): True,
    (4, 2): False,
    (9, 30): 9,
    (1000, 16384): "far",
}


@pytest.mark.parametrize("suffix", [".xlsx", ".ods"])
def test_round_trip_of_every_value_kind(tmp_path, suffix):
    vm = Vm()
    vm.set_sheet("Data")
    for (r, c), v in ROUND_TRIP.items():
        vm.set_cell(r, c, v)
    vm.set_cell(5, 1, 2.0)  # whole floats come back as integers
    vm.set_cell(6, 1, ExcelError("#REF!"))  # errors come back as their texts
    vm.set_cell(6, 2, ExcelError("#N/A"))
    vm.set_cell(6, 3, "#N/A")
    vm.set_cell(7, 1, math.nan)  # non-finite numbers are written as #NUM!
    vm.set_cell(7, 2, math.inf)
    vm.set_cell(7, 3, -math.inf)
    vm.set_cell(8, 1, None)
    vm.set_sheet("Archive")
    vm.set_cell(1, 1, "text")
    path = str(tmp_path / ("book" + suffix))
    vm.save_workbook(path)

    back = quorvel.load_workbook(path)
    assert back.sheet_names() == ["sheet1", "Data", "Archive"]
    want = dict(ROUND_TRIP)
    want.update({(5, 1): 2, (6, 1): "#REF!", (6, 2): "#N/A", (6, 3): "#N/A"})
    want.update({(7, 1): "#NUM!", (7, 2): "#NUM!", (7, 3): "#NUM!"})
    got = back.get_sheet("data")
    assert got == want
    assert type(got[(5, 1)]) is int and type(got[(2, 1)]) is float
    assert back.get_sheet("archive") == {(1, 1): "text"}
    assert back.get_sheet("sheet1") == {}


@pytest.mark.parametrize("suffix", [".xlsx", ".ods"])
def test_formula_cells_are_saved_as_values(tmp_path, suffix):
    vm = Vm()
    vm.set_cell(1, 1, 20)
    vm.set_cell_formula(1, 2, "=A1*2+0.5")
    path = str(tmp_path / ("f" + suffix))
    vm.save_workbook(path)
    assert quorvel.load_workbook(path).get_sheet("sheet1") == {(1, 1): 20, (1, 2): 40.5}


def test_one_far_cell_makes_a_small_ods(tmp_path):
    vm = Vm()
    vm.set_cell(1_000_000, 16_000, 1)
    path = tmp_path / "far.ods"
    vm.save_workbook(str(path))
    assert path.stat().st_size < 4096
    assert quorvel.load_workbook(str(path)).cells() == {(1_000_000, 16_000): 1}


def test_saved_packages_have_fixed_entries(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, "x")
    xlsx = str(tmp_path / "a.TXT")  # any other ending gets an xlsx package
    ods = str(tmp_path / "a.ODS")
    vm.save_workbook(xlsx)
    vm.save_workbook(ods)
    with zipfile.ZipFile(xlsx) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == [
            "[Content_Types].xml",
            "_rels/.rels",
            "xl/workbook.xml",
            "xl/_rels/workbook.xml.rels",
            "xl/worksheets/sheet1.xml",
            "xl/sharedStrings.xml",
            "xl/styles.xml",
        ]
        for i in infos:
            assert i.date_time == (1980, 1, 1, 0, 0, 0)
            assert i.compress_type == zipfile.ZIP_DEFLATED
            assert (i.external_attr >> 16) & 0o7777 == 0o644
        assert z.testzip() is None
    with zipfile.ZipFile(ods) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == ["mimetype", "META-INF/manifest.xml", "styles.xml", "content.xml"]
        assert infos[0].compress_type == zipfile.ZIP_STORED
        assert z.read("mimetype") == b"application/vnd.oasis.opendocument.spreadsheet"


def test_saving_twice_gives_the_same_bytes(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, 1.5)
    a, b = tmp_path / "a.xlsx", tmp_path / "b.xlsx"
    vm.save_workbook(str(a))
    vm.save_workbook(str(b))
    assert a.read_bytes() == b.read_bytes()


@pytest.mark.parametrize("rows", [200, 20_000], ids=["small", "parts-with-workers"])
def test_loads_and_saves_run_side_by_side_in_threads(tmp_path, rows):
    # Loading and saving let go of the interpreter lock; threads sharing one
    # Vm and threads with their own must all see whole, correct workbooks.
    # Large sheets are also inflated and stored by the loader's own threads.
    import threading

    shared = Vm()
    for r in range(1, rows + 1):
        shared.set_cell(r, 1, r)
        shared.set_cell(r, 2, f"t{r % 7}")
        shared.set_cell(r, 3, r / 8)
        shared.set_cell(r, 4, r % 2 == 0)
    expected = shared.cells()
    errors = []

    def work(k):
        try:
            for ext in ("xlsx", "ods"):
                path = str(tmp_path / f"t{k}.{ext}")
                shared.save_workbook(path)
                assert quorvel.load_workbook(path).cells() == expected
                assert shared.cells() == expected
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    data = {p.name: p.read_bytes() for p in tmp_path.iterdir() if p.suffix == ".xlsx"}
    assert len(set(data.values())) == 1


def test_odfpy_opens_our_ods(tmp_path):
    pytest.importorskip("odf")
    from odf import opendocument, table, teletype

    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell(1, 3, "a & b")
    vm.set_cell(3, 2, True)
    path = str(tmp_path / "ours.ods")
    vm.save_workbook(path)
    doc = opendocument.load(path)
    rows = doc.spreadsheet.getElementsByType(table.Table)[0].getElementsByType(table.TableRow)
    texts = [[teletype.extractText(c) for c in r.getElementsByType(table.TableCell)] for r in rows]
    assert texts == [["1", "", "a & b"], [""], ["", "TRUE", ""]]


ODF = "urn:oasis:names:tc:opendocument:xmlns"
ODF_NS = {"office": f"{ODF}:office:1.0", "style": f"{ODF}:style:1.0", "table": f"{ODF}:table:1.0",
          "text": f"{ODF}:text:1.0", "number": f"{ODF}:datastyle:1.0"}


def odf(name):
    prefix, local = name.split(":")
    return f"{{{ODF_NS[prefix]}}}{local}"


def test_ods_dates_and_booleans_are_shown_by_their_data_styles(tmp_path):
    # An office suite shows a value by its cell's data style: a date as a
    # date (not 45306), a Boolean as TRUE or FALSE (not 1 or 0).
    values = [datetime.date(2024, 1, 15), True, False, 42, 2.5, "text", datetime.date(1900, 1, 1)]
    vm = Vm()
    for col, value in enumerate(values, 1):
        vm.set_cell(1, col, value)
    vm.set_cell(2, 1, datetime.date(9999, 12, 31))
    path = str(tmp_path / "shown.ods")
    vm.save_workbook(path)
    with zipfile.ZipFile(path) as z:
        content = ElementTree.fromstring(z.read("content.xml"))
        styles = ElementTree.fromstring(z.read("styles.xml"))
        manifest = z.read("META-INF/manifest.xml").decode()
    assert 'manifest:full-path="styles.xml"' in manifest
    # Cell styles and data styles by name, from both parts.
    cell_styles, data_styles = {}, {}
    for part in (styles.find("office:styles", ODF_NS), content.find("office:automatic-styles", ODF_NS)):
        for st in part.iterfind("style:style", ODF_NS):
            assert st.get(odf("style:family")) == "table-cell"
            cell_styles[st.get(odf("style:name"))] = st
        for kind in ("date-style", "boolean-style"):
            for st in part.iterfind(f"number:{kind}", ODF_NS):
                data_styles[st.get(odf("style:name"))] = st

    def data_style(cell):
        st = cell_styles[cell.get(odf("table:style-name"))]
        return data_styles[st.get(odf("style:data-style-name"))]

    shown = {}
    for r, row in enumerate(content.iter(odf("table:table-row")), 1):
        for c, cell in enumerate(row.iterfind("table:table-cell", ODF_NS), 1):
            kind = cell.get(odf("office:value-type"))
            if kind is None:
                continue
            shown[(r, c)] = kind
            if kind == "date":
                ds = data_style(cell)
                assert ds.tag == odf("number:date-style")
                parts = [e.tag.split("}")[1] for e in ds]
                assert {"year", "month", "day"} <= set(parts) and not {"hours", "minutes", "seconds"} & set(parts)
            elif kind == "boolean":
                assert data_style(cell).tag == odf("number:boolean-style")
                assert [e.tag for e in data_style(cell)] == [odf("number:boolean")]
            else:
                assert odf("table:style-name") not in cell.attrib
    assert shown == {(1, 1): "date", (1, 2): "boolean", (1, 3): "boolean", (1, 4): "float", (1, 5): "float",
                     (1, 6): "string", (1, 7): "date", (2, 1): "date"}
    # Read back as written, by quorvel and by odfpy.
    assert quorvel.load_workbook(path).cells() == vm.cells()
    pytest.importorskip("odf")
    from odf import number, opendocument, style, table, teletype

    doc = opendocument.load(path)
    cells = doc.spreadsheet.getElementsByType(table.Table)[0].getElementsByType(table.TableCell)
    got = [(c.getAttribute("valuetype"), c.getAttribute("datevalue") or c.getAttribute("booleanvalue")
            or c.getAttribute("value"), c.getAttribute("stylename"), teletype.extractText(c)) for c in cells[:8]]
    assert got == [("date", "2024-01-15", "ceDate", "2024-01-15"), ("boolean", "true", "ceBoolean", "TRUE"),
                   ("boolean", "false", "ceBoolean", "FALSE"), ("float", "42", None, "42"),
                   ("float", "2.5", None, "2.5"), ("string", None, None, "text"),
                   ("date", "1900-01-01", "ceDate", "1900-01-01"), ("date", "9999-12-31", "ceDate", "9999-12-31")]
    assert [s.getAttribute("name") for s in doc.styles.getElementsByType(number.DateStyle)] == ["NDate"]
    assert [s.getAttribute("name") for s in doc.styles.getElementsByType(number.BooleanStyle)] == ["NBoolean"]
    auto = {s.getAttribute("name"): s.getAttribute("datastylename")
            for s in doc.automaticstyles.getElementsByType(style.Style)}
    assert auto == {"ceDate": "NDate", "ceBoolean": "NBoolean"}


# --- files from other producers ----------------------------------------------------


def test_openpyxl_workbook(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.cell.rich_text import CellRichText, TextBlock
    from openpyxl.cell.text import InlineFont

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "First"
    ws["A1"] = 1
    ws["B1"] = 2.5
    ws["C1"] = "text"
    ws["D1"] = True
    ws["E1"] = datetime.date(2024, 1, 31)
    ws["F1"] = datetime.datetime(2024, 1, 31, 6, 0)
    ws["G1"] = CellRichText(["ab", TextBlock(InlineFont(b=True), "cd")])
    ws["H1"] = "#N/A"
    ws["A2"] = "=A1+1"  # no cached value: nothing to load
    ws["C3"] = ""
    ws.merge_cells("A5:B6")
    ws.row_dimensions[3].hidden = True
    ws.column_dimensions["C"].hidden = True
    wb.create_sheet("Second")["B2"] = "x"
    hidden = wb.create_sheet("Hidden")
    hidden.sheet_state = "hidden"
    hidden["A1"] = 7
    path = str(tmp_path / "openpyxl.xlsx")
    wb.save(path)

    vm = quorvel.load_workbook(path)
    assert vm.sheet_names() == ["First", "Second", "Hidden"]
    assert vm.active_sheet() == "First"
    assert vm.cells() == {
        (1, 1): 1,
        (1, 2): 2.5,
        (1, 3): "text",
        (1, 4): True,
        (1, 5): datetime.date(2024, 1, 31),
        (1, 6): 45322.25,
        (1, 7): "abcd",
        (1, 8): "#N/A",
    }
    assert vm.get_sheet("second") == {(2, 2): "x"}
    assert vm.get_sheet("hidden") == {(1, 1): 7}


def test_openpyxl_iso_dates(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    wb = openpyxl.Workbook()
    wb.iso_dates = True
    ws = wb.active
    ws["A1"] = datetime.date(2024, 1, 31)
    ws["B1"] = datetime.datetime(2024, 1, 31, 18, 0)
    ws["C1"] = datetime.date(1900, 2, 28)
    ws["D1"] = datetime.date(1900, 3, 1)
    path = str(tmp_path / "iso.xlsx")
    wb.save(path)
    with zipfile.ZipFile(path) as z:
        assert 't="d"' in z.read("xl/worksheets/sheet1.xml").decode()
    assert quorvel.load_workbook(path).cells() == {
        (1, 1): datetime.date(2024, 1, 31),
        (1, 2): 45322.75,
        (1, 3): datetime.date(1900, 2, 28),
        (1, 4): datetime.date(1900, 3, 1),
    }


@pytest.mark.parametrize("constant_memory", [False, True])
def test_xlsxwriter_workbook(tmp_path, constant_memory):
    xlsxwriter = pytest.importorskip("xlsxwriter")
    path = str(tmp_path / "xw.xlsx")
    wb = xlsxwriter.Workbook(path, {"constant_memory": constant_memory})
    bold = wb.add_format({"bold": True})
    when = wb.add_format({"num_format": "yyyy-mm-dd hh:mm"})
    ws = wb.add_worksheet("Data")
    ws.write_number(0, 0, 3)
    ws.write_string(0, 1, " padded ")
    ws.write_boolean(0, 2, False)
    ws.write_formula(0, 3, "=A1*2", None, 6)
    ws.write_datetime(0, 4, datetime.datetime(2024, 1, 31, 12, 0), when)
    ws.write_rich_string(0, 5, "a", bold, "b", "c")
    ws.write_formula(0, 6, "=1/0", None, "#DIV/0!")
    ws.write_formula(0, 7, '="x"&"y"', None, "xy")
    ws.write_formula(0, 8, "=1>0", None, True)
    ws.write_number(1, 0, 1e-300)
    ws.write_number(1, 1, -0.5)
    ws.merge_range("A3:C4", "merged", bold)
    ws.set_row(5, None, None, {"hidden": True})
    ws.set_column("H:I", None, None, {"hidden": True})
    ws.write_string(6, 0, "x")
    ws.write_string(7, 0, "x")
    wb.add_worksheet("Empty")
    wb.close()

    vm = quorvel.load_workbook(path)
    assert vm.sheet_names() == ["Data", "Empty"]
    assert vm.cells() == {
        (1, 1): 3,
        (1, 2): " padded ",
        (1, 3): False,
        (1, 4): 6,
        (1, 5): 45322.5,
        (1, 6): "abc",
        (1, 7): "#DIV/0!",
        (1, 8): "xy",
        (1, 9): True,
        (2, 1): 1e-300,
        (2, 2): -0.5,
        (3, 1): "merged",
        (7, 1): "x",
        (8, 1): "x",
    }


def test_odfpy_spreadsheet(tmp_path):
    pytest.importorskip("odf")
    from odf.dc import Creator
    from odf.office import Annotation
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import CoveredTableCell, Table, TableCell, TableRow
    from odf.text import LineBreak, P, S, Span, Tab

    doc = OpenDocumentSpreadsheet()
    table = Table(name="Data")
    row = TableRow()
    row.addElement(TableCell(valuetype="float", value="3"))
    row.addElement(TableCell(valuetype="float", value="2.5"))
    row.addElement(TableCell(valuetype="percentage", value="0.25"))
    row.addElement(TableCell(valuetype="currency", value="12", currency="EUR"))
    row.addElement(TableCell(valuetype="boolean", booleanvalue="true"))
    row.addElement(TableCell(valuetype="date", datevalue="2024-01-31"))
    row.addElement(TableCell(valuetype="date", datevalue="2024-01-31T18:00:00"))
    row.addElement(TableCell(valuetype="time", timevalue="PT06H00M00S"))
    table.addElement(row)

    row = TableRow()
    cell = TableCell(valuetype="string")
    note = Annotation()
    note.addElement(Creator(text="me"))
    note.addElement(P(text="a comment"))
    cell.addElement(note)
    p = P(text="a")
    p.addElement(S(c=3))
    p.addText("b")
    p.addElement(Tab())
    p.addText("c")
    p.addElement(LineBreak())
    p.addText("d")
    p.addElement(Span(text="e"))
    cell.addElement(p)
    cell.addElement(P(text="second"))
    row.addElement(cell)
    space = TableCell(valuetype="string")
    space.addElement(P(text=" "))
    row.addElement(space)
    row.addElement(TableCell(numbercolumnsrepeated=3))
    spanned = TableCell(valuetype="string", numbercolumnsspanned=2, numberrowsspanned=2)
    spanned.addElement(P(text="span"))
    row.addElement(spanned)
    row.addElement(CoveredTableCell())
    table.addElement(row)
    table.addElement(TableRow(numberrowsrepeated=3))
    row = TableRow()
    row.addElement(TableCell(valuetype="float", value="-1e3"))
    table.addElement(row)
    doc.spreadsheet.addElement(table)
    other = Table(name="Ölmenge")
    row = TableRow()
    row.addElement(TableCell(valuetype="string", stringvalue="ignored"))
    other.addElement(row)
    doc.spreadsheet.addElement(other)
    path = str(tmp_path / "odf.ods")
    doc.save(path)

    vm = quorvel.load_workbook(path)
    assert vm.sheet_names() == ["Data", "Ölmenge"]
    assert vm.cells() == {
        (1, 1): 3,
        (1, 2): 2.5,
        (1, 3): 0.25,
        (1, 4): 12,
        (1, 5): True,
        (1, 6): datetime.date(2024, 1, 31),
        (1, 7): 45322.75,
        (1, 8): 0.25,
        (2, 1): "a   b\tc\nde\nsecond",
        (2, 2): " ",
        (2, 6): "span",
        (6, 1): -1000,
    }
    assert vm.get_sheet("ölmenge") == {}


# --- hand-made packages: the mends ------------------------------------------------


def test_shared_strings_empty_items_rich_and_phonetic_runs(tmp_path):
    shared = (
        "<si><t>zero</t></si><si/><si><t>two</t></si>"
        '<si><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space="preserve">ch </t></r></si>'
        '<si><t>漢字</t><rPh sb="0" eb="2"><t>かんじ</t></rPh></si>'
    )
    cells = "".join(f'<c r="{"ABCDE"[i]}1" t="s"><v>{i}</v></c>' for i in range(5))
    inline = '<c r="F1" t="inlineStr"><is><r><t>a</t></r><r><t>b</t></r><rPh><t>x</t></rPh></is></c>'
    path = write_zip(tmp_path / "sst.xlsx", xlsx_entries([("S", f"<row>{cells}{inline}</row>")], shared))
    assert quorvel.load_workbook(path).cells() == {
        (1, 1): "zero",
        (1, 2): "",
        (1, 3): "two",
        (1, 4): "rich ",
        (1, 5): "漢字",
        (1, 6): "ab",
    }


def test_rows_and_cells_without_references(tmp_path):
    data = (
        "<row><c><v>1</v></c><c><v>2</v></c></row>"
        '<row><c t="b"><v>1</v></c></row>'
        '<row r="5"><c r="C5"><v>3</v></c><c><v>4</v></c></row>'
        "<row><c><v>5</v></c></row>"
    )
    path = write_zip(tmp_path / "noref.xlsx", xlsx_entries([("S", data)]))
    assert quorvel.load_workbook(path).cells() == {
        (1, 1): 1,
        (1, 2): 2,
        (2, 1): True,
        (5, 3): 3,
        (5, 4): 4,
        (6, 1): 5,
    }


def test_xlsx_reader_rules(tmp_path):
    data = (
        '<row r="1"><c r="A1"><v> 42 </v></c><c r="B1"><v xml:space="preserve"> 42 </v></c>'
        '<c r="C1"><v>1.0</v></c><c r="D1"><v>1e3</v></c><c r="E1" t="b"><v>true</v></c>'
        '<c r="F1" t="s"><v>0</v></c><c r="G1" t="str"><v></v></c><c r="H1" t="n"><v></v></c>'
        '<c r="I1" t="e"><v>#VALUE!</v></c><c r="J1"><v>9223372036854775808</v></c>'
        '<c r="K1" t="d"><v>not a date</v></c><c r="A0"><v>1</v></c></row>'
    )
    wb = ("xl/workbook.xml", "")
    entries = [e for e in xlsx_entries([("Kept Case", data)], "<si><t>only</t></si>") if e[0] != wb[0]]
    entries.append(
        (
            "xl/workbook.xml",
            f'<workbook xmlns:r="{REL_NS}"><sheets><sheet name="Kept Case" r:id="rId1"/>'
            '<sheet name="NoRel" r:id="rId7"/><sheet name="Open" r:id="rId1"></sheet></sheets></workbook>',
        )
    )
    path = write_zip(tmp_path / "rules.XLSM", entries)
    vm = quorvel.load_workbook(path)
    assert vm.sheet_names() == ["Kept Case"]
    assert vm.cells() == {
        (1, 1): 42,
        (1, 3): 1,
        (1, 4): 1000,
        (1, 5): False,
        (1, 6): "only",
        (1, 7): "",
        (1, 9): "#VALUE!",
        (1, 10): 2**63 - 1,
    }


def test_part_named_by_several_sheets(tmp_path):
    wb = '<sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId2"/>'
    rels = (
        f'<Relationship Id="rId1" Type="{WS_TYPE}" Target="/xl/worksheets/s.xml"/>'
        f'<Relationship Id="rId2" Type="{WS_TYPE}" Target="worksheets/s.xml"/>'
    )
    path = write_zip(
        tmp_path / "shared.xlsx",
        [
            ("xl/workbook.xml", f'<workbook xmlns:r="{REL_NS}"><sheets>{wb}</sheets></workbook>'),
            ("xl/_rels/workbook.xml.rels", f"<Relationships>{rels}</Relationships>"),
            ("xl/worksheets/s.xml", '<worksheet><sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData></worksheet>'),
        ],
    )
    vm = quorvel.load_workbook(path)
    assert vm.get_sheet("a") == vm.get_sheet("b") == {(1, 1): 7}


# --- failures ----------------------------------------------------------------------


@pytest.mark.parametrize("name", ["book.xls", "book.xlsx.bak", "book.csv", "xls", "book", "book.xlsb"])
def test_unsupported_extensions(tmp_path, name):
    path = tmp_path / name
    path.write_bytes(b"PK")
    assert load_error(path) == f"unsupported file format: {path}"


def test_opening_failures(tmp_path):
    missing = tmp_path / "missing.XLSX"
    assert load_error(missing, FileNotFoundError) == f"[Errno 2] No such file or directory (os error 2): '{missing}'"
    text = tmp_path / "text.xlsx"
    text.write_text("just some text, long enough to be taken for an archive at first sight\n")
    assert load_error(text) == "invalid Zip archive: Not a zip archive"
    empty = tmp_path / "empty.ods"
    empty.write_bytes(b"")
    assert load_error(empty) == "invalid Zip archive: Not a zip archive"
    folder = tmp_path / "folder.xlsx"
    folder.mkdir()
    assert load_error(folder, IsADirectoryError) == f"[Errno 21] i/o error: Is a directory (os error 21): '{folder}'"


def test_missing_required_parts(tmp_path):
    entries = xlsx_entries([("S", "")])
    no_wb = write_zip(tmp_path / "a.xlsx", [e for e in entries if e[0] != "xl/workbook.xml"])
    assert load_error(no_wb) == "xl/workbook.xml: specified file not found in archive"
    no_rels = write_zip(tmp_path / "b.xlsx", [e for e in entries if e[0] != "xl/_rels/workbook.xml.rels"])
    assert load_error(no_rels) == "xl/_rels/workbook.xml.rels: specified file not found in archive"
    no_content = write_zip(tmp_path / "c.ods", [("mimetype", "application/vnd.oasis.opendocument.spreadsheet")])
    assert load_error(no_content) == "content.xml: specified file not found in archive"


@pytest.mark.parametrize(
    "method, message",
    [
        (zipfile.ZIP_BZIP2, "xl/workbook.xml: unsupported Zip archive: Compression method not supported"),
        (zipfile.ZIP_LZMA, "xl/workbook.xml: unsupported Zip archive: Compression method not supported"),
    ],
)
def test_other_compression_methods_are_refused(tmp_path, method, message):
    path = write_zip(tmp_path / "m.xlsx", xlsx_entries([("S", "")]), method)
    assert load_error(path) == message


def test_damaged_entries(tmp_path):
    entries = xlsx_entries([("S", '<row r="1"><c r="A1"><v>1</v></c></row>')])
    stored = tmp_path / "stored.xlsx"
    write_zip(stored, entries, zipfile.ZIP_STORED)
    data = stored.read_bytes()

    encrypted = tmp_path / "enc.xlsx"
    encrypted.write_bytes(patch_headers(data, flags=1))
    assert load_error(encrypted) == "xl/workbook.xml: unsupported Zip archive: Password required to decrypt file"

    bad_crc = tmp_path / "crc.xlsx"
    at = data.find(b"<sheets>")
    bad_crc.write_bytes(data[:at] + b"<SHEETS>" + data[at + 8 :])
    assert load_error(bad_crc) == "xl/workbook.xml: Invalid checksum"

    deflated = tmp_path / "deflated.xlsx"
    write_zip(deflated, [("xl/workbook.xml", "<workbook>" + "x" * 5000 + "</workbook>")] + entries[1:])
    raw = bytearray(deflated.read_bytes())
    name_end = raw.find(b"xl/workbook.xml") + len("xl/workbook.xml")
    raw[name_end : name_end + 8] = b"\xff" * 8
    deflated.write_bytes(bytes(raw))
    assert load_error(deflated) == "xl/workbook.xml: corrupt deflate stream"

    latin1 = write_zip(tmp_path / "latin1.xlsx", [("xl/workbook.xml", "<workbook>caf\xe9</workbook>".encode("latin-1"))] + entries[1:])
    assert load_error(latin1) == "xl/workbook.xml: stream did not contain valid UTF-8"


@pytest.mark.parametrize("refers", [False, True])
def test_optional_parts_that_fail_are_skipped(tmp_path, refers):
    # Shared strings in a form no reader here takes are skipped, unless a
    # cell refers to one; a sheet the package lacks fails the load
    # (test_file_damage.py).
    first = '<c r="A1" t="s"><v>0</v></c>' if refers else '<c r="A1"><v>1</v></c>'
    entries = xlsx_entries(
        [("Good", f'<row r="1">{first}<c r="B1"><v>2</v></c></row>'), ("Other", "")],
        "<si><t>s</t></si>",
    )
    with zipfile.ZipFile(tmp_path / "opt.xlsx", "w") as z:
        for name, data in entries:
            z.writestr(name, data, zipfile.ZIP_BZIP2 if name == "xl/sharedStrings.xml" else zipfile.ZIP_DEFLATED)
    if refers:
        assert load_error(tmp_path / "opt.xlsx") == (
            "xl/sharedStrings.xml: unsupported Zip archive: Compression method not supported, "
            "and cell A1 of xl/worksheets/sheet1.xml refers to shared string 0")
        return
    vm = quorvel.load_workbook(str(tmp_path / "opt.xlsx"))
    assert vm.sheet_names() == ["Good", "Other"]
    assert vm.cells() == {(1, 1): 1, (1, 2): 2}


def test_workbooks_without_sheets(tmp_path):
    no_sheets = write_zip(
        tmp_path / "none.xlsx",
        [
            ("xl/workbook.xml", '<workbook><sheets><sheet name="S" r:id="rId1"></sheet></sheets></workbook>'),
            ("xl/_rels/workbook.xml.rels", "<Relationships/>"),
        ],
    )
    assert load_error(no_sheets, ValueError) == "Workbook has no sheets"
    no_tables = write_zip(tmp_path / "none.ods", [("content.xml", "<office:document-content/>")])
    assert load_error(no_tables, ValueError) == "Workbook has no sheets"


def test_nul_in_paths(tmp_path):
    with pytest.raises(ValueError):
        quorvel.load_workbook(str(tmp_path / "a\0.xlsx"))
    with pytest.raises(ValueError):
        Vm().save_workbook(str(tmp_path / "a\0.xlsx"))
    assert list(tmp_path.iterdir()) == []


def test_save_failures(tmp_path):
    target = tmp_path / "no such folder" / "x.xlsx"
    with pytest.raises(FileNotFoundError) as info:
        Vm().save_workbook(str(target))
    assert str(info.value) == f"[Errno 2] No such file or directory (os error 2): '{target}'"
    assert not (tmp_path / "no such folder").exists()
    folder = tmp_path / "folder.xlsx"
    folder.mkdir()
    with pytest.raises(IsADirectoryError) as info:
        Vm().save_workbook(str(folder))
    assert str(info.value) == f"[Errno 21] not a regular file: '{folder}'"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["folder.xlsx"]


def test_a_failed_save_keeps_the_previous_file(tmp_path):
    path = tmp_path / "keep.xlsx"
    vm = Vm()
    vm.set_cell(1, 1, "old")
    vm.save_workbook(str(path))
    before = path.read_bytes()
    for r in range(1, 20001):
        vm.set_cell(r, 2, r / 7)
    # A file-size limit makes the write fail half way, whoever runs the test.
    old_limit = resource.getrlimit(resource.RLIMIT_FSIZE)
    old_handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, old_limit[1]))
    try:
        with pytest.raises(OSError) as info:
            vm.save_workbook(str(path))
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, old_limit)
        signal.signal(signal.SIGXFSZ, old_handler)
    assert str(info.value) == f"[Errno 27] File too large (os error 27): '{path}'"
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["keep.xlsx"]
    assert quorvel.load_workbook(str(path)).cells() == {(1, 1): "old"}


# --- files other programs read ------------------------------------------------------

PLAIN = {
    (1, 1): 1,
    (1, 2): 2.5,
    (1, 3): "text",
    (1, 4): True,
    (2, 2): "_x0041_",
    (3, 1): "tab\tline\nfeed",
}
# Texts whose characters need the _xHHHH_ escapes in .xlsx; not every reader
# decodes all of these (openpyxl keeps control escapes as written).
ESCAPED = {(2, 1): "ctl\x01\x00end", (2, 3): "a & <b> _x005F_", (2, 4): "\ufffe"}
FOR_OTHERS = PLAIN | ESCAPED
# .ods leaves out what XML forbids; a text left empty is no value.
FOR_OTHERS_ODS = PLAIN | {(2, 1): "ctlend", (2, 3): "a & <b> _x005F_"}


def saved_for_others(tmp_path, suffix):
    vm = Vm()
    vm.set_sheet("Data")
    for (r, c), v in FOR_OTHERS.items():
        vm.set_cell(r, c, v)
    path = str(tmp_path / ("others" + suffix))
    vm.save_workbook(path)
    return path


def stored(rows):
    """Rows of values as {(row, col): value}, empty cells left out."""
    return {
        (r, c): v
        for r, row in enumerate(rows, 1)
        for c, v in enumerate(row, 1)
        if v is not None and v == v and v != ""
    }


@pytest.mark.parametrize("suffix", [".xlsx", ".ods"])
def test_our_files_are_well_formed_and_stable(tmp_path, suffix):
    path = saved_for_others(tmp_path, suffix)
    (tmp_path / "again").mkdir()
    again = saved_for_others(tmp_path / "again", suffix)
    with open(path, "rb") as a, open(again, "rb") as b:
        assert a.read() == b.read()
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name != "mimetype":
                ElementTree.fromstring(z.read(name))
    want = FOR_OTHERS if suffix == ".xlsx" else FOR_OTHERS_ODS
    assert quorvel.load_workbook(path).get_sheet("data") == want


def test_openpyxl_and_pandas_read_our_xlsx(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    pandas = pytest.importorskip("pandas")
    path = saved_for_others(tmp_path, ".xlsx")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        # pandas' notice about its future default engine concerns no file.
        warnings.filterwarnings("ignore", "The default engine for reading")
        book = openpyxl.load_workbook(path)
        frame = pandas.read_excel(path, sheet_name="Data", header=None)
    assert [str(w.message) for w in caught] == []
    assert book.sheetnames == ["sheet1", "Data"]
    for rows in (book["Data"].values, frame.values.tolist()):
        got = stored(rows)
        assert got.keys() == FOR_OTHERS.keys()
        assert {k: got[k] for k in PLAIN} == PLAIN


@pytest.mark.parametrize("suffix", [".xlsx", ".ods"])
def test_calamine_reads_our_files(tmp_path, suffix):
    calamine = pytest.importorskip("python_calamine")
    path = saved_for_others(tmp_path, suffix)
    book = calamine.CalamineWorkbook.from_path(path)
    assert book.sheet_names == ["sheet1", "Data"]
    want = FOR_OTHERS if suffix == ".xlsx" else FOR_OTHERS_ODS
    assert stored(book.get_sheet_by_name("Data").to_python()) == want


def test_odfpy_reads_our_ods_texts(tmp_path):
    pytest.importorskip("odf")
    from odf import opendocument, table, teletype, text

    def cell_text(cell):
        # Each line of a cell is a paragraph of its own.
        return "\n".join(teletype.extractText(p) for p in cell.getElementsByType(text.P))

    doc = opendocument.load(saved_for_others(tmp_path, ".ods"))
    (first,) = [t for t in doc.spreadsheet.getElementsByType(table.Table) if t.getAttribute("name") == "Data"]
    rows = [[cell_text(c) for c in r.getElementsByType(table.TableCell)] for r in first.getElementsByType(table.TableRow)]
    want = {k: ("TRUE" if v is True else str(v)) for k, v in FOR_OTHERS_ODS.items()}
    assert stored(rows) == want


def test_xlsx_escapes_from_other_writers(tmp_path):
    shared = "<si><t>_x0041__x000D_</t></si><si><t>_x005F_x0041_</t></si><si><t>_xD83D__xDE00_</t></si>"
    cells = "".join(f'<c r="{"ABC"[i]}1" t="s"><v>{i}</v></c>' for i in range(3))
    inline = '<c r="D1" t="inlineStr"><is><t>_x0007_</t></is></c><c r="E1" t="str"><v>_x0042_</v></c>'
    path = write_zip(tmp_path / "esc.xlsx", xlsx_entries([("S_x0031_", f"<row>{cells}{inline}</row>")], shared))
    vm = quorvel.load_workbook(path)
    assert vm.sheet_names() == ["S1"]
    assert vm.get_sheet("s1") == {(1, 1): "A\r", (1, 2): "_x0041_", (1, 3): "\U0001F600", (1, 4): "\x07", (1, 5): "B"}


# --- sheets, dates and texts as other programs read them ---------------------------


def read_sheets_by(reader, path):
    """(sheet names, rows of the first sheet) as `reader` sees the file."""
    if reader == "quorvel":
        vm = quorvel.load_workbook(path)
        cells = vm.get_sheet(vm.sheet_names()[0])
        width = max((c for _, c in cells), default=0)
        height = max((r for r, _ in cells), default=0)
        return vm.sheet_names(), [[cells.get((r, c)) for c in range(1, width + 1)] for r in range(1, height + 1)]
    if reader == "openpyxl":
        openpyxl = pytest.importorskip("openpyxl")
        book = openpyxl.load_workbook(path)
        return book.sheetnames, [list(r) for r in book.worksheets[0].values]
    if reader == "pandas":
        pandas = pytest.importorskip("pandas")
        with warnings.catch_warnings():
            warnings.filterwarnings("ignore", "The default engine for reading")
            names = pandas.ExcelFile(path).sheet_names
            frame = pandas.read_excel(path, header=None)  # the first sheet
        return names, frame.values.tolist()
    calamine = pytest.importorskip("python_calamine")
    book = calamine.CalamineWorkbook.from_path(path)
    return book.sheet_names, book.get_sheet_by_index(0).to_python()


READERS = [
    ("quorvel", ".xlsx"),
    ("quorvel", ".ods"),
    ("openpyxl", ".xlsx"),
    ("pandas", ".xlsx"),
    ("pandas", ".ods"),
    ("calamine", ".xlsx"),
    ("calamine", ".ods"),
]


@pytest.mark.parametrize("reader, suffix", READERS)
def test_sheets_keep_their_order_names_and_number(tmp_path, reader, suffix):
    openpyxl = pytest.importorskip("openpyxl")
    made = openpyxl.Workbook()
    made.active.title = "Sales"
    made.active.append(["region", "total"])
    made.create_sheet("Empty")
    made.create_sheet("Notes")["A1"] = "note"
    source = str(tmp_path / "three.xlsx")
    made.save(source)

    vm = quorvel.load_workbook(source)
    assert vm.sheet_names() == ["Sales", "Empty", "Notes"]
    assert vm.active_sheet() == "Sales"
    vm.run('Sub t()\nRange("B2").Value = 7\nSheets("NOTES").Range("A2").Value = "later"\n'
           'Sheets.Add.Name = "Summary"\nEnd Sub', "t")
    path = str(tmp_path / ("saved" + suffix))
    vm.save_workbook(path)

    names, rows = read_sheets_by(reader, path)
    assert names == ["Sales", "Empty", "Notes", "Summary"]
    assert stored(rows) == {(1, 1): "region", (1, 2): "total", (2, 2): 7}
    assert quorvel.load_workbook(path).get_sheet("notes") == {(1, 1): "note", (2, 1): "later"}


# (text, whether the reader keeps it: pandas' .ods reader drops tab elements)
SAVED_TEXTS = [
    "  padded  ",
    " ",
    "a\r\nb",
    "a\rb",
    "\r\n",
    "a \n  b",
    "two  spaces  inside",
    "\tx  y\t",
    "tab\tinside",
]


def as_day(v):
    """A reader's date or timestamp as a datetime.date."""
    return v.date() if isinstance(v, datetime.datetime) or hasattr(v, "to_pydatetime") else v


@pytest.mark.parametrize("reader, suffix", READERS)
def test_dates_and_texts_as_other_programs_read_them(tmp_path, reader, suffix):
    vm = Vm()
    vm.set_cell_formula(1, 1, "=DATE(2024,1,15)")
    vm.set_cell_formula(1, 2, "=DATE(1900,1,1)")
    vm.set_cell_formula(1, 3, "=DATE(9999,12,31)")
    vm.set_cell(1, 4, 45306)  # a number stays a number
    vm.run('Sub t()\nRange("E1").Value = Date\nEnd Sub', "t")
    for c, text in enumerate(SAVED_TEXTS, 1):
        vm.set_cell(2, c, text)
    path = str(tmp_path / ("dates" + suffix))
    vm.save_workbook(path)

    _, rows = read_sheets_by(reader, path)
    today = vm.cells()[(1, 5)]
    assert [as_day(v) for v in rows[0][:3]] == [datetime.date(2024, 1, 15), datetime.date(1900, 1, 1),
                                                datetime.date(9999, 12, 31)]
    assert rows[0][3] == 45306 and as_day(rows[0][4]) == today
    texts = rows[1][: len(SAVED_TEXTS)]
    # In .ods a CR LF ends a line as LF does.
    want = [t.replace("\r\n", "\n") for t in SAVED_TEXTS] if suffix == ".ods" else SAVED_TEXTS
    if (reader, suffix) == ("pandas", ".ods"):
        assert texts[-2:] == ["x  y", "tabinside"]
        texts, want = texts[:-2], want[:-2]
    assert texts == want


def test_saved_texts_and_dates_in_the_files(tmp_path):
    vm = Vm()
    vm.set_cell_formula(1, 1, "=DATE(2024,1,15)")
    vm.set_cell(1, 2, " a  b ")
    vm.set_cell(1, 3, "c\r\nd")
    xlsx, ods = str(tmp_path / "t.xlsx"), str(tmp_path / "t.ods")
    vm.save_workbook(xlsx)
    vm.save_workbook(ods)
    with zipfile.ZipFile(xlsx) as z:
        assert '<c r="A1" s="1"><v>45306</v></c>' in z.read("xl/worksheets/sheet1.xml").decode()
        sst = z.read("xl/sharedStrings.xml").decode()
        assert '<t xml:space="preserve"> a  b </t>' in sst and '<t xml:space="preserve">c&#13;\nd</t>' in sst
        assert '<xf numFmtId="14"' in z.read("xl/styles.xml").decode()
    with zipfile.ZipFile(ods) as z:
        content = z.read("content.xml").decode()
    assert 'office:value-type="date" office:date-value="2024-01-15"><text:p>2024-01-15</text:p>' in content
    assert "<text:p><text:s/>a <text:s/>b<text:s/></text:p>" in content
    assert "<text:p>c</text:p><text:p>d</text:p>" in content


# Texts of several lines: in .ods each line is a paragraph of its own, and
# a CR LF ends a line as LF does (a lone CR is a character of its line).
# (text written, text read back)
LINES = [(t, t) for t in ["first line\nsecond line", "a\n\nb", "\n", "end\n", "\nstart", " x \n  y "]] + [
    ("first\r\nsecond", "first\nsecond"),
    ("a\r\n\r\nb", "a\n\nb"),
    ("end\r\n", "end\n"),
    ("lone\rreturn", "lone\rreturn"),
    ("tab\tand\nline", "tab\tand\nline"),
]


@pytest.mark.parametrize("reader", ["quorvel", "pandas", "odfpy", "calamine"])
def test_lines_of_ods_texts_as_other_programs_read_them(tmp_path, reader):
    vm = Vm()
    for col, (text, _) in enumerate(LINES, 1):
        vm.set_cell(1, col, text)
    path = str(tmp_path / "lines.ods")
    vm.save_workbook(path)
    with zipfile.ZipFile(path) as z:
        content = z.read("content.xml").decode()
    assert "<text:p>first line</text:p><text:p>second line</text:p>" in content
    assert "<text:p>first</text:p><text:p>second</text:p>" in content
    assert "line-break" not in content
    if reader == "odfpy":
        pytest.importorskip("odf")
        from odf import opendocument, table, teletype, text

        doc = opendocument.load(path)
        cells = doc.spreadsheet.getElementsByType(table.TableRow)[0].getElementsByType(table.TableCell)
        got = ["\n".join(teletype.extractText(p) for p in c.getElementsByType(text.P)) for c in cells]
    else:
        got = read_sheets_by(reader, path)[1][0]
    want = [back for _, back in LINES]
    if reader == "pandas":
        # pandas' .ods reader drops tab elements.
        assert got[len(want) - 1] == "taband\nline"
        got, want = got[: len(want) - 1], want[:-1]
    assert got[: len(want)] == want


@pytest.mark.parametrize(
    "name, message",
    [
        ("q1/q2", "Sheet name 'q1/q2' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"),
        ("a\\b", "Sheet name 'a\\b' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"),
        ("10:30", "Sheet name '10:30' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"),
        ("why?", "Sheet name 'why?' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"),
        ("*", "Sheet name '*' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"),
        ("[x", "Sheet name '[x' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"),
        ("x]", "Sheet name 'x]' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"),
        ("x" * 32, f"Sheet name '{'x' * 32}' cannot be saved as .xlsx: it is longer than 31 characters"),
        ("é" * 32, f"Sheet name '{'é' * 32}' cannot be saved as .xlsx: it is longer than 31 characters"),
        ("", "A sheet with an empty name cannot be saved as .xlsx"),
        ("'q", "Sheet name ''q' cannot be saved as .xlsx: it begins or ends with an apostrophe"),
        ("q'", "Sheet name 'q'' cannot be saved as .xlsx: it begins or ends with an apostrophe"),
    ],
)
def test_sheet_names_other_readers_refuse(tmp_path, name, message):
    path = tmp_path / "named.xlsx"
    vm = Vm()
    vm.set_cell(1, 1, "old")
    vm.save_workbook(str(path))
    before = path.read_bytes()
    vm.set_sheet(name)
    with pytest.raises(ValueError) as info:
        vm.save_workbook(str(path))
    assert str(info.value) == message
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["named.xlsx"]
    # .ods takes the name as it is.
    vm.save_workbook(str(tmp_path / "named.ods"))
    assert quorvel.load_workbook(str(tmp_path / "named.ods")).sheet_names() == ["sheet1", name]


@pytest.mark.parametrize("name", ["x" * 31, "é" * 31, "it's", "R&D <1>", "Ölmenge", "a b"])
def test_sheet_names_other_readers_take(tmp_path, name):
    openpyxl = pytest.importorskip("openpyxl")
    vm = Vm()
    vm.set_sheet(name)
    vm.set_cell(1, 1, 1)
    path = str(tmp_path / "ok.xlsx")
    vm.save_workbook(path)
    assert openpyxl.load_workbook(path).sheetnames == ["sheet1", name]
    assert quorvel.load_workbook(path).sheet_names() == ["sheet1", name]


# --- repeated ODS cells -------------------------------------------------------------

ODS_NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
)


def ods_file(path, rows):
    content = (
        f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {ODS_NS}><office:body>'
        f'<office:spreadsheet><table:table table:name="S">{rows}</table:table>'
        "</office:spreadsheet></office:body></office:document-content>"
    )
    return write_zip(path, [("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), ("content.xml", content)])


def cell(value=None, cols=1, text=None):
    attrs = f' table:number-columns-repeated="{cols}"' if cols != 1 else ""
    if value is not None:
        attrs += f' office:value-type="float" office:value="{value}"'
    if text is not None:
        return f'<table:table-cell{attrs} office:value-type="string"><text:p>{text}</text:p></table:table-cell>'
    return f"<table:table-cell{attrs}/>"


def row(*cells, rows=1):
    attrs = f' table:number-rows-repeated="{rows}"' if rows != 1 else ""
    return f"<table:table-row{attrs}>{''.join(cells)}</table:table-row>"


@pytest.mark.parametrize(
    "rows, want",
    [
        # A first row of 7, 7, 7 as one cell repeated.
        (row(cell(7, cols=3), cell(cols=16381)), {(1, 1): 7, (1, 2): 7, (1, 3): 7}),
        (row(cell(text="ab", cols=2), cell(8)), {(1, 1): "ab", (1, 2): "ab", (1, 3): 8}),
        (row(cell(1), cell(), cell(2), rows=3) + row(cell(3)), {(r, c): v for r in (1, 2, 3) for c, v in ((1, 1), (3, 2))} | {(4, 1): 3}),
        # Empty repeats cost nothing.
        (row(cell(cols=16384), rows=1048576) + row(cell(5), cell(cols=16383)) + row(cell(cols=16384), rows=1000000), {(1048577, 1): 5}),
        # Positions never wrap onto the first rows or columns.
        (row(cell(1)) + row(cell(), rows=4294967295) + row(cell(9)), {(1, 1): 1}),
        (row(cell(1), cell(cols=4294967295), cell(9)), {(1, 1): 1}),
        (row(cell(), rows=4294967293) + row(cell(4), rows=5), {(4294967294, 1): 4, (4294967295, 1): 4}),
    ],
)
def test_repeated_ods_cells(tmp_path, rows, want):
    assert quorvel.load_workbook(ods_file(tmp_path / "rep.ods", rows)).get_sheet("s") == want


@pytest.mark.parametrize(
    "rows",
    [
        row(cell(7, cols=16384), rows=1048576),
        row(cell(7, cols=4294967295)),
        row(cell(text="x" * 1000, cols=16384), rows=100),
    ],
)
def test_repeated_ods_cells_within_the_load_limits(tmp_path, rows):
    message = load_error(ods_file(tmp_path / "big.ods", rows))
    assert message in ("content.xml: repeated cells exceed 1024 MiB in total",
                       "content.xml: workbook text exceeds 1024 MiB in total")


# --- where a save goes --------------------------------------------------------------


def test_saving_through_symlinks(tmp_path):
    (tmp_path / "sub").mkdir()
    real = tmp_path / "sub" / "real.xlsx"
    Vm().save_workbook(str(real))
    (tmp_path / "link.xlsx").symlink_to("sub/real.xlsx")
    (tmp_path / "link2.xlsx").symlink_to(tmp_path / "link.xlsx")
    vm = Vm()
    vm.set_cell(1, 1, "new")
    vm.save_workbook(str(tmp_path / "link2.xlsx"))
    assert os.readlink(tmp_path / "link2.xlsx") == str(tmp_path / "link.xlsx")
    assert os.readlink(tmp_path / "link.xlsx") == "sub/real.xlsx"
    assert quorvel.load_workbook(str(real)).cells() == {(1, 1): "new"}
    assert sorted(os.listdir(tmp_path / "sub")) == ["real.xlsx"]


@pytest.mark.parametrize("kind", ["fifo", "directory", "link to a directory", "device"])
def test_saving_onto_what_is_no_regular_file(tmp_path, kind):
    target = tmp_path / "target.xlsx"
    if kind == "fifo":
        os.mkfifo(target)
    elif kind == "directory":
        target.mkdir()
    elif kind == "link to a directory":
        (tmp_path / "folder").mkdir()
        target.symlink_to("folder")
    else:
        # A node of our own: a faulty save must never replace the real /dev/null.
        if os.geteuid() != 0:
            pytest.skip("making a device node needs root")
        os.mknod(target, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(OSError) as info:
        Vm().save_workbook(str(target))
    if "directory" in kind:
        # A folder is refused as Python's own open() refuses it.
        assert type(info.value) is IsADirectoryError
        assert str(info.value) == f"[Errno 21] not a regular file: '{target}'"
    else:
        assert type(info.value) is OSError
        assert str(info.value) == f"not a regular file: {target}"
    assert sorted(os.listdir(tmp_path)) == before
    assert not os.path.isfile(target)
