"""Damaged, long, oddly encoded and oversized workbook files: nothing is lost
silently, every failure names its part, and no file can make a load take more
memory than the machine gives it."""
import datetime
import os
import resource
import struct
import subprocess
import sys
import zipfile
import zlib

import pytest

import quorvel

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WS_TYPE = REL_NS + "/worksheet"
WORKBOOK = "xl/workbook.xml"
RELS = "xl/_rels/workbook.xml.rels"
SHARED = "xl/sharedStrings.xml"
STYLES = "xl/styles.xml"
SHEET = "xl/worksheets/sheet1.xml"


def package(sheet_data, shared_items="", sheet_tail=""):
    """The parts of a one-sheet .xlsx as {name: bytes}; style 1 shows dates."""
    return {
        WORKBOOK: f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheets>'
        f'<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>'.encode(),
        RELS: f'<Relationships><Relationship Id="rId1" Type="{WS_TYPE}" '
        f'Target="worksheets/sheet1.xml"/></Relationships>'.encode(),
        SHARED: f'<sst xmlns="{MAIN_NS}">{shared_items}</sst>'.encode(),
        STYLES: f'<styleSheet xmlns="{MAIN_NS}"><numFmts count="1"><numFmt numFmtId="164" formatCode="dd.mm.yyyy"/>'
        '</numFmts><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>'.encode(),
        SHEET: f'<worksheet xmlns="{MAIN_NS}"><sheetData>{sheet_data}</sheetData>{sheet_tail}</worksheet>'.encode(),
    }


def raw_deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def zip_bytes(entries):
    """An archive of deflated entries given as (name, packed, crc, size), so a
    test can declare what it likes about each."""
    out, central = bytearray(), bytearray()
    for name, packed, crc, size in entries:
        n = name.encode()
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(packed), size, len(n), 0)
        out += n + packed
        central += struct.pack(
            "<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(packed), size, len(n), 0, 0, 0, 0, 0, offset
        )
        central += n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    return bytes(out + central + end)


def crc_field(data, packed):
    return packed, zlib.crc32(data) ^ 1


def flipped_bit(data, packed):
    b = bytearray(packed)
    b[len(b) // 2] ^= 0x10
    return bytes(b), zlib.crc32(data)


def truncated(data, packed):
    return packed[: len(packed) // 2], zlib.crc32(data)


def damaged_book(tmp_path, part, damage, rows):
    """A book whose shared strings and sheet are sound but for `part`."""
    data = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>{r % 50}</v></c><c r="B{r}"><v>{r * 7}</v></c></row>' for r in range(1, rows))
    items = "".join(f"<si><t>text {i} {'x' * (i % 13)}</t></si>" for i in range(50))
    entries = []
    for name, body in package(data, items).items():
        packed, crc = raw_deflate(body), zlib.crc32(body)
        if name == part:
            packed, crc = damage(body, packed)
        entries.append((name, packed, crc, len(body)))
    path = tmp_path / "damaged.xlsx"
    path.write_bytes(zip_bytes(entries))
    return path


@pytest.mark.parametrize("rows", [40, 60000], ids=["small", "large"])
@pytest.mark.parametrize("part", [WORKBOOK, RELS, SHARED, STYLES, SHEET])
@pytest.mark.parametrize("damage", [crc_field, flipped_bit, truncated])
def test_a_damaged_part_fails_the_load(tmp_path, damage, part, rows):
    path = damaged_book(tmp_path, part, damage, rows)
    with pytest.raises(OSError) as info:
        quorvel.load_workbook(str(path))
    message = str(info.value)
    assert message.startswith(part + ": "), message
    if damage is crc_field:
        assert message == part + ": Invalid checksum"


def test_a_sound_book_of_the_same_making_loads(tmp_path):
    path = damaged_book(tmp_path, "none", crc_field, 40)
    assert quorvel.load_workbook(str(path)).get_cell(3, 1) == "text 3 xxx"


# --- parts cut short, and sheets the package lacks ------------------------------------

CUT_SHORT = "the part is cut short: it ends inside an open element"
ODS_CONTENT_NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
)


def cut_in_half(body):
    return body[: len(body) // 2]


def open_element_at_the_end(body):
    return body.replace(b"</worksheet>", b"<extLst></worksheet>")


def left_out(body):
    return None


def whole_book(rows):
    data = "".join(f'<row r="{r}"><c r="A{r}" s="1"><v>{45000 + r}</v></c><c r="B{r}" t="s"><v>{r % 50}</v></c></row>'
                   for r in range(1, rows))
    return package(data, "".join(f"<si><t>text {i}</t></si>" for i in range(50)))


# (part, damage, message after the part's name)
DAMAGE = [
    (SHEET, cut_in_half, CUT_SHORT),
    (SHEET, left_out, "specified file not found in archive"),
    (SHEET, open_element_at_the_end, CUT_SHORT),
    (STYLES, cut_in_half, CUT_SHORT),
    (SHARED, cut_in_half, CUT_SHORT),
    (WORKBOOK, cut_in_half, CUT_SHORT),
    (RELS, cut_in_half, CUT_SHORT),
]


@pytest.mark.parametrize("rows", [40, 60000], ids=["small", "large"])
@pytest.mark.parametrize("part, damage, message", DAMAGE, ids=[f"{d[0]}-{d[1].__name__}" for d in DAMAGE])
def test_a_part_cut_short_or_left_out_fails_the_load(tmp_path, part, damage, message, rows):
    parts = whole_book(rows)
    parts[part] = damage(parts[part])
    if parts[part] is None:
        del parts[part]
    path = str(write_parts(tmp_path / "cut.xlsx", parts))
    with pytest.raises(OSError) as info:
        quorvel.load_workbook(path)
    assert str(info.value) == f"{part}: {message}"
    # The sound book of the same making loads whole.
    vm = quorvel.load_workbook(str(write_parts(tmp_path / "whole.xlsx", whole_book(rows))))
    assert vm.sheet_names() == ["S"] and len(vm.cells()) == 2 * (rows - 1)
    assert vm.get_cell(1, 1) == datetime.date(2023, 3, 16)


@pytest.mark.parametrize("rows", [40, 60000], ids=["small", "large"])
def test_ods_content_cut_short_fails_the_load(tmp_path, rows):
    cells = '<table:table-row><table:table-cell office:value-type="float" office:value="7"/></table:table-row>' * rows
    content = (f'<office:document-content {ODS_CONTENT_NS}><office:body><office:spreadsheet>'
               f'<table:table table:name="T">{cells}</table:table></office:spreadsheet></office:body>'
               "</office:document-content>").encode()
    mimetype = b"application/vnd.oasis.opendocument.spreadsheet"
    path = write_parts(tmp_path / "cut.ods", {"mimetype": mimetype, "content.xml": cut_in_half(content)})
    with pytest.raises(OSError) as info:
        quorvel.load_workbook(str(path))
    assert str(info.value) == f"content.xml: {CUT_SHORT}"
    whole = write_parts(tmp_path / "whole.ods", {"mimetype": mimetype, "content.xml": content})
    assert len(quorvel.load_workbook(str(whole)).cells()) == rows


def test_unknown_elements_and_attributes_are_still_read_past(tmp_path):
    parts = package('<row r="1" x:odd="1"><c r="A1"><v>1</v><extra>t</extra></c><c r="B1" s="1" new="n"><v>45000</v>'
                    "</c></row>", sheet_tail="<unknown><deep/></unknown>")
    parts[STYLES] = parts[STYLES].replace(b"</styleSheet>", b"<future a='1'><x/></future></styleSheet>")
    vm = quorvel.load_workbook(str(write_parts(tmp_path / "odd.xlsx", parts)))
    assert vm.cells() == {(1, 1): 1, (1, 2): datetime.date(2023, 3, 15)}


# --- parts with no root element, empty entries, shared strings the package lacks --------

NO_ROOT = "the part is not XML: no root element"
ODS_CONTENT = "content.xml"
DECLARATION = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def ods_parts(rows):
    cells = ('<table:table-row><table:table-cell office:value-type="float" office:value="7"/>'
             '<table:table-cell office:value-type="string"><text:p>t</text:p></table:table-cell></table:table-row>')
    content = (f'<office:document-content {ODS_CONTENT_NS}><office:body><office:spreadsheet>'
               f'<table:table table:name="T">{cells * rows}</table:table></office:spreadsheet></office:body>'
               "</office:document-content>")
    return {"mimetype": b"application/vnd.oasis.opendocument.spreadsheet", ODS_CONTENT: content.encode()}


def cut_to_the_declaration(body, packed):
    return raw_deflate(DECLARATION), zlib.crc32(DECLARATION), len(DECLARATION)


def cut_to_nothing(body, packed):
    return raw_deflate(b""), 0, 0


def zero_bytes_of_data(body, packed):
    # The archive still records the part's size and checksum.
    return b"", zlib.crc32(body), len(body)


ROOTLESS = [(cut_to_the_declaration, NO_ROOT), (cut_to_nothing, NO_ROOT), (zero_bytes_of_data, "Invalid checksum")]


@pytest.mark.parametrize("rows", [40, 60000], ids=["small", "large"])
@pytest.mark.parametrize("part", [SHEET, SHARED, STYLES, WORKBOOK, RELS, ODS_CONTENT])
@pytest.mark.parametrize("damage, message", ROOTLESS, ids=[d[0].__name__ for d in ROOTLESS])
def test_a_part_with_no_root_element_or_no_data_fails_the_load(tmp_path, damage, message, part, rows):
    parts = ods_parts(rows) if part == ODS_CONTENT else whole_book(rows)
    entries = []
    for name, body in parts.items():
        packed, crc, size = raw_deflate(body), zlib.crc32(body), len(body)
        if name == part:
            packed, crc, size = damage(body, packed)
        entries.append((name, packed, crc, size))
    path = tmp_path / ("rootless.ods" if part == ODS_CONTENT else "rootless.xlsx")
    path.write_bytes(zip_bytes(entries))
    with pytest.raises(OSError) as info:
        quorvel.load_workbook(str(path))
    assert str(info.value) == f"{part}: {message}"
    # The same making, undamaged, loads whole.
    sound = tmp_path / ("sound" + path.suffix)
    sound.write_bytes(zip_bytes([(n, raw_deflate(b), zlib.crc32(b), len(b)) for n, b in parts.items()]))
    assert len(quorvel.load_workbook(str(sound)).cells()) == 2 * (rows - (part != ODS_CONTENT))


def shared_strings_left_out(parts, rows):
    del parts[SHARED]
    return f"{SHARED}: specified file not found in archive, and cell B1 of {SHEET} refers to shared string 1"


def an_index_past_the_end(parts, rows):
    last = rows - 1
    parts[SHEET] = parts[SHEET].replace(f'<c r="B{last}" t="s"><v>{last % 50}</v>'.encode(),
                                        f'<c r="B{last}" t="s"><v>50</v>'.encode())
    return f"{SHARED}: no shared string 50 (the part holds 50), which cell B{last} of {SHEET} refers to"


def an_index_that_is_no_number(parts, rows):
    parts[SHEET] = parts[SHEET].replace(b'<c r="B2" t="s"><v>2</v>', b'<c r="B2" t="s"><v>two</v>')
    return f'{SHARED}: no shared string "two" (the part holds 50), which cell B2 of {SHEET} refers to'


@pytest.mark.parametrize("rows", [40, 60000], ids=["small", "large"])
@pytest.mark.parametrize("damage", [shared_strings_left_out, an_index_past_the_end, an_index_that_is_no_number])
def test_a_shared_string_the_package_lacks_fails_the_load(tmp_path, damage, rows):
    parts = whole_book(rows)
    message = damage(parts, rows)
    with pytest.raises(OSError) as info:
        quorvel.load_workbook(str(write_parts(tmp_path / "lacking.xlsx", parts)))
    assert str(info.value) == message


def test_shared_strings_may_be_left_out_when_no_cell_refers_to_them(tmp_path):
    parts = package('<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t>x</t></is></c></row>')
    del parts[SHARED]
    assert quorvel.load_workbook(str(write_parts(tmp_path / "none.xlsx", parts))).cells() == {(1, 1): 1, (1, 2): "x"}


# --- parts in UTF-16 ----------------------------------------------------------------

UTF16_DATA = (
    '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>45322</v></c>'
    '<c r="C1" t="inlineStr"><is><t>\U0001F600 café</t></is></c></row>'
)
UTF16_WANT = {(1, 1): "Ölmenge €", (1, 2): __import__("datetime").date(2024, 1, 31), (1, 3): "\U0001F600 café"}


def encoded(parts, part, encoding):
    out = dict(parts)
    if part in out:
        text = out[part].decode()
        if encoding != "utf-8":
            text = text.replace("<", '<?xml version="1.0" encoding="UTF-16"?><', 1)
        out[part] = text.encode(encoding)
    return out


@pytest.mark.parametrize("encoding", ["utf-16", "utf-16-be-bom", "utf-16-le-bom"])
@pytest.mark.parametrize("part", [WORKBOOK, RELS, SHARED, STYLES, SHEET])
def test_parts_in_utf16_with_their_mark_load(tmp_path, part, encoding):
    parts = package(UTF16_DATA, "<si><t>Ölmenge €</t></si>")
    text = parts[part].decode()
    if encoding == "utf-16":  # Python's own: the mark in the machine's order
        parts[part] = ('<?xml version="1.0" encoding="UTF-16"?>' + text).encode("utf-16")
    else:
        codec = "utf-16-be" if "be" in encoding else "utf-16-le"
        parts[part] = "\ufeff".encode(codec) + text.encode(codec)
    path = write_parts(tmp_path / "utf16.xlsx", parts)
    vm = quorvel.load_workbook(str(path))
    assert vm.sheet_names() == ["S"]
    assert vm.cells() == UTF16_WANT


@pytest.mark.parametrize("part", [WORKBOOK, RELS, SHARED, STYLES, SHEET])
@pytest.mark.parametrize("codec", ["utf-16-le", "utf-16-be"])
def test_utf16_without_its_mark_fails_naming_the_part(tmp_path, part, codec):
    parts = package(UTF16_DATA, "<si><t>Ölmenge €</t></si>")
    parts[part] = parts[part].decode().encode(codec)
    path = write_parts(tmp_path / "nomark.xlsx", parts)
    with pytest.raises(OSError) as info:
        quorvel.load_workbook(str(path))
    assert str(info.value) == f"{part}: UTF-16 text without a byte-order mark"


@pytest.mark.parametrize("body, message", [
    ("\ufeff<worksheet><sheetData/></worksheet>".encode("utf-16-le")[:-1], "invalid UTF-16 text"),
    ("\ufeff<worksheet>".encode("utf-16-le") + b"\x00\xd8" + "</worksheet>".encode("utf-16-le"), "invalid UTF-16 text"),
])
def test_broken_utf16_fails_naming_the_part(tmp_path, body, message):
    parts = package("")
    parts[SHEET] = body
    with pytest.raises(OSError) as info:
        quorvel.load_workbook(str(write_parts(tmp_path / "broken.xlsx", parts)))
    assert str(info.value) == f"{SHEET}: {message}"


def test_ods_content_in_utf16(tmp_path):
    content = (
        '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>'
        '<table:table table:name="Tâble"><table:table-row><table:table-cell office:value-type="string">'
        "<text:p>naïve</text:p></table:table-cell></table:table-row></table:table>"
        "</office:spreadsheet></office:body></office:document-content>"
    )
    mimetype = b"application/vnd.oasis.opendocument.spreadsheet"
    path = write_parts(tmp_path / "u.ods", {"mimetype": mimetype, "content.xml": content.encode("utf-16")})
    vm = quorvel.load_workbook(str(path))
    assert vm.sheet_names() == ["Tâble"] and vm.cells() == {(1, 1): "naïve"}
    path = write_parts(tmp_path / "n.ods", {"mimetype": mimetype, "content.xml": content.encode("utf-16-le")})
    with pytest.raises(OSError) as info:
        quorvel.load_workbook(str(path))
    assert str(info.value) == "content.xml: UTF-16 text without a byte-order mark"


# --- the memory a load may take --------------------------------------------------------

# In a child whose address space is held to what it has plus 1 GiB: the load
# fails before its cells could, and the child goes on.
LOW_MEMORY_CHILD = r"""
import os, resource, sys
import quorvel
path, small = sys.argv[1], sys.argv[2]
with open("/proc/self/statm") as f:
    held = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (held + (1 << 30), resource.RLIM_INFINITY))
try:
    quorvel.load_workbook(path)
    print("loaded")
except OSError as e:
    print(type(e).__name__, e.errno, e.filename == path)
    print(e.strerror)
print(quorvel.load_workbook(small).cells())
"""


def many_cells_book(path, rows, cols, sheets):
    """A sheet part of rows x cols numbers, named by `sheets` sheets."""
    names = "".join(f'<sheet name="S{i}" sheetId="{i}" r:id="rId1"/>' for i in range(1, sheets + 1))
    row_xml = [
        "<row>" + "".join(f"<c><v>{(r * cols + c) % 9973}</v></c>" for c in range(cols)) + "</row>" for r in range(97)
    ]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr(WORKBOOK, f'<workbook xmlns:r="{REL_NS}"><sheets>{names}</sheets></workbook>')
        z.writestr(RELS, f'<Relationships><Relationship Id="rId1" Type="{WS_TYPE}" '
                         'Target="worksheets/sheet1.xml"/></Relationships>')
        with z.open(SHEET, "w") as f:
            f.write(b"<worksheet><sheetData>")
            for start in range(0, rows, 97):
                f.write("".join(row_xml[: min(97, rows - start)]).encode())
            f.write(b"</sheetData></worksheet>")
    return path


def test_cells_past_the_memory_a_load_may_take_fail_it(tmp_path):
    # 1.2 million cells named by ten sheets: 12 million cells, some 1.1 GB.
    path = str(many_cells_book(tmp_path / "many.xlsx", 100_000, 12, 10))
    assert 200_000 < os.path.getsize(path) < 3_000_000
    small = write_parts(tmp_path / "small.xlsx", package('<row r="1"><c r="A1"><v>5</v></c></row>'))
    child = subprocess.run([sys.executable, "-c", LOW_MEMORY_CHILD, path, str(small)],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    kind, message, cells = child.stdout.splitlines()
    assert kind == "OSError 12 True"
    assert message.startswith(f"{SHEET}: ")
    assert " cells read need more memory than a load may take: " in message
    assert message.endswith(" MiB (half this machine's memory, or the room its address-space limit leaves; "
                            "96 bytes a cell) (os error 12)")
    read = int(message.split(": ")[1].split(" ")[0])
    limit = int(message.split("may take: ")[1].split(" ")[0])
    assert 1_200_000 < read < 12_000_000
    assert 256 < limit < 1024
    assert cells == "{(1, 1): 5}"


def test_ordinary_workbooks_are_far_from_the_limit(tmp_path):
    # The same making, 2.4 million cells, loads on this machine as ever.
    path = str(many_cells_book(tmp_path / "some.xlsx", 20_000, 12, 10))
    vm = quorvel.load_workbook(path)
    assert len(vm.get_sheet("s10")) == 240_000


def write_parts(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, body in parts.items():
            z.writestr(name, body)
    return path


def test_parts_past_64_mib_are_read_whole(tmp_path):
    # The comment alone is 64 MiB; the archive holds about 65 KB.
    comment = b"<!--" + b"x" * (64 << 20) + b"-->"
    parts = package("")
    parts[SHEET] = parts[SHEET].replace(b"<sheetData>", b"<sheetData>" + comment + b'<row r="1"><c r="A1"><v>1</v></c></row>')
    path = write_parts(tmp_path / "long.xlsx", parts)
    assert path.stat().st_size < 200_000
    assert quorvel.load_workbook(str(path)).get_cell(1, 1) == 1


# Raw line ends in text and attribute values load as line feeds; character
# references and _xHHHH_ escapes keep their carriage returns.
LINE_END_CELLS = [
    ('<c r="A1" t="inlineStr"><is><t>a\r\nb</t></is></c>', "a\nb"),
    ('<c r="A1" t="inlineStr"><is><t>a\rb\r</t></is></c>', "a\nb\n"),
    ('<c r="A1" t="inlineStr"><is><t>a\r\r\nb</t></is></c>', "a\n\nb"),
    ('<c r="A1" t="str"><v>a\r\nb &amp; c</v></c>', "a\nb & c"),
    ('<c r="A1" t="inlineStr"><is><t><![CDATA[a\r\nb]]></t></is></c>', "a\nb"),
    ('<c r="A1" t="inlineStr"><is><t>a&#13;&#10;b</t></is></c>', "a\r\nb"),
    ('<c r="A1" t="inlineStr"><is><t>a_x000D_\r\nb</t></is></c>', "a\r\nb"),
    ('<c r="A1" t="s"><v>0</v></c>', "s\nt\r"),
]


@pytest.mark.parametrize("cell, want", LINE_END_CELLS)
def test_raw_line_ends_load_as_line_feeds(tmp_path, cell, want):
    parts = package(f'<row r="1">{cell}</row>', "<si><t>s\r\nt&#xD;</t></si>")
    vm = quorvel.load_workbook(str(write_parts(tmp_path / "lines.xlsx", parts)))
    assert vm.get_cell(1, 1) == want


@pytest.mark.parametrize(
    "paragraph, want",
    [("a\r\nb", "a\nb"), ("a\rb", "a\nb"), ("a&#13;b", "a\rb"), ("a<text:span>\r\n</text:span>b", "a\nb")],
)
def test_raw_line_ends_in_ods_cells(tmp_path, paragraph, want):
    content = (
        '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>'
        '<table:table table:name="T"><table:table-row><table:table-cell office:value-type="string">'
        f"<text:p>{paragraph}</text:p></table:table-cell></table:table-row></table:table>"
        "</office:spreadsheet></office:body></office:document-content>"
    )
    path = write_parts(tmp_path / "lines.ods", {"mimetype": b"application/vnd.oasis.opendocument.spreadsheet", "content.xml": content.encode()})
    assert quorvel.load_workbook(str(path)).get_cell(1, 1) == want


# A lone CR survives both; in .ods a CR LF ends a line as LF does.
@pytest.mark.parametrize("suffix, back", [(".xlsx", "a\r\nb\rc\n"), (".ods", "a\nb\rc\n")])
def test_carriage_returns_survive_a_round_trip(tmp_path, suffix, back):
    vm = quorvel.Vm()
    vm.set_cell(1, 1, "a\r\nb\rc\n")
    vm.save_workbook(str(tmp_path / f"cr{suffix}"))
    assert quorvel.load_workbook(str(tmp_path / f"cr{suffix}")).get_cell(1, 1) == back
