// Lookup indexes kept for one recalculation. While a pass is open, a list or
// table column searched a second time is indexed once, and the index answers
// every later search of it in O(log n); outside a pass every search walks the
// stored cells. The pass must hear of every value written while it is open.
#pragma once

#include <cstdint>

namespace quorvel::formula {

// Opens a pass for the current thread; a pass opened inside another is a
// no-op. The indexes go when the outermost pass ends.
class LookupPass {
 public:
  LookupPass();
  ~LookupPass();
  LookupPass(const LookupPass&) = delete;
  LookupPass& operator=(const LookupPass&) = delete;

 private:
  bool owner_ = false;
};

// Drops every index whose rectangle holds (row, col).
void lookup_pass_cell_written(uint32_t row, uint32_t col);

}  // namespace quorvel::formula
