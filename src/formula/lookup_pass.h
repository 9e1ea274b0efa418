// Lookup indexes kept for one recalculation. While a pass is open, a list or
// table column searched a second time is indexed once, and the index answers
// every later search of it in O(log n); outside a pass every search walks the
// stored cells. Opened and told of writes by the recalculation pass.
#pragma once

#include <cstdint>

#include "formula/eval_state.h"

namespace quorvel::formula {

void lookup_pass_open(EvalState& s);
// Drops every index whose rectangle holds (row, col).
void lookup_pass_cell_written(EvalState& s, uint32_t row, uint32_t col);

}  // namespace quorvel::formula
