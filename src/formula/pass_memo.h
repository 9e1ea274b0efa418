// Results of whole calls kept for one recalculation pass. A call that reads
// only ranges and plain values gives the same result until a cell inside one
// of its ranges is written, so many formulas asking the same question (a
// conditional sum of one table per category) share one walk of the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/eval_state.h"
#include "formula/formula.h"

namespace quorvel::formula {

// A call's identity: the function, the sheet, its ranges and its values.
class MemoCall {
 public:
  MemoCall(std::string_view name, const CellMap& cells);
  void add_range(const FormulaExpr::Range& r);
  // Arrays and records are not kept: the call is then never remembered.
  void add_value(const Variant& v);

  const std::string& key() const { return key_; }
  const CellMap& cells() const { return *cells_; }
  const std::vector<Rect>& rects() const { return rects_; }
  bool keepable() const { return keepable_; }

 private:
  const CellMap* cells_;
  std::string key_;
  std::vector<Rect> rects_;
  bool keepable_ = true;
};

// The result kept for the call; nullopt outside a pass or when none is kept.
// A kept result answers for the cells of the call's ranges: the read audit
// and the read watch hear of them (audit_cell_read).
std::optional<Variant> pass_memo_find(const MemoCall& call);
void pass_memo_keep(MemoCall&& call, const Variant& result);

// Hooks for the recalculation pass (see recalc_pass.h).
void memo_pass_open(EvalState& s);
void memo_pass_cell_written(EvalState& s, uint32_t row, uint32_t col);

}  // namespace quorvel::formula
