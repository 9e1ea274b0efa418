"""Damaged, long and unusual parts of workbook files: nothing is lost silently."""
import struct
import zipfile
import zlib

import pytest

import quorvel

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WS_TYPE = REL_NS + "/worksheet"
SHARED = "xl/sharedStrings.xml"
SHEET = "xl/worksheets/sheet1.xml"


def package(sheet_data, shared_items="", sheet_tail=""):
    """The parts of a one-sheet .xlsx as {name: bytes}."""
    return {
        "xl/workbook.xml": f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheets>'
        f'<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>'.encode(),
        "xl/_rels/workbook.xml.rels": f'<Relationships><Relationship Id="rId1" Type="{WS_TYPE}" '
        f'Target="worksheets/sheet1.xml"/></Relationships>'.encode(),
        SHARED: f'<sst xmlns="{MAIN_NS}">{shared_items}</sst>'.encode(),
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
@pytest.mark.parametrize("part", [SHARED, SHEET])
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


@pytest.mark.parametrize("suffix", [".xlsx", ".ods"])
def test_carriage_returns_survive_a_round_trip(tmp_path, suffix):
    vm = quorvel.Vm()
    vm.set_cell(1, 1, "a\r\nb\rc\n")
    vm.save_workbook(str(tmp_path / f"cr{suffix}"))
    assert quorvel.load_workbook(str(tmp_path / f"cr{suffix}")).get_cell(1, 1) == "a\r\nb\rc\n"
