// What one recalculation keeps between the formulas it evaluates: lookup
// indexes (lookup_pass.h), column snapshots with running sums
// (column_cache.h) and call results (pass_memo.h), all held in this thread's
// evaluation state (eval_state.h). Outside a pass every read walks the stored
// cells. While a pass is open, cells may be added but are never removed, and
// the pass must hear of every value written or added.
#pragma once

#include <cstdint>

#include "formula/eval_state.h"

namespace quorvel::formula {

// The quick path of recalculation: the pass's caches, recalculating only the
// formulas that depend on what was written, and the record of Array cells a
// sheet keeps (grid.h). Off, no pass opens, every recalculation evaluates
// every formula and every read walks the stored cells: the plain twin tests
// compare with (quorvel._set_quick_path("recalc", False)).
extern bool recalc_quick_path;

// Opens a pass for the current thread; a pass opened inside another is a
// no-op. Everything kept goes when the outermost pass ends.
class RecalcPass {
 public:
  RecalcPass();
  ~RecalcPass();
  RecalcPass(const RecalcPass&) = delete;
  RecalcPass& operator=(const RecalcPass&) = delete;

 private:
  bool owner_ = false;
};

// Drops whatever was kept from a value (row, col) held before, and takes in
// a cell stored there since.
void recalc_pass_cell_written(uint32_t row, uint32_t col);

}  // namespace quorvel::formula
