// The recalculation pass: opens and closes each kept structure together and
// passes every write on to them.
#include "formula/recalc_pass.h"

#include "formula/column_cache.h"
#include "formula/lookup_pass.h"
#include "formula/pass_memo.h"

namespace quorvel::formula {

bool recalc_quick_path = true;

RecalcPass::RecalcPass() {
  EvalState& s = eval_state();
  if (s.pass_open || !recalc_quick_path) return;
  s.pass_open = true;
  owner_ = true;
  lookup_pass_open(s);
  column_pass_open(s);
  memo_pass_open(s);
}

RecalcPass::~RecalcPass() {
  if (!owner_) return;
  EvalState& s = eval_state();
  s.memo.reset();
  s.columns.reset();
  s.lookup.reset();
  s.pass_open = false;
}

void recalc_pass_cell_written(uint32_t row, uint32_t col) {
  EvalState* s = eval_state_if_any();
  if (!s || !s->pass_open) return;
  lookup_pass_cell_written(*s, row, col);
  column_pass_cell_written(*s, row, col);
  memo_pass_cell_written(*s, row, col);
}

}  // namespace quorvel::formula
