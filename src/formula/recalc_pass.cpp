// The recalculation pass: opens and closes each kept structure together and
// passes every write on to them.
#include "formula/recalc_pass.h"

#include <utility>

#include "formula/column_cache.h"
#include "formula/lookup_pass.h"
#include "formula/pass_memo.h"

namespace quorvel::formula {

bool recalc_quick_path = true;

namespace {

thread_local bool tl_open = false;

}  // namespace

RecalcPass::RecalcPass() {
  if (tl_open || !recalc_quick_path) return;
  tl_open = true;
  owner_ = true;
  lookup_pass_open();
  column_pass_open();
  memo_pass_open();
}

RecalcPass::~RecalcPass() {
  if (!owner_) return;
  memo_pass_close();
  column_pass_close();
  lookup_pass_close();
  tl_open = false;
}

PassStateSetAside::PassStateSetAside()
    : open_(std::exchange(tl_open, false)),
      lookup_(lookup_pass_set_aside()),
      columns_(column_pass_set_aside()),
      memo_(memo_pass_set_aside()),
      bindings_(bindings_set_aside()) {}

PassStateSetAside::~PassStateSetAside() {
  bindings_restore(std::move(bindings_));
  memo_pass_restore(memo_);
  column_pass_restore(columns_);
  lookup_pass_restore(lookup_);
  tl_open = open_;
}

void recalc_pass_cell_written(uint32_t row, uint32_t col) {
  if (!tl_open) return;
  lookup_pass_cell_written(row, col);
  column_pass_cell_written(row, col);
  memo_pass_cell_written(row, col);
}

}  // namespace quorvel::formula
