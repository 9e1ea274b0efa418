// Single-column ranges read during a recalculation pass. A column read a
// second time in the pass is snapshotted: its stored cells' rows and nodes in
// row order, so a range of it is found by binary search instead of a map
// search per row. A pass never removes cells, so the nodes stay valid and
// always show the current value; a cell added inside a snapshot is taken in
// when the pass hears of it. Sums of a range are kept as running sums from
// the range's first cell, so the running totals SUM(A1:A1), SUM(A1:A2), ...
// cost one addition each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "formula/eval_state.h"
#include "types/cell_map.h"
#include "types/interrupt.h"

namespace quorvel::formula {

struct ColumnSlice {
  std::span<const uint32_t> rows;
  std::span<const CellContent* const> cells;
};

// The stored cells of column col from row top to row bottom (top <= bottom),
// from the pass's snapshot; nullopt outside a pass, on the column's first
// read, or past the snapshot caps. The slice is valid until the next read of
// the pass's columns.
std::optional<ColumnSlice> pass_column(const CellMap& cells, uint32_t col, uint32_t top, uint32_t bottom);

// The sum of the Integer and Float values of column col from row top to row
// bottom, added from 0.0 in row order: bit for bit what a walk of the cells
// gives. nullopt where the pass keeps no running sums for the range, and
// where an Array cell may stand in it (its grid is then no plain walk).
// `no_arrays`: the caller found the map's record holds none there.
std::optional<double> pass_column_sum(const CellMap& cells, uint32_t col, uint32_t top, uint32_t bottom,
                                      bool no_arrays = false);

// An Integer or Float value as a double; none for every other kind. The one
// rule by which sums of stored cells and the collectors' number lists read
// numbers.
[[gnu::always_inline]] inline std::optional<double> stored_number(const Variant& v) {
  if (auto* i = v.get_if<int64_t>()) return static_cast<double>(*i);
  if (auto* d = v.get_if<double>()) return *d;
  return std::nullopt;
}

// The sum of the Integer and Float values of rows r1..r2 and columns c1..c2
// (corners in either order) read as a grid (grid.h), added from 0.0 in
// row-major order: from the pass's running sums where it keeps them, else by
// a walk of the grid. `no_arrays` as for pass_column_sum.
double stored_sum(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, bool no_arrays = false);

// Hooks for the recalculation pass (see recalc_pass.h).
void column_pass_open(EvalState& s);
void column_pass_cell_written(EvalState& s, uint32_t row, uint32_t col);

// visit_rect, reading a single-column rectangle from the pass's snapshot
// where one is kept; f must not read ranges itself. Every cell walked counts
// towards the next question to the host about a stop.
template <class F>
void visit_stored(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, F&& f) {
  if (c1 == c2) {
    if (auto slice = pass_column(cells, c1, std::min(r1, r2), std::max(r1, r2))) {
      charge_interrupt(slice->rows.size());
      for (size_t i = 0; i < slice->rows.size(); ++i) {
        if constexpr (std::is_same_v<decltype(f(r1, c1, *slice->cells[i])), bool>) {
          if (!f(slice->rows[i], c1, *slice->cells[i])) return;
        } else {
          f(slice->rows[i], c1, *slice->cells[i]);
        }
      }
      return;
    }
  }
  uint64_t walked = 0;
  visit_rect(cells, r1, c1, r2, c2, [&](uint32_t row, uint32_t col, const CellContent& cell) {
    ++walked;
    if constexpr (std::is_same_v<decltype(f(row, col, cell)), bool>) {
      return f(row, col, cell);
    } else {
      f(row, col, cell);
    }
  });
  charge_interrupt(walked);
}

}  // namespace quorvel::formula
