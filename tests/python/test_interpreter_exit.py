"""The interpreter exits while a daemon thread is inside quorvel: CPython ends
such a thread as it asks for the GIL back, unwinding its C++ frames, and the
process still exits cleanly."""
import pathlib
import re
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


# --- every catch-all passes the thread's unwinding on ----------------------------------

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"

# A catch-all that need not pass the unwinding on first, by a text of its
# try block: (file, text) -> why.
CATCH_ALL_EXEMPT = {
    ("src/python/pyutil.cpp", "std::rethrow_exception(e);"):
        "it rethrows a stored exception, which is never the unwinding: every barrier passes that on before "
        "anything could store it",
}

CATCH_ALL = re.compile(r"\bcatch\s*\(\s*\.\.\.\s*\)")
LITERALS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blanked(text):
    """The text with comments and literals turned to blanks, so braces and
    words inside them count for nothing; offsets stay."""
    return LITERALS.sub(lambda m: re.sub(r"[^\n]", " ", m.group()), text)


def closing(code, at, open_, close):
    """The offset just past the bracket that closes the one at `at`."""
    depth = 0
    for i in range(at, len(code)):
        depth += (code[i] == open_) - (code[i] == close)
        if depth == 0:
            return i + 1
    raise AssertionError(f"unbalanced {open_} at {at}")


def catch_alls_without_the_unwinding(text):
    """(offset, try block) of each catch (...) whose try does not first have
    a catch (abi::__forced_unwind&) that rethrows, and the number of catch
    (...) found in try statements."""
    code = blanked(text)
    bad, seen = [], 0
    for t in re.finditer(r"\btry\s*\{", code):
        end = closing(code, t.end() - 1, "{", "}")
        block = text[t.start():end]
        passes_unwinding = False
        while (h := re.compile(r"\s*catch\s*\(").match(code, end)):
            params_end = closing(code, h.end() - 1, "(", ")")
            params = code[h.end():params_end - 1].strip()
            body_at = code.index("{", params_end)
            end = closing(code, body_at, "{", "}")
            body = code[body_at:end]
            if re.fullmatch(r"abi::__forced_unwind\s*&", params) and re.search(r"\bthrow\s*;", body):
                passes_unwinding = True
            elif params == "...":
                seen += 1
                if not passes_unwinding:
                    bad.append((t.start(), block))
    return bad, seen


def test_the_catch_all_check_finds_what_it_should():
    sound = "void f() { try { g(\"}\"); } catch (abi::__forced_unwind&) { throw; } catch (...) { h(); } }"
    forgets = "void f() { try { g(); } catch (const std::exception&) { } catch (...) { h(); } }"
    swallows = "void f() { try { g(); } catch (abi::__forced_unwind&) { h(); } catch (...) { } }"
    assert catch_alls_without_the_unwinding(sound) == ([], 1)
    for text in (forgets, swallows):
        bad, seen = catch_alls_without_the_unwinding(text)
        assert seen == 1 and len(bad) == 1


@pytest.mark.skipif(not SRC.is_dir(), reason="needs the source tree")
def test_every_catch_all_passes_the_unwinding_on_first():
    # A catch (...) that swallows it brings back the crash at interpreter
    # exit, with nothing to catch it.
    unlisted, exempt_seen = [], set()
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        text = path.read_text(encoding="utf-8")
        name = path.relative_to(SRC.parent).as_posix()
        bad, seen = catch_alls_without_the_unwinding(text)
        assert seen == len(CATCH_ALL.findall(blanked(text))), f"{name}: a catch (...) outside a try statement"
        for offset, block in bad:
            key = next((k for k in CATCH_ALL_EXEMPT if k[0] == name and k[1] in block), None)
            if key:
                exempt_seen.add(key)
            else:
                unlisted.append(f"{name}:{text.count(chr(10), 0, offset) + 1}")
    assert unlisted == []
    assert exempt_seen == set(CATCH_ALL_EXEMPT)
