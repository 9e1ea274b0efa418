"""The interpreter exits while a daemon thread is inside quorvel: CPython ends
such a thread as it asks for the GIL back, unwinding its C++ frames, and the
process still exits cleanly."""
import subprocess
import sys
import textwrap
import zipfile

import pytest

REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
ROWS = 600_000


@pytest.fixture(scope="module")
def big_xlsx(tmp_path_factory):
    """Some 1.2 million cells: a load or a save of them takes a good part of
    a second."""
    path = tmp_path_factory.mktemp("exit") / "big.xlsx"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns:r="{REL_NS}"><sheets>'
                                      '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships><Relationship Id="rId1" Type="{REL_NS}/worksheet" '
                                                 'Target="worksheets/sheet1.xml"/></Relationships>')
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write(b"<worksheet><sheetData>")
            row = '<row><c><v>7</v></c><c t="inlineStr"><is><t>seven</t></is></c></row>'
            for _ in range(ROWS // 1000):
                f.write((row * 1000).encode())
            f.write(b"</sheetData></worksheet>")
    return str(path)


# The six lines, with a guard that holds the interpreter in its finalization
# until the daemon thread is gone (so it asks for the GIL back while the
# interpreter finalizes, whenever its call ends), and says whether it went:
# a cycle only the collection of the finalization frees.
CHILD = """
import gc, os, sys, threading, time, quorvel
gc.disable()
{setup}
class Linger:
    def __del__(self, listdir=os.listdir, sleep=time.sleep, write=os.write, clock=time.monotonic):
        end = clock() + 60
        while len(listdir("/proc/self/task")) > 1 and clock() < end:
            sleep(0.01)
        write(1, b"gone" if len(listdir("/proc/self/task")) == 1 else b"still there")
keep = Linger()
keep.cycle = keep
del keep
inside = threading.Event()
def work():
    inside.set()
    {call}
    print("the call ended before the interpreter did", flush=True)
threading.Thread(target=work, daemon=True).start()
inside.wait()
time.sleep(0.05)
"""

SETUP_RECALC = """
vm = quorvel.Vm()
vm.set_cell_formula_batch({(i, 2): f"=COUNTIF(A1:A20000, {i})" for i in range(1, 20001)})
for i in range(1, 20001):
    vm.set_cell(i, 1, i % 50)
"""

# kind: (setup, the call the daemon thread is in when the interpreter exits)
CALLS = {
    "recalculate": (SETUP_RECALC, "vm.recalculate()"),
    "load_workbook": ("", "quorvel.load_workbook(sys.argv[1])"),
    "save_workbook": ("vm = quorvel.load_workbook(sys.argv[1])", "vm.save_workbook(sys.argv[2])"),
    "run": ("vm = quorvel.Vm()", "vm.run('Sub t()\\nDim x\\nDo\\n x = x + 1\\nLoop\\nEnd Sub', 't')"),
}


@pytest.mark.parametrize("kind", list(CALLS))
def test_the_process_exits_cleanly_while_a_daemon_thread_is_inside(kind, big_xlsx, tmp_path):
    setup, call = CALLS[kind]
    program = CHILD.format(setup=setup, call=call)
    out = tmp_path / "out.xlsx"
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(program), big_xlsx, str(out)],
                          capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == "gone"
