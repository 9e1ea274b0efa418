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
  QV_TRY(Variant value, formula::evaluate(tree, vm.wb.cells_as_stored()));
  if (interrupt_pending()) return fail(std::string(kInterrupted));
  QV_TRY_VOID(vm.wb.set_cell(row, col, CellContent{std::string(text), std::move(value)}));
  formula::recalc_pass_cell_written(row, col);
  // The next plan takes the tree instead of parsing the text again; kept for
  // about twice as many formulas as the sheet holds.
  const size_t kept = vm.recalc_plan.written.size();
  if (kept < 4096 || kept < 2 * vm.wb.formula_count(vm.active())) {
    formula::keep_written(vm.recalc_plan, row, col, text, std::move(tree));
  }
  return {};
}

Result<void> set_cell_formulas(Vm& vm, std::span<const FormulaWrite> writes) {
  formula::RecalcPass pass;
  vm.recalc_plan.written.reserve(vm.recalc_plan.written.size() + writes.size());
  for (const FormulaWrite& w : writes) QV_TRY_VOID(set_cell_formula(vm, w.row, w.col, w.text));
  return {};
}

Result<void> recalc_if_written(Vm& vm) {
  if (!vm.wb.written_since_recalc() || vm.calc_mode == CalcMode::Manual) return {};
  // Any pass, a failed one too, clears the flag: a formula that cannot be
  // computed fails the read once, not every read after it.
  return recalculate_all(vm);
}

namespace {

// Whether a read of `area` (none: the whole sheet) of the active sheet meets
// a formula cell.
bool reaches_formula(Vm& vm, const std::optional<Rect>& area) {
  if (vm.wb.formula_count(vm.active()) == 0) return false;
  if (!area) return true;
  const Rect& rect = *area;
  if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) {
    const CellContent* cell = find_cell(vm.wb.cells_as_stored(), rect.first_row, rect.first_col);
    return cell && cell->formula;
  }
  return vm.wb.formula_within(rect);
}

}  // namespace

Result<const CellMap*> cells_to_read(Vm& vm, std::string_view key, std::optional<Rect> area) {
  const std::string& active_key = vm.active();
  // Most reads name the active sheet by its own key.
  const bool active = (key.data() == active_key.data() && key.size() == active_key.size()) || key == active_key;
  if (active && vm.wb.written_since_recalc() && vm.calc_mode == CalcMode::Automatic && reaches_formula(vm, area)) {
    QV_TRY_VOID(recalc_if_written(vm));
  }
  return active ? &vm.wb.cells_as_stored() : vm.wb.sheet_cells_as_stored(key);
}

}  // namespace quorvel
