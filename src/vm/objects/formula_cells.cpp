// A formula written into a cell of the active sheet.
#include "vm/objects/formula_cells.h"

#include <string>

#include "formula/formula.h"
#include "types/interrupt.h"
#include "vm/core/vm.h"

namespace quorvel {

Result<void> set_cell_formula(Vm& vm, uint32_t row, uint32_t col, std::string_view text) {
  QV_TRY(formula::FormulaExpr tree, formula::parse_formula(text));
  QV_TRY(Variant value, formula::evaluate(tree, vm.wb.cells()));
  if (interrupt_pending()) return fail(std::string(kInterrupted));
  vm.wb.set_cell(row, col, CellContent{std::string(text), std::move(value)});
  return {};
}

}  // namespace quorvel
