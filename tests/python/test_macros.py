"""Macros run through Vm.run and run_macro, and the cells and variables they leave."""
import pytest

import quorvel
from quorvel import Vm

from macro_helpers import sub


# (body of Sub t, cells left, some variables left)
MACROS = [
    ("", {}, {}),
    ('Range("A1").Value = 1 + 2', {(1, 1): 3}, {}),
    ("Cells(2, 3).Value = \"hi\"", {(2, 3): "hi"}, {}),
    ("For i = 1 To 3\n Cells(i, 2).Value = i * i\nNext i", {(1, 2): 1, (2, 2): 4, (3, 2): 9}, {"i": 3}),
    ('s = "a" & "b"\nx = 7 / 2', {}, {"s": "ab", "x": 3.5}),
    ("Cells(1, 1).Value = True\nCells(1, 2).Value = 2.5", {(1, 1): True, (1, 2): 2.5}, {}),
]


@pytest.mark.parametrize("body, cells, variables", MACROS)
def test_macro_table(body, cells, variables):
    vm = Vm()
    vm.run(sub(body), "t")
    assert vm.cells() == cells
    got = vm.variables()
    for name, value in variables.items():
        assert got[name] == value and type(got[name]) is type(value)
    assert quorvel.run_macro(sub(body), "T") == cells


def test_readme_code_runs(capsys):
    import pathlib
    import re
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", readme, re.S)
    code = "\n".join(blocks)
    exec(compile(code, "README.md", "exec"), {})
    printed = capsys.readouterr().out.splitlines()
    promised = [m.group(1) for m in re.finditer(r"print\(.*\)\s+# (.*)", code)]
    assert printed[-len(promised):] == promised


def test_readme_example():
    vm = Vm()
    vm.set_cell(1, 1, 2)
    vm.set_cell(2, 1, 3)
    vm.run(sub("total = Cells(1, 1).Value + Cells(2, 1).Value\nCells(3, 1).Value = total * 2", "Calc"), "calc")
    assert vm.variables()["total"] == 5
    assert vm.cells() == {(1, 1): 2, (2, 1): 3, (3, 1): 10}


def test_runs_share_state():
    vm = Vm()
    vm.run(sub("x = 41"), "t")
    vm.run(sub("y = x + 1", "u"), "U")
    assert vm.variables()["y"] == 42


def test_missing_sub():
    vm = Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(sub(""), "NoSuchSub")
    assert str(info.value) == "Sub 'NoSuchSub' not found"
    with pytest.raises(RuntimeError) as info:
        quorvel.run_macro(sub(""), "Nope")
    assert str(info.value) == "Sub 'Nope' not found"


def test_syntax_error_changes_nothing():
    vm = Vm()
    vm.run(sub("x = 1"), "t")
    with pytest.raises(SyntaxError):
        vm.run("Sub t(\n x = 2\nEnd Sub\n", "t")
    with pytest.raises(SyntaxError):
        quorvel.run_macro("Sub t(\nEnd Sub\n", "t")
    assert vm.variables()["x"] == 1


def test_failed_run_keeps_what_it_did():
    vm = Vm()
    with pytest.raises(RuntimeError):
        vm.run(sub("Cells(1, 1).Value = 1\nx = 1 / 0\nCells(2, 1).Value = 2"), "t")
    assert vm.cells() == {(1, 1): 1}


@pytest.mark.parametrize("mode, raises", [("error", True), ("ERROR", False), (" error", False), ("skip", False)])
def test_msgbox_modes(mode, raises):
    source = sub('MsgBox "hello"\nCells(1, 1).Value = 1')
    if raises:
        with pytest.raises(RuntimeError, match="^MsgBox: "):
            quorvel.run_macro(source, "t", on_msgbox=mode)
        with pytest.raises(RuntimeError, match="^MsgBox: "):
            Vm(mode).run(source, "t")
    else:
        assert quorvel.run_macro(source, "t", mode) == {(1, 1): 1}


def test_run_macro_arguments():
    with pytest.raises(TypeError, match="argument 'vba_code'"):
        quorvel.run_macro(1, "t")
    with pytest.raises(TypeError, match="argument 'macro_name'"):
        quorvel.run_macro("", None)
    with pytest.raises(TypeError, match="argument 'on_msgbox'"):
        quorvel.run_macro("", "t", None)
    with pytest.raises(TypeError):
        quorvel.run_macro("")
    assert quorvel.run_macro(vba_code=sub(""), macro_name="t") == {}


def test_end_up_appends_rows():
    body = ("For i = 1 To 50\n"
            " r = Cells(1000000, 1).End(xlUp).Row + 1\n"
            " Cells(r, 1).Value = i\n"
            "Next i")
    vm = Vm()
    vm.set_cell(1, 1, "header")
    vm.run(sub(body), "t")
    cells = vm.cells()
    assert cells[(1, 1)] == "header"
    assert [cells[(r, 1)] for r in range(2, 52)] == list(range(1, 51))


def test_end_sees_the_sheet_set_from_python():
    vm = Vm()
    vm.set_cell(5, 1, 1)
    vm.set_sheet("other")
    vm.set_cell(9, 1, 1)
    vm.run(sub("r = Cells(100, 1).End(xlUp).Row"), "t")
    assert vm.variables()["r"] == 9
    vm.set_sheet("sheet1")
    vm.run(sub("r = Cells(100, 1).End(xlUp).Row"), "t")
    assert vm.variables()["r"] == 5
