// Stand-in until formula cells exist: formula writes fail cleanly.
#include "vm/formula_cells.h"

namespace quorvel {

Result<void> set_cell_formula(Vm&, uint32_t, uint32_t, std::string_view) {
  return fail("Formula cells are not available yet");
}

}  // namespace quorvel
