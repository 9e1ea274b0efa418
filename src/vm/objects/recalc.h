// Recalculation of the active sheet's formula cells and the calculation mode.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// topo_sort_formulas with the links it found: the entries that refer to
// entry j are succ[start[j]] .. succ[start[j + 1] - 1], and the first
// `placed` entries of the order are those on no cycle and behind none.
struct FormulaGraph {
  std::vector<uint32_t> order;
  std::vector<uint32_t> start;
  std::vector<uint32_t> succ;
  uint32_t placed = 0;
  bool too_many = false;
};
FormulaGraph order_formulas(const std::vector<FormulaEntry>& entries);

// Which formulas read a cell: built from the plan's trees with the plan (or
// on the first recalculation that follows writes), and kept with it.
struct FormulaReaders {
  bool built = false;
  std::vector<std::pair<uint64_t, uint32_t>> points;  // (cell, entry), sorted
  std::vector<Rect> areas;                            // ranges of more than one cell
  std::vector<uint32_t> area_entry;
  // (column and first row, area) of the narrow areas, once per column, sorted
  std::vector<std::pair<uint64_t, uint32_t>> narrow;
  std::vector<uint32_t> wide;                         // the other areas
  // Formulas evaluated on every pass: those whose inputs are known only as
  // they run (RAND, NOW, INDIRECT, OFFSET, ...), that read their own cell, or
  // that stand on or behind a cycle.
  std::vector<uint32_t> always;
  std::vector<uint32_t> rank;  // each entry's position in the order
};

// The parsed formulas of one sheet and their evaluation order, kept between
// recalculations. A tree depends only on its text and the order only on the
// trees and their cells, so the plan is reused exactly while the sheet holds
// the same formula texts at the same cells; any formula write, erase or
// formula-to-value change is seen by comparing them, or in the journal.
struct RecalcPlan {
  const CellMap* sheet = nullptr;
  // Every formula cell in map order, parsable or not, with its text.
  std::vector<CellKey> keys;
  std::vector<std::string> texts;
  std::vector<const CellContent*> slots;  // each key's node, as last seen
  std::vector<FormulaEntry> entries;      // the parsable ones, in map order
  std::vector<uint32_t> entry_cell;       // position in keys of each entry
  FormulaGraph graph;
  FormulaReaders readers;
  bool whole_only = false;  // too many links kept: no pass follows writes
  // The last pass over this plan ran to its end and opened the workbook's
  // write journal: while the journal is not lost it names every change since,
  // and only the formulas reading what it names (and theirs) need a pass.
  bool current = false;
};

// Evaluates every formula cell of the active sheet once, in reference order;
// the first failure ends the pass and is returned. After a pass that ran to
// its end, the next evaluates only the formulas that depend on the cells
// written since, with the same results.
Result<void> recalculate_all(Vm& vm);

// Switching from manual to automatic recalculates; the new mode stays even
// when that fails.
Result<void> set_calc_mode(Vm& vm, bool manual);

}  // namespace quorvel
