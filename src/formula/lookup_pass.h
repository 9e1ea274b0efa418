// Lookup indexes kept for one recalculation. While a pass is open, a list or
// table column searched a second time is indexed once, and the index answers
// every later search of it in O(log n); outside a pass every search walks the
// stored cells. Opened and told of writes by the recalculation pass.
#pragma once

#include <cstdint>

namespace quorvel::formula {

void lookup_pass_open();
void lookup_pass_close();
// Drops every index whose rectangle holds (row, col).
void lookup_pass_cell_written(uint32_t row, uint32_t col);

// The open pass's indexes, handed out (no pass is then open) and back.
struct LookupPassState;
LookupPassState* lookup_pass_set_aside();
void lookup_pass_restore(LookupPassState* state);

}  // namespace quorvel::formula
