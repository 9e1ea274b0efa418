// Formula cells of the active sheet.
#pragma once

#include <cstdint>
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

// Cells were written: formula cells may be behind until the next
// recalculation.
void note_cells_written(Vm& vm);
// In automatic calculation, recalculates when cells were written since the
// last recalculation; manual calculation waits for an explicit one.
Result<void> recalc_if_written(Vm& vm);
// recalc_if_written before a read of `rect` on the sheet `key`, when the
// read meets a formula cell that recalculation reaches (the active sheet's).
Result<void> recalc_before_read(Vm& vm, std::string_view key, const Rect& rect);

}  // namespace quorvel
