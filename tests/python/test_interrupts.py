"""Python code run in the middle of a run or a recalculation: signal handlers
that use other Vms, Ctrl-C landing within a bounded amount of work whatever
the statement, and other Python threads getting their turn while a macro
runs."""
import _thread
import os
import signal
import subprocess
import sys
import threading
import time
import zipfile

import pytest

import quorvel
from quorvel import Vm

from macro_helpers import run, sub

# --- Signal handlers that evaluate formulas of their own ----------------------

ROWS = 2000
COUNTIFS = 20000


def busy_workbook():
    """A recalculation long enough for many timer ticks."""
    vm = Vm()
    vm.run(sub(f'For i = 1 To {ROWS}: Cells(i, 1).Value = i Mod 50: Next'), "t")
    # Each COUNTIF asks its own question: no two share a kept result.
    vm.set_cell_formula_batch({(i, 2): f"=COUNTIF(A1:A{ROWS}, {i})" for i in range(1, COUNTIFS + 1)})
    return vm


def ticking(handler, interval=0.002):
    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, interval, interval)
    return previous


def stop_ticking(previous):
    signal.setitimer(signal.ITIMER_REAL, 0, 0)
    signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize("remake", [False, True], ids=["same_vm", "freed_and_remade"])
def test_signal_handlers_evaluate_their_own_workbook(remake):
    outer = busy_workbook()
    state = {"vm": Vm(), "ticks": 0, "busy": False}
    wrong = []

    def handler(signum, frame):
        # A tick may land inside the handler itself: it then does nothing.
        if state["busy"] or state["ticks"] >= 40:
            return
        state["busy"] = True
        try:
            check(state["ticks"] + 1)
        finally:
            state["busy"] = False

    def check(n):
        state["ticks"] = n
        if remake:
            # A freed Vm's map may be remade at the same address.
            del state["vm"]
            state["vm"] = Vm()
            for row in range(1, min(n, 20) + 1):
                state["vm"].set_cell(row, 1, row + 40)
        else:
            state["vm"].set_cell(min(n, 20), 1, min(n, 20) + 40)
        vm = state["vm"]
        want = sum(row + 40 for row in range(1, min(n, 20) + 1))
        for col in (3, 4, 5):
            vm.set_cell_formula(1, col, "=SUM(A1:A20)")
            if vm.get_cell(1, col) != want:
                wrong.append((n, col, vm.get_cell(1, col), want))
        vm.set_cell_formula(2, 3, "=COUNTIF(A1:A20, \">40\")")
        if vm.get_cell(2, 3) != min(n, 20):
            wrong.append((n, "count", vm.get_cell(2, 3), min(n, 20)))

    previous = ticking(handler)
    try:
        outer.recalculate()
        ticks = state["ticks"]
    finally:
        stop_ticking(previous)
    assert ticks >= 3, "the recalculation ended before the timer could tick"
    assert wrong == []
    # The outer recalculation computed what it would have without the handler.
    for i in (1, 2, 49, 50, COUNTIFS):
        assert outer.get_cell(i, 2) == (ROWS // 50 if i < 50 else 0)
    if ticks >= 20:
        state["vm"].set_cell_formula(1, 3, "=SUM(A1:A20)")
        assert state["vm"].get_cell(1, 3) == 1010


# --- Ctrl-C within a bounded amount of work ----------------------------------

SENDER = "import os, signal, sys, time; time.sleep(float(sys.argv[2])); os.kill(int(sys.argv[1]), signal.SIGINT)"


def interrupt_from_outside(delay=0.3):
    """A child process sends SIGINT after `delay` seconds, as a terminal's
    Ctrl-C would: no thread of this process has to get the GIL for it."""
    return subprocess.Popen([sys.executable, "-c", SENDER, str(os.getpid()), str(delay)])


FILLED = 'For i = 1 To 100000: Cells(i, 1).Value = i: Next\n'

# Each statement does much work; every kind runs far longer than 5 s uninterrupted.
HEAVY = {
    "range_copy": 'For n = 1 To 20000\n Range("B1:B100000").Value = Range("A1:A100000").Value\nNext',
    "wsf_sum": 'For n = 1 To 2000000\n x = WorksheetFunction.Sum(Range("A1:A100000"))\nNext',
    "formula_writes": 'For n = 1 To 20000\n Range("B1:B100000").Formula = "=A1*2"\nNext',
    "formula_sums": 'For n = 1 To 2000000\n Range("B1").Formula = "=SUM(A1:A100000)+COUNTIF(A1:A100000, "">5"")"\nNext',
    "error_loop": "On Error Resume Next\nDo\n x = 1 / 0\nLoop",
    # Single statements over a million rows.
    "copy_destination": 'For n = 1 To 20000\n Range("A1:D1000000").Copy Destination:=Range("F1")\nNext',
    "formula_fill": 'For n = 1 To 20000\n Range("N1:Q1000000").Formula = "=A1+1"\nNext',
    "sort": ('For n = 1 To 20000\n Range("E1:F1000000").Sort Key1:=Range("E1")\n'
             ' Range("E1:F1000000").Sort Key1:=Range("E1"), Order1:=xlDescending\nNext'),
    # Rows below FILLED's: each statement moves or clears a million cells.
    "clear_contents": 'For n = 1 To 20000\n Range("E200001:E1200000").ClearContents\n Range("E200001:E1200000").Value = n\nNext',
    "rows_deleted": 'For n = 1 To 20000\n Range("A200001").EntireRow.Delete\nNext',
    "rows_inserted": 'For n = 1 To 20000\n Range("A200001:A300000").Insert\nNext',
}
# What a kind needs besides FILLED.
BELOW = "For i = 1 To 1000000: Cells(200000 + i, 5).Value = i: Next"
SETUP = {"sort": "For i = 1 To 1000000: Cells(i, 5).Value = (i * 7919) Mod 100003: Next",
         "clear_contents": BELOW, "rows_deleted": BELOW, "rows_inserted": BELOW}


@pytest.mark.parametrize("name, body", list(HEAVY.items()), ids=list(HEAVY))
def test_ctrl_c_lands_in_heavy_statements(name, body):
    vm = run(FILLED + SETUP.get(name, ""))
    sender = interrupt_from_outside()
    started = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            vm.run(sub(body + '\nRange("C1").Value = "after"'), "t")
        took = time.monotonic() - started
    finally:
        sender.wait()
    assert took < 5
    # The statement after the interrupted one never ran; the Vm stays usable.
    assert vm.get_cell(1, 3) is None
    assert vm.get_cell(100000, 1) == 100000
    assert run('Range("D1").Value = 1', vm).get_cell(1, 4) == 1


# --- What a stop leaves of ClearContents and of rows deleted or inserted ------------

ROWS_HELD = 400_000
NUMBERED = f"For i = 1 To {ROWS_HELD}: Cells(i, 1).Value = i: Next\nRange(\"B1:B{ROWS_HELD}\").Value = 1\n"


def column(cells, col):
    return {r: v for (r, c), v in cells.items() if c == col}


def end_up_from_the_bottom(vm):
    return run("x = Cells(4294967295, 1).End(xlUp).Row", vm).variables()["x"]


def cleared_in_part(vm):
    # Each cell cleared or as it was; the End index and a formula see the same.
    cells = vm.cells()
    a, b = column(cells, 1), column(cells, 2)
    assert all(v == r for r, v in a.items()) and all(v == 1 for v in b.values())
    assert set(a) <= set(range(1, ROWS_HELD + 1)) and set(b) <= set(range(1, ROWS_HELD + 1))
    assert end_up_from_the_bottom(vm) == max(a, default=1)
    vm.set_cell_formula(1, 4, f"=COUNT(A1:A{ROWS_HELD})")
    assert vm.get_cell(1, 4) == len(a)


def rows_deleted_whole(vm):
    # Some whole deletions of row 1, never part of one.
    a, b = column(vm.cells(), 1), column(vm.cells(), 2)
    k = a[1] - 1
    assert a == {r: r + k for r in range(1, ROWS_HELD - k + 1)}
    assert b == {r: 1 for r in range(1, ROWS_HELD - k + 1)}
    assert end_up_from_the_bottom(vm) == ROWS_HELD - k


def rows_inserted_whole(vm):
    a, b = column(vm.cells(), 1), column(vm.cells(), 2)
    shift = min(a) - 1
    assert shift % 100_000 == 0
    assert a == {r + shift: r for r in range(1, ROWS_HELD + 1)}
    assert b == {r + shift: 1 for r in range(1, ROWS_HELD + 1)}
    assert end_up_from_the_bottom(vm) == ROWS_HELD + shift
    assert run('x = Range("A1").End(xlDown).Row', vm).variables()["x"] == (shift + 1 if shift else ROWS_HELD)


# kind: (statement repeated until the stop, what the sheet must then hold)
STOPPED_STATEMENTS = {
    "clear_contents": (f'Range("A1:B{ROWS_HELD}").ClearContents\n' + NUMBERED, cleared_in_part),
    "rows_deleted": ('Range("A1").EntireRow.Delete', rows_deleted_whole),
    "rows_inserted": ('Range("A1:A100000").Insert', rows_inserted_whole),
}


@pytest.mark.parametrize("kind", list(STOPPED_STATEMENTS))
def test_a_stop_leaves_whole_cells_and_right_books(kind):
    statement, check = STOPPED_STATEMENTS[kind]
    vm = run(NUMBERED)
    sender = interrupt_from_outside(0.2)
    try:
        with pytest.raises(KeyboardInterrupt):
            vm.run(sub(f"For n = 1 To 3000\n{statement}\nNext"), "t")
    finally:
        sender.wait()
    check(vm)


# --- Ctrl-C in a load or a save -----------------------------------------------------

TIMED_SENDER = (
    "import os, signal, sys, time; time.sleep(float(sys.argv[2])); "
    "print(time.monotonic(), flush=True); os.kill(int(sys.argv[1]), signal.SIGINT)"
)
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
ODS_NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
)


def many_cells_xlsx(path, rows, sheets):
    """A part of rows x 12 numbers named by `sheets` sheets: a small file of
    many cells."""
    names = "".join(f'<sheet name="S{i}" sheetId="{i}" r:id="rId1"/>' for i in range(1, sheets + 1))
    row = "<row>" + "".join(f"<c><v>{c * 7}</v></c>" for c in range(12)) + "</row>"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns:r="{REL_NS}"><sheets>{names}</sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships><Relationship Id="rId1" Type="{REL_NS}/worksheet" '
                                                 'Target="worksheets/sheet1.xml"/></Relationships>')
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write(b"<worksheet><sheetData>")
            for _ in range(rows // 1000):
                f.write((row * 1000).encode())
            f.write(b"</sheetData></worksheet>")
    return str(path)


def many_cells_ods(path, rows):
    cell = '<table:table-cell office:value-type="float" office:value="7"/>'
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("content.xml", "w") as f:
            f.write(f'<office:document-content {ODS_NS}><office:body><office:spreadsheet>'
                    '<table:table table:name="T">'.encode())
            f.write((f'<table:table-row table:number-rows-repeated="{rows}">' + cell * 10 +
                     "</table:table-row>").encode())
            f.write(b"</table:table></office:spreadsheet></office:body></office:document-content>")
    return str(path)


@pytest.fixture(scope="module")
def big_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("big")
    return {
        # 30 million cells, some seconds to load whole.
        "xlsx": many_cells_xlsx(folder / "many.xlsx", 250_000, 10),
        # As many repeated cells as a load may make, 16 million.
        "ods": many_cells_ods(folder / "many.ods", 1_600_000),
        # 4.2 million cells to save.
        "to_save": many_cells_xlsx(folder / "save.xlsx", 35_000, 10),
        "small": many_cells_xlsx(folder / "small.xlsx", 1_000, 1),
    }


def stopped_after_signal(action, delay=0.3):
    """Runs action() while a child process sends SIGINT after `delay`
    seconds; the seconds from the signal to the KeyboardInterrupt."""
    sender = subprocess.Popen([sys.executable, "-c", TIMED_SENDER, str(os.getpid()), str(delay)],
                              stdout=subprocess.PIPE, text=True)
    try:
        with pytest.raises(KeyboardInterrupt) as info:
            action()
        raised = time.monotonic()
    finally:
        sent = float(sender.communicate()[0])
    return raised - sent, info.value


@pytest.mark.parametrize("kind", ["xlsx", "ods"])
def test_ctrl_c_lands_in_a_load(big_files, kind):
    took, _ = stopped_after_signal(lambda: quorvel.load_workbook(big_files[kind]))
    assert 0 < took < 1
    # The next load goes on as ever.
    assert len(quorvel.load_workbook(big_files["small"]).cells()) == 12_000


@pytest.fixture(scope="module")
def vm_to_save(big_files):
    return quorvel.load_workbook(big_files["to_save"])


@pytest.mark.parametrize("suffix", [".xlsx", ".ods"])
def test_ctrl_c_lands_in_a_save_which_keeps_the_old_file(vm_to_save, tmp_path, suffix):
    path = tmp_path / ("old" + suffix)
    path.write_bytes(b"the previous file")
    took, error = stopped_after_signal(lambda: vm_to_save.save_workbook(str(path)))
    assert 0 < took < 1
    assert error.__notes__ == [f"save_workbook stopped before '{path}' was replaced: no new file was written, "
                               "and a file there before is kept"]
    assert path.read_bytes() == b"the previous file"
    assert os.listdir(tmp_path) == [path.name]
    assert vm_to_save.get_cell(35_000, 12) == 77 and vm_to_save.active_sheet() == "S1"


def test_ctrl_c_lands_in_a_long_recalculation():
    vm = busy_workbook()
    sender = interrupt_from_outside(0.05)
    try:
        with pytest.raises(KeyboardInterrupt):
            for n in range(1000):
                # Every COUNTIF reads A1: each pass evaluates them all.
                vm.set_cell(1, 1, n % 50)
                vm.recalculate()
    finally:
        sender.wait()


def test_a_stopped_run_leaves_its_formulas_to_the_next_read():
    # A run stopped by Ctrl-C ends at once, without the recalculation that
    # ends a run; the formulas behind its writes follow at the next read.
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 4, "=A1*10")
    vm.recalculate()
    sender = interrupt_from_outside(0.05)
    try:
        with pytest.raises(KeyboardInterrupt):
            vm.run(sub('Range("A1").Value = 5\nFor i = 1 To 2000000000\n x = i\nNext'), "t")
    finally:
        sender.wait()
    assert vm.get_cell(1, 4) == 10
    assert run('x = Range("D1").Value', vm).variables()["x"] == 50


def test_a_stopped_recalculation_leaves_its_formulas_to_the_next_read():
    # B20000 = COUNTIF(A1:A2000, 20000) comes last in each pass: a stop lands
    # before it, and the next read of it recalculates.
    vm = busy_workbook()
    sender = interrupt_from_outside(0.05)
    try:
        with pytest.raises(KeyboardInterrupt):
            for k in range(1000):
                vm.set_cell(1, 1, 0 if k % 2 else 20000)
                vm.recalculate()
    finally:
        sender.wait()
    want = 1 if vm.get_cell(1, 1) == 20000 else 0
    assert run(f'x = Range("B{COUNTIFS}").Value', vm).variables()["x"] == want


# --- Other Python threads while a macro runs -----------------------------------


def test_python_threads_run_while_a_macro_runs():
    ticks = []

    def watchdog():
        # Each tick needs the GIL back after a sleep; fifty of them and the
        # watchdog stops the macro.
        while len(ticks) < 50:
            time.sleep(0.001)
            ticks.append(time.monotonic())
        _thread.interrupt_main()

    vm = Vm()
    thread = threading.Thread(target=watchdog)
    with pytest.raises(KeyboardInterrupt):
        thread.start()
        # Ends by itself after a long while should the watchdog never run.
        vm.run(sub("For i = 1 To 2000000000\n x = i\nNext\nRange(\"A1\").Value = 1"), "t")
    thread.join()
    assert len(ticks) == 50
    assert vm.get_cell(1, 1) is None
