// What one recalculation keeps between the formulas it evaluates: lookup
// indexes (lookup_pass.h), column snapshots with running sums
// (column_cache.h) and call results (pass_memo.h). Outside a pass every read
// walks the stored cells. While a pass is open, cells may be added but are
// never removed, and the pass must hear of every value written or added.
#pragma once

#include <cstdint>
#include <vector>

#include "formula/bindings.h"

namespace quorvel::formula {

// The quick path of recalculation: the pass's caches, and recalculating only
// the formulas that depend on what was written. Off, no pass opens and every
// recalculation evaluates every formula: the plain twin tests compare with
// (quorvel._set_quick_path("recalc", False)).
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

struct LookupPassState;
struct ColumnPassState;
struct MemoPassState;

// Sets this thread's evaluation state (the open pass and the LET/LAMBDA
// scopes) aside while host code runs in the middle of an evaluation, and puts
// it back after. The host code (a signal handler) may evaluate other
// workbooks, or free one and make another at the same address: it sees none
// of what the outer evaluation keeps, and changes none of it.
class PassStateSetAside {
 public:
  PassStateSetAside();
  ~PassStateSetAside();
  PassStateSetAside(const PassStateSetAside&) = delete;
  PassStateSetAside& operator=(const PassStateSetAside&) = delete;

 private:
  bool open_;
  LookupPassState* lookup_;
  ColumnPassState* columns_;
  MemoPassState* memo_;
  std::vector<Scope> bindings_;
};

// Drops whatever was kept from a value (row, col) held before, and takes in
// a cell stored there since.
void recalc_pass_cell_written(uint32_t row, uint32_t col);

}  // namespace quorvel::formula
