"""Copy and paste of values from macros: shapes, Transpose, multi-area
sources, merged ranges, and every paste failure."""
import pytest

import quorvel
from quorvel import Vm


def grid_vm():
    """A1:C3 hold 11..33 (row digit, column digit)."""
    vm = Vm()
    for r in range(1, 4):
        for c in range(1, 4):
            vm.set_cell(r, c, r * 10 + c)
    return vm


def run(vm, *lines):
    vm.run("Sub t()\n" + "\n".join(lines) + "\nEnd Sub", "t")


def written(vm, before):
    return {k: v for k, v in vm.cells().items() if before.get(k) != v}


# (copy statement, paste statement, the cells the paste writes)
SHAPES = [
    ('Range("A1").Copy', 'Range("E1:F3").Paste', {(r, c): 11 for r in (1, 2, 3) for c in (5, 6)}),
    ('Range("A1").Copy', 'Range("E1").Paste', {(1, 5): 11}),
    ('Range("A1:B2").Copy', 'Range("E1").Paste', {(1, 5): 11, (1, 6): 12, (2, 5): 21, (2, 6): 22}),
    # Reversed destinations name the same cells as their ordered form.
    ('Range("A1").Copy', 'Range("F3:E1").Paste', {(r, c): 11 for r in (1, 2, 3) for c in (5, 6)}),
    ('Range("A1:A2,C1:C2").Copy', 'Range("E2:E1,G1:G2").Paste', {(1, 5): 11, (2, 5): 21, (1, 7): 13, (2, 7): 23}),
    ('Range("A1:B2").Copy', 'Range("E1:F2").Paste', {(1, 5): 11, (1, 6): 12, (2, 5): 21, (2, 6): 22}),
    ('Range("A1:B2").Copy', 'Range("E1").PasteSpecial Transpose:=True',
     {(1, 5): 11, (2, 5): 12, (1, 6): 21, (2, 6): 22}),
    ('Range("A1:C1").Copy', 'Range("E1").PasteSpecial Transpose:=True', {(1, 5): 11, (2, 5): 12, (3, 5): 13}),
    ('Range("A1:C1").Copy', 'Range("E1:E3").PasteSpecial Transpose:=1', {(1, 5): 11, (2, 5): 12, (3, 5): 13}),
    ('Range("A1:C1").Copy', 'Range("E1").PasteSpecial Transpose:=False', {(1, 5): 11, (1, 6): 12, (1, 7): 13}),
    ('Range("A1:B1").Copy Destination:=Range("E5")', '', {(5, 5): 11, (5, 6): 12}),
    ('Range("A1:A2,C1:C2").Copy', 'Range("E1:E2,G1:G2").Paste', {(1, 5): 11, (2, 5): 21, (1, 7): 13, (2, 7): 23}),
    # A reversed source is put in order when it is copied.
    ('Range("B2:A1").Copy', 'Range("E1").Paste', {(1, 5): 11, (1, 6): 12, (2, 5): 21, (2, 6): 22}),
    ('Set v = Range("B3:C3")\nv.Copy', 'ActiveSheet.Paste Destination:=Range("E1")', {(1, 5): 32, (1, 6): 33}),
    ('Range("A1").Copy', 'Range("A4294967295").Paste', {(4294967295, 1): 11}),
]


@pytest.mark.parametrize("copy, paste, expected", SHAPES)
def test_paste_shapes(copy, paste, expected):
    vm = grid_vm()
    before = vm.cells()
    run(vm, copy, paste)
    assert written(vm, before) == expected


# (statements before the failing one, the failing statement, the message)
FAILURES = [
    ([], 'Range("C1").Paste', "Paste error: Clipboard is empty"),
    (['Range("A1").Copy', "Application.CutCopyMode = False"], 'Range("C1").Paste',
     "Paste error: Clipboard is empty"),
    (['Range("A1").Copy'], 'Range("Z").Paste', "Paste error: invalid destination address 'Z'"),
    (['Range("A1").Copy'], 'Range("A1:Z").Paste', "Paste error: invalid destination range 'A1:Z'"),
    (['Range("A1:A2,C1:C2").Copy'], 'Range("Q").Paste', "Paste error: invalid destination range 'Q'"),
    (['Range("A1:B2").Copy'], 'Range("D1:E3").Paste',
     "Paste error: shape mismatch (source 2x2, destination 3x2)"),
    (['Range("A1:C1").Copy'], 'Range("E1:G1").PasteSpecial Transpose:=True',
     "Paste error: shape mismatch (source 3x1, destination 1x3)"),
    (['Range("A1:A2,C1:C2").Copy'], 'Range("E1").Paste',
     "Paste error: source has 2 disjoint areas but the destination is a single area"),
    (['Range("A1:A2,C1:C2").Copy'], 'Range("E1,F1,G1").Paste',
     "Paste error: source has 2 areas but destination has 3 areas"),
    (['Range("A1:A2,C1:C2").Copy'], 'Range("E1:E3,G1:G2").Paste',
     "Paste error: area 1 shape mismatch (source 2x1, destination 3x1)"),
    (['Range("A1:A2,C1:C2").Copy'], 'Range("E1:E2,G1:G2").PasteSpecial Transpose:=True',
     "Paste error: multi-area paste is not yet supported by quorvel (diagnosed, not executed)"),
    (['Range("A1").Copy'], 'Range("E1,G1").Paste',
     "Paste error: multi-area paste is not yet supported by quorvel (diagnosed, not executed)"),
    (['Range("A1:B2").Copy', 'Range("D1:E2").Name = "Target"'], 'Range("Target").Paste',
     "Paste error: invalid destination address 'Target'"),
    (['Range("A1").Copy', 'Sheets("sheet1").Protect'], 'Range("C1").Paste',
     "Cannot edit: sheet 'sheet1' is protected"),
    ([], 'Sheets("sheet1").Protect\nRange("C1").Paste', "Cannot edit: sheet 'sheet1' is protected"),
    ([], 'Range("A1,").Copy', "RangeCopy: invalid source range 'A1,'"),
    (["Set v = Nothing"], "v.Copy", "Object variable or With block variable not set"),
    (["Set v = ActiveSheet"], "v.Copy", "Copy: expected a Range object, got a Worksheet reference"),
    # A reversed destination is put in order and then checked like any other;
    # destinations past the last row or column are refused before anything is
    # written.
    (['Range("A1:B2").Copy'], 'Range("C3:C1").Paste', "Paste error: shape mismatch (source 2x2, destination 3x1)"),
    (['Range("A1:B2").Copy'], 'Range("A4294967295").Paste',
     "Paste error: destination 'A4294967295' runs past row or column 4294967295"),
    (['Range("A1:C1").Copy'], 'Range("A4294967294").PasteSpecial Transpose:=True',
     "Paste error: destination 'A4294967294' runs past row or column 4294967295"),
    (['Range("A1").Copy'], 'Range("A1:XFD1048576").Paste', "Paste: range has more than 4194304 cells"),
    ([], 'Range("A1:XFD1048576").Copy', "Copy: range has more than 4194304 cells"),
]


@pytest.mark.parametrize("setup, statement, message", FAILURES)
def test_paste_failures_write_nothing(setup, statement, message):
    vm = grid_vm()
    if setup:
        run(vm, *setup)
    before = vm.cells()
    with pytest.raises(RuntimeError) as info:
        run(vm, statement)
    assert str(info.value) == message
    assert vm.cells() == before


def test_defined_name_serves_a_multi_area_paste():
    vm = grid_vm()
    before = vm.cells()
    run(vm, 'Range("E1:E2,G1:G2").Name = "pair"', 'Range("A1:A2,C1:C2").Copy', 'Range("pair").Paste')
    assert written(vm, before) == {(1, 5): 11, (2, 5): 21, (1, 7): 13, (2, 7): 23}


def test_failure_maps_to_err_1004():
    vm = Vm()
    run(vm, "On Error Resume Next", 'Range("A1").Paste', "n = Err.Number")
    assert vm.variables()["n"] == 1004


def test_clipboard_is_a_snapshot_of_values():
    vm = grid_vm()
    vm.set_cell_formula(1, 4, "=A1*2")
    run(vm, 'Range("A1:D1").Copy', 'Range("A1").Value = 99', 'Range("A10").Paste', 'Range("A11").Paste')
    assert [vm.get_cell(10, c) for c in range(1, 5)] == [11, 12, 13, 22]
    assert [vm.get_cell(11, c) for c in range(1, 5)] == [11, 12, 13, 22]
    # Pasted cells hold values: recalculation leaves them alone.
    vm.recalculate()
    assert vm.get_cell(10, 4) == 22 and vm.get_cell(1, 4) == 198


def test_paste_replaces_formulas_and_empty_source_cells_arrive_empty():
    vm = grid_vm()
    vm.set_cell_formula(5, 5, "=1")
    run(vm, 'Range("D1:D2").Copy', 'Range("E5").Paste')
    assert vm.get_cell(5, 5) is None
    vm.set_cell(5, 5, 3)
    vm.recalculate()
    assert vm.get_cell(5, 5) == 3


def test_sheet_paste_restores_the_active_sheet():
    vm = grid_vm()
    run(vm, 'Range("A1:B1").Copy', 'Sheets("Out").Paste Destination:=Range("B2")')
    assert vm.get_sheet("out") == {(2, 2): 11, (2, 3): 12}
    assert vm.active_sheet() == "sheet1"
    with pytest.raises(RuntimeError, match="shape mismatch"):
        run(vm, 'Sheets("Out").Paste Destination:=Range("B2:B9")')
    assert vm.active_sheet() == "sheet1"


def test_copy_from_an_object_on_a_deleted_sheet_gives_empty_values():
    vm = grid_vm()
    run(vm, 'With Sheets("gone")', '    Range("A1").Value = 5', '    Set v = Range("A1:B1")', "End With",
        'Sheets("gone").Delete', "v.Copy", 'Range("E1").Paste')
    assert vm.get_cell(1, 5) is None and vm.get_cell(1, 6) is None


@pytest.fixture
def merged_vm(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "Sheet1"
    for r in range(1, 4):
        for c in range(1, 4):
            ws.cell(r, c, r * 10 + c)
    ws.merge_cells("B2:C3")   # on the paste side
    ws.merge_cells("H1:I2")   # a source with its own 2x2 merge
    ws["H1"] = 1
    path = tmp_path / "merged.xlsx"
    book.save(path)
    return quorvel.load_workbook(str(path))


@pytest.mark.parametrize("copy, dest, message", [
    ('Range("A1").Copy', 'Range("C3").Paste',
     "Paste error: destination cell is inside a merged range but isn't its top-left cell"),
    ('Range("A1").Copy', 'Range("B2").Paste', None),
    ('Range("A1").Copy', 'Range("A1:C3").Paste', None),
    ('Range("E5:F6").Copy', 'Range("A1:B2").Paste', "Paste error: destination partially overlaps a merged range"),
    ('Range("E5:F6").Copy', 'Range("B2").Paste', "Paste error: source and destination merge layouts differ"),
    ('Range("H1:I2").Copy', 'Range("B2").Paste', None),
    ('Range("H1:I2").Copy', 'Range("B2").PasteSpecial Transpose:=True', None),
    ('Range("H1:I2").Copy', 'Range("E5").Paste', "Paste error: source and destination merge layouts differ"),
    # Multi-area pastes do not look at merges.
    ('Range("E5,E6").Copy', 'Range("C3,C2").Paste', None),
])
def test_merged_ranges(merged_vm, copy, dest, message):
    run(merged_vm, copy)
    before = merged_vm.cells()
    if message is None:
        run(merged_vm, dest)
        return
    with pytest.raises(RuntimeError) as info:
        run(merged_vm, dest)
    assert str(info.value) == message
    assert merged_vm.cells() == before
