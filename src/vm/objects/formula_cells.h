// Formula cells of the active sheet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "types/result.h"
#include "types/workbook_sheet.h"

namespace quorvel {

struct Vm;

// Parses and evaluates `text` against the active sheet and stores the text
// with its value at (row, col); nothing changes on failure.
Result<void> set_cell_formula(Vm& vm, uint32_t row, uint32_t col, std::string_view text);

// A formula text bound for a cell.
struct FormulaWrite {
  uint32_t row = 0;
  uint32_t col = 0;
  std::string text;
};

// set_cell_formula for each write in turn, each seeing the ones before it;
// the first failure stops the batch with the writes before it kept. One
// recalculation pass serves them all, so formulas reading the same columns
// share snapshots and running sums.
Result<void> set_cell_formulas(Vm& vm, std::span<const FormulaWrite> writes);

// In automatic calculation, recalculates when cells were written since the
// last recalculation (Workbook::written_since_recalc); manual calculation
// waits for an explicit one.
Result<void> recalc_if_written(Vm& vm);

// The read seam: every macro read of cells (values, .Formula, For Each,
// Copy, Sort, Find, End, Range()) takes the sheet `key`'s cells from here, nullptr for
// a sheet that does not exist. When the read reaches a formula cell that
// recalculation keeps (the active sheet's), recalc_if_written runs first,
// so the macro reads what its writes make. `area` is what the read reaches;
// none: the whole sheet.
Result<const CellMap*> cells_to_read(Vm& vm, std::string_view key, std::optional<Rect> area);

}  // namespace quorvel
