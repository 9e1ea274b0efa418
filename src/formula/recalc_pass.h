// What one recalculation keeps between the formulas it evaluates: lookup
// indexes (lookup_pass.h), column snapshots with running sums
// (column_cache.h) and call results (pass_memo.h), all held in this thread's
// evaluation state (eval_state.h). Outside a pass every read walks the stored
// cells. While a pass is open, cells may be added but are never removed, and
// the pass must hear of every value written or added.
#pragma once

#include <cstdint>

#include "formula/eval_state.h"
#include "types/cell_map.h"

namespace quorvel::formula {

// The quick path of recalculation: the pass's caches, recalculating only the
// formulas that depend on what was written, and the record of Array cells a
// sheet keeps (grid.h). Off, no pass opens, every recalculation evaluates
// every formula and every read walks the stored cells: the plain twin tests
// compare with (quorvel._set_quick_path("recalc", False)).
extern bool recalc_quick_path;

// Whether the pass's answers for whole areas (lookup indexes, kept call
// results, the record of Array cells) may stand in for the cells. Not while
// the read watch hears a formula's reads (PassRun): it then reads the cells
// as the plain path does, so it waits for the cells the plain path waits for
// and no other; an answer for a whole area would make it wait for cells its
// value does not rest on.
[[gnu::always_inline]] inline bool pass_answers_for_areas() { return tl_cell_read_watch == nullptr; }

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
