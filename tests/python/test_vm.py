"""The Vm class and the module functions, through the public module."""
import errno
import inspect
import os
import sys

import pytest

import quorvel
from quorvel import ExcelError, Vm


def test_all_in_order():
    assert quorvel.__all__ == ["hello", "run_macro", "load_workbook", "Vm", "ExcelError", "SkippedStatementWarning"]


def test_vm_type_identity():
    assert Vm.__name__ == "Vm"
    assert Vm.__module__ == "quorvel"
    assert Vm.__qualname__ == "Vm"
    with pytest.raises(TypeError):
        class Sub(Vm):
            pass
    vm = Vm()
    with pytest.raises(AttributeError):
        vm.extra = 1
    import weakref
    with pytest.raises(TypeError):
        weakref.ref(vm)


SIGNATURES = [
    (quorvel.run_macro, '(vba_code, macro_name, on_msgbox="skip")'),
    (quorvel.load_workbook, '(path, sheet=None, on_msgbox="skip")'),
    (Vm, '(on_msgbox="skip")'),
    (Vm.run, "(self, vba_code, macro_name)"),
    (Vm.set_cell, "(self, row, col, value)"),
    (Vm.get_cell, "(self, row, col)"),
    (Vm.cells, "(self)"),
    (Vm.variables, "(self)"),
    (Vm.set_cell_formula, "(self, row, col, formula)"),
    (Vm.recalculate, "(self)"),
    (Vm.set_cell_formula_batch, "(self, formulas)"),
    (Vm.set_sheet, "(self, name)"),
    (Vm.active_sheet, "(self)"),
    (Vm.sheet_names, "(self)"),
    (Vm.get_sheet, "(self, name)"),
    (Vm.save_workbook, "(self, path)"),
    (Vm.cells_df, "(self)"),
]


@pytest.mark.parametrize("fn, sig", SIGNATURES, ids=[s[1] + str(i) for i, s in enumerate(SIGNATURES)])
def test_signatures(fn, sig):
    shown = sig.replace('"', "'").replace("(self, ", "(self, /, ").replace("(self)", "(self, /)")
    assert str(inspect.signature(fn)) == shown
    text = fn.__text_signature__
    assert text == (sig.replace("(self", "($self") if "self" in sig else sig)


def test_method_table_order():
    names = [n for n in Vm.__dict__ if not n.startswith("__")]
    assert names == ["run", "set_cell", "get_cell", "cells", "variables", "set_cell_formula", "recalculate",
                     "set_cell_formula_batch", "set_sheet", "active_sheet", "sheet_names", "get_sheet",
                     "save_workbook", "cells_df"]


def test_bound_signature_drops_self():
    assert str(inspect.signature(Vm().set_cell)) == "(row, col, value)"


DOCS = {
    "run": ("Parse and execute *vba_code*, running the Sub named *macro_name*.\n\n"
            "A module that does not parse raises ``SyntaxError`` with ``filename``\n"
            "(``<vba:Module>``), ``lineno``, ``offset`` and ``text`` set; a failed run\n"
            "raises ``RuntimeError`` noting the line of the failing statement."),
    "set_cell": ("Write a value into a cell. ``row`` and ``col`` are 1-based (VBA convention).\n\n"
                 "Formula cells that read the cell keep their values until ``recalculate()``\n"
                 "is called (a macro run in automatic calculation mode also brings them up to\n"
                 "date). A ``datetime.date`` is stored as a date; a ``datetime`` only at\n"
                 "midnight, as a cell's date holds whole days: one with a time of day raises\n"
                 "``ValueError``."),
    "get_cell": "Return the value of a cell (1-based row/col). Returns ``None`` for empty cells.",
    "cells": "Return all non-empty cells as a dict: ``{(row, col): value}``.",
    "variables": "Return all VBA variables as a dict: ``{name: value}``.",
    "set_sheet": "Switch the active sheet. Creates the sheet if it does not exist.",
    "active_sheet": "Return the name of the currently active sheet.",
    "sheet_names": "Return all sheet names.",
    "get_sheet": "Return all non-empty cells in a specific sheet as ``{(row, col): value}``.",
    "save_workbook": ("Save the cell values of all sheets to a spreadsheet file: OpenDocument (.ods)\n"
                      "when ``path`` ends with ``.ods`` (in any case), .xlsx otherwise."),
    "cells_df": ("Return the active sheet's non-empty cells as a **pandas DataFrame**.\n\n"
                 "Row indices and column indices are 1-based integers (matching VBA / Excel\n"
                 "convention).  The DataFrame index is the row number; columns are column\n"
                 "numbers.  Cells without a value reach pandas as ``None``, which it turns into\n"
                 "the column's missing value (``NaN`` in a column of numbers).\n\n"
                 "Raises ``ImportError`` if pandas is not installed."),
}


@pytest.mark.parametrize("name", sorted(DOCS))
def test_method_docstrings(name):
    assert getattr(Vm, name).__doc__ == DOCS[name]


def test_docstrings():
    assert Vm.__doc__ == ("VBA execution engine. Create one, pre-populate cells with ``set_cell``,\n"
                          "run a macro with ``run``, then read results via ``get_cell`` / ``cells``.")
    assert quorvel.run_macro.__doc__ == (
        "Run a VBA macro string and return the resulting cells as ``{(row, col): value}``.\n\n"
        "Parameters\n----------\nvba_code : str\n    Full VBA source containing the target Sub.\n"
        "macro_name : str\n    Name of the Sub to execute.\n"
        'on_msgbox : str\n    ``"skip"`` (default) or ``"error"``.')
    assert quorvel.load_workbook.__doc__ == (
        "Load every sheet of a spreadsheet file (.xlsx / .xlsm / .ods) into a new ``Vm``.\n\n"
        "Cell values are read, not formulas. Of number formats, only those that show\n"
        "dates are read, to load dates: a cell whose format shows a date and that\n"
        "holds a whole day loads as a ``datetime.date``, and the dates and date-times\n"
        "of a workbook in the 1904 date system arrive counted as in the 1900 system.\n"
        "Nothing else of formats is read. The VBA source code is **not**\n"
        "extracted from the file \u2014 pass it separately to ``vm.run()``.\n\n"
        "Parameters\n----------\npath : str\n    Path to the spreadsheet file (.xlsx, .xlsm, or .ods).\n"
        "sheet : str, optional\n    Name of the sheet made active, in any case. Defaults to the first sheet.\n"
        'on_msgbox : str, optional\n    ``"skip"`` (default) or ``"error"``.')


def test_fresh_vm():
    vm = Vm()
    assert vm.active_sheet() == "sheet1"
    assert vm.sheet_names() == ["sheet1"]
    assert vm.cells() == {}
    assert vm.variables() == {}
    assert vm.get_cell(1, 1) is None


def test_constructor_arguments():
    with pytest.raises(TypeError, match="argument 'on_msgbox'"):
        Vm(on_msgbox=None)
    with pytest.raises(TypeError):
        Vm("skip", "extra")
    with pytest.raises(TypeError):
        Vm(mode="skip")
    Vm("anything")
    Vm(on_msgbox="error")


class Index:
    """Not an int, but usable as one."""

    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


# The four calls that take a cell's row and column.
COORDINATE_CALLS = {
    "set_cell": lambda vm, r, c: vm.set_cell(r, c, 1),
    "set_cell_formula": lambda vm, r, c: vm.set_cell_formula(r, c, "=1"),
    "set_cell_formula_batch": lambda vm, r, c: vm.set_cell_formula_batch({(r, c): "=1"}),
    "get_cell": lambda vm, r, c: vm.get_cell(r, c),
}


# Rows and columns start at 1: 0 is ValueError, and a number outside 0 to
# 4,294,967,295 OverflowError, both naming the row and column given.
@pytest.mark.parametrize("row, col, exc, text", [
    (0, 1, ValueError, "rows and columns start at 1 (got row 0, column 1)"),
    (1, 0, ValueError, "rows and columns start at 1 (got row 1, column 0)"),
    (0, 0, ValueError, "rows and columns start at 1 (got row 0, column 0)"),
    (-1, 1, OverflowError, "rows and columns start at 1 (got row -1, column 1)"),
    (0, 2 ** 32, OverflowError, "rows and columns start at 1 (got row 0, column 4294967296)"),
    (1, 2 ** 32, OverflowError, "rows and columns end at 4294967295 (got row 1, column 4294967296)"),
    (2 ** 70, 1, OverflowError, "rows and columns end at 4294967295 (got row 1180591620717411303424, column 1)"),
    (-2 ** 70, 7, OverflowError, "rows and columns start at 1 (got row -1180591620717411303424, column 7)"),
    pytest.param(10 ** 5000, 1, OverflowError, "rows and columns end at 4294967295 (got row a number of more than "
                 "4300 digits, column 1)", id="5001-digits"),
])
@pytest.mark.parametrize("call", list(COORDINATE_CALLS))
def test_rows_and_columns_start_at_1(call, row, col, exc, text):
    vm = Vm()
    with pytest.raises(exc) as info:
        COORDINATE_CALLS[call](vm, row, col)
    assert str(info.value) == text
    assert vm.cells() == {}
    if call != "set_cell_formula_batch":  # its keys are ints as they stand
        with pytest.raises(exc) as info:
            COORDINATE_CALLS[call](vm, Index(row), Index(col))
        assert str(info.value) == text
    # The edges themselves hold cells.
    COORDINATE_CALLS[call](vm, 1, 2 ** 32 - 1)
    COORDINATE_CALLS[call](vm, 2 ** 32 - 1, 1)


@pytest.mark.parametrize("row, col, text", [("1", 1, "argument 'row'"), (1, 1.0, "argument 'col'")])
def test_rows_and_columns_are_integers(row, col, text):
    vm = Vm()
    for call in (lambda: vm.set_cell(row, col, 1), lambda: vm.get_cell(row, col)):
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value).startswith(text)
    assert vm.cells() == {}


def test_edges_of_the_grid():
    vm = Vm()
    vm.set_cell(1, 5, 1)
    vm.set_cell(2 ** 32 - 1, 2 ** 32 - 1, "far")
    assert vm.cells() == {(1, 5): 1, (2 ** 32 - 1, 2 ** 32 - 1): "far"}
    assert vm.get_cell(row=2 ** 32 - 1, col=2 ** 32 - 1) == "far"


def test_keyword_arguments():
    vm = Vm()
    vm.set_cell(value=3, col=2, row=1)
    assert vm.cells() == {(1, 2): 3}
    with pytest.raises(TypeError):
        vm.set_cell(1, 2, 3, row=1)
    with pytest.raises(TypeError):
        vm.set_cell(1, 2)
    with pytest.raises(TypeError):
        vm.get_cell(1, 2, colour=3)


def test_sheets():
    vm = Vm()
    vm.set_sheet("Data")
    assert vm.active_sheet() == "Data"
    vm.set_cell(1, 1, "x")
    vm.set_sheet("DATA")
    assert vm.cells() == {(1, 1): "x"}
    for name in ["b", "A", "c"]:
        vm.set_sheet(name)
    # In the order added, each spelled as first given.
    assert vm.sheet_names() == ["sheet1", "Data", "b", "A", "c"]
    assert vm.get_sheet("Data") == {(1, 1): "x"}
    assert vm.get_sheet("nosuch") == {}
    assert "nosuch" not in vm.sheet_names()
    assert vm.get_sheet("sheet1") == {}
    with pytest.raises(TypeError, match="argument 'name'"):
        vm.set_sheet(1)


# The active sheet's name is spelled as sheet_names() spells it: as first
# given, whatever case later switches use.
@pytest.mark.parametrize("steps, want", [
    ([], "sheet1"),
    (["Data"], "Data"),
    (["Data", "DATA"], "Data"),
    (["Data", "sheet1", "data"], "Data"),
    (["Ölmenge", "ÖLMENGE"], "Ölmenge"),
    (["SHEET1"], "sheet1"),
])
def test_the_active_sheet_keeps_its_spelling(steps, want):
    vm = Vm()
    for name in steps:
        vm.set_sheet(name)
    assert vm.active_sheet() == want
    assert vm.active_sheet() in vm.sheet_names()
    vm.run('Sub t()\nSheets.Add.Name = "Report"\nEnd Sub', "t")
    assert vm.active_sheet() == "Report" and vm.active_sheet() in vm.sheet_names()


class Hook:
    """An int whose conversion calls back into the Vm."""

    def __init__(self, fn):
        self.fn = fn

    def __index__(self):
        self.fn()
        return 1


def test_borrow_rules():
    vm = Vm()
    vm.set_cell(1, 1, 5)
    with pytest.raises(RuntimeError) as info:
        vm.set_cell(Hook(vm.cells), 1, 1)
    assert str(info.value) == "Already mutably borrowed"
    with pytest.raises(RuntimeError) as info:
        vm.get_cell(Hook(lambda: vm.set_cell(1, 1, 9)), 1)
    assert str(info.value) == "Already borrowed"
    with pytest.raises(RuntimeError) as info:
        vm.set_cell(1, Hook(lambda: vm.set_sheet("x")), 1)
    assert str(info.value) == "Already borrowed"
    # Shared users may nest.
    assert vm.get_cell(Hook(vm.cells), 1) == 5
    # The object stays usable and unchanged.
    assert vm.cells() == {(1, 1): 5}
    assert vm.sheet_names() == ["sheet1"]
    vm.set_cell(1, 1, 6)
    assert vm.get_cell(1, 1) == 6


def test_a_hook_in_a_value_is_discarded():
    vm = Vm()
    calls = []

    class Value:
        def __index__(self):
            calls.append(1)
            vm.cells()
            return 1

    with pytest.raises(TypeError, match="Unsupported cell value type"):
        vm.set_cell(1, 1, Value())
    assert calls  # tried as an int, then as a float
    assert vm.cells() == {}


class TestCellsDf:
    def test_shapes(self):
        pd = pytest.importorskip("pandas")
        vm = Vm()
        df = vm.cells_df()
        assert isinstance(df, pd.DataFrame) and df.empty
        vm.set_cell(1, 1, None)
        df = vm.cells_df()
        assert df.shape == (1, 1) and df.iloc[0, 0] is None
        vm = Vm()
        vm.set_cell(2, 5, None)
        df = vm.cells_df()
        assert df.shape == (2, 5)
        assert list(df.columns) == [1, 2, 3, 4, 5]

    def test_values(self):
        pd = pytest.importorskip("pandas")
        vm = Vm()
        vm.set_cell(1, 1, 1)
        vm.set_cell(2, 3, "x")
        vm.set_cell(2, 2, ExcelError("#N/A"))
        df = vm.cells_df()
        assert list(df.index) == [1, 2] and list(df.columns) == [1, 2, 3]
        assert df.loc[1, 1] == 1 and df.loc[2, 3] == "x"
        assert df.loc[2, 2] == ExcelError("#N/A")
        assert df.loc[1, 3] is None or pd.isna(df.loc[1, 3])

    def test_huge_grid_is_refused(self):
        pytest.importorskip("pandas")
        vm = Vm()
        vm.set_cell(1_000_000, 16_000, 1)
        with pytest.raises(ValueError, match="cells_df"):
            vm.cells_df()
        vm = Vm()
        vm.set_cell(2 ** 32 - 1, 1, 1)
        with pytest.raises(ValueError, match="cells_df"):
            vm.cells_df()

    def test_without_pandas(self, monkeypatch):
        monkeypatch.setitem(sys.modules, "pandas", None)
        with pytest.raises(ImportError) as info:
            Vm().cells_df()
        assert str(info.value) == "pandas is required for cells_df(); install it with: pip install pandas"


class TestFiles:
    def test_nul_in_path(self):
        with pytest.raises(ValueError):
            quorvel.load_workbook("a\0.xlsx")
        with pytest.raises(ValueError):
            Vm().save_workbook("a\0.xlsx")

    def test_arguments_are_checked_before_the_file(self, tmp_path):
        missing = str(tmp_path / "missing.xlsx")
        with pytest.raises(TypeError, match="argument 'on_msgbox'"):
            quorvel.load_workbook(missing, on_msgbox=None)
        with pytest.raises(TypeError, match="argument 'sheet'"):
            quorvel.load_workbook(missing, sheet=1)
        with pytest.raises(TypeError, match="argument 'path'"):
            quorvel.load_workbook(b"x.xlsx")
        with pytest.raises(OSError):
            quorvel.load_workbook(missing, sheet=None)


def load(path):
    quorvel.load_workbook(str(path))


def save(path):
    Vm().save_workbook(str(path))


def make_folder(tmp_path):
    (tmp_path / "folder.xlsx").mkdir()
    return tmp_path / "folder.xlsx"


def make_unreadable(tmp_path):
    Vm().save_workbook(str(tmp_path / "locked.xlsx"))
    (tmp_path / "locked.xlsx").chmod(0)
    return tmp_path / "locked.xlsx"


def make_locked_folder(tmp_path):
    (tmp_path / "locked").mkdir()
    (tmp_path / "locked").chmod(0o500)
    return tmp_path / "locked" / "book.xlsx"


# (call, fixture, exception, errno, message inside): the OSError subclass
# Python gives the errno, with errno, strerror and filename set.
FILE_ERRORS = [
    (load, lambda tmp: tmp / "missing.xlsx", FileNotFoundError, errno.ENOENT, "No such file or directory (os error 2)"),
    (save, lambda tmp: tmp / "no such folder" / "x.ods", FileNotFoundError, errno.ENOENT,
     "No such file or directory (os error 2)"),
    (load, make_folder, IsADirectoryError, errno.EISDIR, "i/o error: Is a directory (os error 21)"),
    (save, make_folder, IsADirectoryError, errno.EISDIR, "not a regular file"),
    (load, make_unreadable, PermissionError, errno.EACCES, "Permission denied (os error 13)"),
    (save, make_locked_folder, PermissionError, errno.EACCES, "Permission denied (os error 13)"),
]


@pytest.mark.parametrize("call, make, exc, number, message", FILE_ERRORS,
                         ids=[f"{c.__name__}-{e.__name__}-{i}" for i, (c, _, e, *_r) in enumerate(FILE_ERRORS)])
def test_file_errors(tmp_path, call, make, exc, number, message):
    if number == errno.EACCES and os.geteuid() == 0:
        pytest.skip("root reads and writes whatever the permissions say")
    path = make(tmp_path)
    with pytest.raises(exc) as info:
        call(path)
    e = info.value
    assert type(e) is exc
    assert (e.errno, e.strerror, e.filename) == (number, message, str(path))
    assert str(e) == f"[Errno {number}] {message}: '{path}'"


def test_file_errors_without_an_errno_stay_plain(tmp_path):
    csv = tmp_path / "data.csv"
    csv.write_text("1,2\n")
    with pytest.raises(OSError) as info:
        load(csv)
    assert type(info.value) is OSError and info.value.errno is None
    assert str(info.value) == f"unsupported file format: {csv}"


class TestWorkbookFiles:
    def fill(self):
        vm = Vm()
        vm.set_cell(1, 1, 1)
        vm.set_cell(1, 2, 2.5)
        vm.set_cell(2, 1, "text")
        vm.set_cell(2, 2, True)
        vm.set_sheet("Notes")
        vm.set_cell(3, 3, "n")
        return vm

    @pytest.mark.parametrize("suffix", [".xlsx", ".XLSX", ".ods", ".ODS"])
    def test_save_and_load(self, tmp_path, suffix):
        path = str(tmp_path / ("book" + suffix))
        self.fill().save_workbook(path)
        loaded = quorvel.load_workbook(path)
        assert loaded.sheet_names() == ["sheet1", "Notes"]
        assert loaded.active_sheet() == "sheet1"
        assert loaded.get_sheet("Sheet1") == {(1, 1): 1, (1, 2): 2.5, (2, 1): "text", (2, 2): True}
        assert loaded.get_sheet("notes") == {(3, 3): "n"}
        picked = quorvel.load_workbook(path, sheet="NOTES")
        assert picked.active_sheet() == "Notes"
        assert picked.cells() == {(3, 3): "n"}

    def test_load_errors(self, tmp_path):
        path = str(tmp_path / "book.xlsx")
        self.fill().save_workbook(path)
        with pytest.raises(ValueError) as info:
            quorvel.load_workbook(path, sheet="NoSuch")
        assert str(info.value) == "Sheet 'nosuch' not found"
        csv = tmp_path / "data.csv"
        csv.write_text("1,2\n")
        with pytest.raises(OSError):
            quorvel.load_workbook(str(csv))
        with pytest.raises(OSError):
            Vm().save_workbook(str(tmp_path / "no such folder" / "x.xlsx"))

    def test_a_loaded_workbook_runs_macros(self, tmp_path):
        path = str(tmp_path / "book.xlsx")
        vm = Vm()
        for r in range(1, 6):
            vm.set_cell(r, 1, r)
        vm.save_workbook(path)
        loaded = quorvel.load_workbook(path, on_msgbox="error")
        loaded.run("Sub t()\n last = Cells(100, 1).End(xlUp).Row\nEnd Sub", "t")
        assert loaded.variables()["last"] == 5
        with pytest.raises(RuntimeError, match="^MsgBox: "):
            loaded.run('Sub t()\n MsgBox "x"\nEnd Sub', "t")
