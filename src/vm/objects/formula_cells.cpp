// A formula written into a cell of the active sheet, and keeping formula
// cells current after later writes.
#include "vm/objects/formula_cells.h"

#include <string>

#include "formula/formula.h"
#include "formula/recalc_pass.h"
#include "types/cell_map.h"
#include "types/interrupt.h"
#include "vm/core/vm.h"
#include "vm/objects/recalc.h"

namespace quorvel {

Result<void> set_cell_formula(Vm& vm, uint32_t row, uint32_t col, std::string_view text) {
  QV_TRY(formula::FormulaExpr tree, formula::parse_formula(text));
  const formula::CallingCell calling(row, col);
  QV_TRY(Variant value, formula::evaluate(tree, vm.wb.cells()));
  if (interrupt_pending()) return fail(std::string(kInterrupted));
  QV_TRY_VOID(vm.wb.set_cell_within_budget("", row, col, CellContent{std::string(text), std::move(value)}));
  formula::recalc_pass_cell_written(row, col);
  note_cells_written(vm);
  return {};
}

Result<void> set_cell_formulas(Vm& vm, std::span<const FormulaWrite> writes) {
  formula::RecalcPass pass;
  for (const FormulaWrite& w : writes) QV_TRY_VOID(set_cell_formula(vm, w.row, w.col, w.text));
  return {};
}

void note_cells_written(Vm& vm) { vm.written_since_recalc = true; }

Result<void> recalc_if_written(Vm& vm) {
  if (!vm.written_since_recalc || vm.calc_mode == CalcMode::Manual) return {};
  // Any pass, a failed one too, clears the flag: a formula that cannot be
  // computed fails the read once, not every read after it.
  return recalculate_all(vm);
}

Result<void> recalc_before_read(Vm& vm, std::string_view key, const Rect& rect) {
  if (!vm.written_since_recalc || vm.calc_mode == CalcMode::Manual || key != vm.active()) return {};
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return {};
  const CellMap& cells = vm.wb.cells();
  bool formula_met = false;
  if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) {
    auto it = cells.find(CellKey{rect.first_row, rect.first_col});
    formula_met = it != cells.end() && it->second.formula;
  } else {
    visit_rect(cells, rect.first_row, rect.first_col, rect.last_row, rect.last_col,
               [&](uint32_t, uint32_t, const CellContent& cell) { formula_met = formula_met || cell.formula; });
  }
  return formula_met ? recalc_if_written(vm) : Result<void>{};
}

}  // namespace quorvel
