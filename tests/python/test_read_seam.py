"""The reads of cells as stored, which do not bring formula cells up to date
with the writes since the last recalculation. Macro reads go through the read
seam (cells_to_read); every other caller is listed here with why it may read
the cells as they stand, so a new one is a decision, not an accident."""
import pathlib
import re

import pytest

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"
RAW_READ = re.compile(r"\b(?:cells_as_stored|sheet_cells_as_stored|value_as_stored)\(")

# file -> (number of calls, why the cells may be read as they stand)
CALLERS = {
    "src/python/vm_object.cpp": (5, "the host's reads and saves: set_cell leaves formulas until recalculate()"),
    "src/python/module.cpp": (1, "run_macro's result, after the run's closing recalculation"),
    "src/vm/objects/formula_cells.cpp": (4, "the read seam itself, and a formula written and evaluated at once"),
    "src/vm/objects/recalc.cpp": (1, "the recalculation, which brings them up to date"),
    "src/vm/objects/objects_values.cpp": (1, "a formula write of \"\" finding the cells it clears"),
    "src/vm/objects/objects_stmt.cpp": (1, "ClearContents finding the cells it clears"),
}


@pytest.mark.skipif(not SRC.is_dir(), reason="needs the source tree")
def test_every_read_of_cells_as_stored_is_listed():
    found = {}
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".h") or path.parts[-2:] in (("workbook", "workbook.h"), ("workbook", "workbook.cpp")):
            continue
        n = len(RAW_READ.findall(path.read_text(encoding="utf-8")))
        if n:
            found[path.relative_to(SRC.parent).as_posix()] = n
    assert found == {name: n for name, (n, _) in CALLERS.items()}
