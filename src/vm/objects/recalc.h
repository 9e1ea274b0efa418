// Recalculation of the active sheet's formula cells and the calculation mode.
#pragma once

#include <cstdint>
#include <string>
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

// The parsed formulas of one sheet and their evaluation order, kept between
// recalculations. A tree depends only on its text and the order only on the
// trees and their cells, so the plan is reused exactly while the sheet holds
// the same formula texts at the same cells; any formula write, erase or
// formula-to-value change is seen by comparing them, with no hook to miss.
struct RecalcPlan {
  const CellMap* sheet = nullptr;
  // Every formula cell in map order, parsable or not, with its text.
  std::vector<CellKey> keys;
  std::vector<std::string> texts;
  std::vector<FormulaEntry> entries;  // the parsable ones, in map order
  std::vector<uint32_t> entry_cell;   // position in keys of each entry
  std::vector<uint32_t> order;
  bool too_many = false;
};

// Evaluates every formula cell of the active sheet once, in reference order;
// the first failure ends the pass and is returned.
Result<void> recalculate_all(Vm& vm);

// Switching from manual to automatic recalculates; the new mode stays even
// when that fails.
Result<void> set_calc_mode(Vm& vm, bool manual);

}  // namespace quorvel
