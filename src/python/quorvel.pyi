# Type stub of the quorvel extension module. Signatures mirror the module's
# own text signatures; tests/python/test_stub.py holds them together.
import datetime
from typing import Any, Literal, SupportsFloat, SupportsIndex, TypeAlias

__all__ = ["hello", "run_macro", "load_workbook", "Vm", "ExcelError", "SkippedStatementWarning"]

OnMsgBox: TypeAlias = Literal["skip", "error"]

# What a cell gives back; a date after 9999 comes back as text. A macro can
# store an array (a list) or a user-defined type (a dict) in a cell.
CellValue: TypeAlias = (
    int | float | str | bool | datetime.date | ExcelError | list[CellValue] | dict[str, CellValue] | None
)
# What a cell accepts: None, bool, a date (a datetime only at midnight: a
# time of day raises ValueError), anything int-like or float-like, text or an
# error.
CellInput: TypeAlias = bool | datetime.date | SupportsIndex | SupportsFloat | str | ExcelError | None
# A VBA variable holds what a cell can.
VarValue: TypeAlias = CellValue

class ExcelError:
    """A worksheet error value such as ``#N/A`` or ``#DIV/0!``."""

    def __init__(self, code: str) -> None: ...
    @property
    def code(self) -> str: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class SkippedStatementWarning(UserWarning):
    """A VBA statement the model does not carry out was skipped, or a ByRef
    parameter is passed by value; the warning names it and its line in the
    module."""

class Vm:
    """A workbook in memory and the VBA interpreter that runs against it."""

    def __init__(self, on_msgbox: OnMsgBox = "skip") -> None: ...
    def run(self, vba_code: str, macro_name: str) -> None:
        """Parse and execute *vba_code*, running the Sub named *macro_name*. A
        module that does not parse raises ``SyntaxError`` with ``filename``
        (``<vba:Module>``), ``lineno``, ``offset`` and ``text`` set; a failed
        run raises ``RuntimeError`` noting the line of the failing statement."""
    def set_cell(self, row: int, col: int, value: CellInput) -> None:
        """Write a value into a cell (1-based: a row or column of 0 raises
        ValueError, one outside 0 to 4,294,967,295 OverflowError). Formula
        cells that read it keep their values until ``recalculate()`` (a macro
        run in automatic mode also brings them up to date)."""
    def get_cell(self, row: int, col: int) -> CellValue: ...
    def cells(self) -> dict[tuple[int, int], CellValue]: ...
    def variables(self) -> dict[str, VarValue]: ...
    def set_cell_formula(self, row: int, col: int, formula: str) -> None: ...
    def recalculate(self) -> None:
        """Re-evaluate the stored formulas. ``set_cell`` leaves formula cells as
        they are until this is called; a macro in automatic calculation mode
        follows its own writes."""
    def set_cell_formula_batch(self, formulas: dict[tuple[int, int], str]) -> None: ...
    def set_sheet(self, name: str) -> None: ...
    def active_sheet(self) -> str: ...
    def sheet_names(self) -> list[str]: ...
    def get_sheet(self, name: str) -> dict[tuple[int, int], CellValue]: ...
    def save_workbook(self, path: str) -> None: ...
    # A pandas.DataFrame; pandas is optional, so it is not named here.
    def cells_df(self) -> Any: ...

def hello() -> str: ...
def run_macro(vba_code: str, macro_name: str, on_msgbox: OnMsgBox = "skip") -> dict[tuple[int, int], CellValue]: ...
def load_workbook(path: str, sheet: str | None = None, on_msgbox: OnMsgBox = "skip") -> Vm:
    """Load every sheet of a .xlsx, .xlsm or .ods file into a new ``Vm``. Cell
    values are read, not formulas; of number formats only those that show
    dates, to load dates (a whole day in a date format is a ``datetime.date``;
    1904 workbooks arrive counted as in the 1900 system). Nothing else of
    formats is read, and no VBA source: pass it to ``vm.run()``."""
