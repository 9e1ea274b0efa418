// Recalculation of the active sheet's formula cells and the calculation mode.
#pragma once

#include <cstdint>
#include <vector>

#include "formula/formula.h"
#include "types/result.h"

namespace quorvel {

struct Vm;

// One formula cell of a recalculation pass.
struct FormulaEntry {
  uint32_t row = 0;
  uint32_t col = 0;
  formula::FormulaExpr tree;
};

// Evaluation order of `entries` (every index once): a referenced formula cell
// before the cells that refer to it; cells on or behind a cycle come last, by
// index. Time follows the entries plus the formula cells their ranges hold.
// Past kMaxFormulaLinks links between formula cells it gives up: the result is
// empty and *too_many (when given) is set.
inline constexpr size_t kMaxFormulaLinks = 50'000'000;
std::vector<uint32_t> topo_sort_formulas(const std::vector<FormulaEntry>& entries, bool* too_many = nullptr);

// Evaluates every formula cell of the active sheet once, in reference order;
// the first failure ends the pass and is returned.
Result<void> recalculate_all(Vm& vm);

// Switching from manual to automatic recalculates; the new mode stays even
// when that fails.
Result<void> set_calc_mode(Vm& vm, bool manual);

}  // namespace quorvel
