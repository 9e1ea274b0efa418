// Turning argument nodes into flat value lists, with the engine's one size
// limit: no range of more than 1,000,000 cells is read.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "formula/column_cache.h"
#include "formula/formula.h"
#include "formula/grid.h"
#include "types/interrupt.h"

namespace quorvel::formula {

inline constexpr uint64_t kMaxRangeCells = 1'000'000;

// A count of cells in plain decimal, as large as two 32-bit sides give.
std::string u128_text(unsigned __int128 v);

// The rectangle between two corners given in either order.
inline Rect ordered_rect(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
  return Rect{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

// Calls f(place, value) for each position of `window` that holds something
// on the grid of `rect` (grid.h; both with corners in order), row by row; a
// place counts the window's cells row-major from 0. A cell `keep` refuses,
// and the items its Array lays out, are passed over. f may return false to
// stop the walk.
template <class Keep, class F>
void walk_window(const CellMap& cells, const Rect& rect, const Rect& window, Keep&& keep, F&& f) {
  const uint64_t width = uint64_t{window.last_col} - window.first_col + 1;
  visit_grid(cells, rect, window, keep, [&] [[gnu::always_inline]] (uint32_t row, uint32_t col, const Variant& v) {
    return f((uint64_t{row} - window.first_row) * width + (col - window.first_col), v);
  });
}

// The values of `window` on the grid of `rect` as a list, row by row: absent
// positions and the cells `keep` refuses Empty. Fails past kMaxRangeCells.
template <class Keep>
Result<std::vector<Variant>> collect_window(const CellMap& cells, const Rect& rect, const Rect& window, Keep&& keep);

// The values of an area (corners in either order) as a list, row by row, an
// Array cell's items laid out over its area (grid.h). Fails past
// kMaxRangeCells cells.
template <class Keep>
Result<std::vector<Variant>> collect_area(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2,
                                          Keep&& keep) {
  const Rect rect = ordered_rect(r1, c1, r2, c2);
  return collect_window(cells, rect, rect, keep);
}

// A range yields its cells row by row (absent cells Empty), read as a grid;
// any other node is evaluated and yields one value, an Array value its items
// (nested Arrays opened).
Result<std::vector<Variant>> collect_values(const FormulaExpr& arg, const CellMap& cells);
// Appends the items of an Array value, nested Arrays opened, in order.
void append_items(std::vector<Variant>& out, Variant v);

// collect_values with the rows and columns its values stand in: a range's,
// an Array's shape (a list of plain values as a column), one value as one
// place; 0 x 0 for a list holding lists.
struct GridValues {
  std::vector<Variant> values;
  uint64_t height = 0;
  uint64_t width = 0;
};
Result<GridValues> collect_grid(const FormulaExpr& arg, const CellMap& cells);
Result<std::vector<Variant>> collect_all(Args args, const CellMap& cells);

// The range cap's failure for a list of `count` values.
std::string range_too_large(unsigned __int128 count);

template <class Keep>
Result<std::vector<Variant>> collect_window(const CellMap& cells, const Rect& rect, const Rect& window, Keep&& keep) {
  const unsigned __int128 area = rect_area(window.first_row, window.first_col, window.last_row, window.last_col);
  if (area > kMaxRangeCells) return fail(range_too_large(area));
  std::vector<Variant> out(static_cast<size_t>(area));
  charge_interrupt(static_cast<uint64_t>(area));
  walk_window(cells, rect, window, keep,
              [&] [[gnu::always_inline]] (uint64_t at, const Variant& v) { out[static_cast<size_t>(at)] = v; });
  return out;
}

// The number pairs of the two-list functions: the arguments hold equally many
// positions, and a position whose either side is not a number is dropped.
Result<std::pair<std::vector<double>, std::vector<double>>> collect_paired(Args args, const CellMap& cells,
                                                                           std::string_view name);
// An argument read as collect_values would read it, but walked in place:
// a range's cells are visited without copying them.
struct CollectedView {
  const FormulaExpr::Range* range = nullptr;  // set for a range argument
  Variant value;                              // the one value of a scalar argument
  std::vector<Variant> items;                 // an Array value's items, when `spread`
  const Array* held = nullptr;                // items where a cell holds them, when `spread`
  bool spread = false;
  size_t size = 0;  // the values walk_values gives
};

// Checks the cap (a range) or evaluates the argument (anything else); the
// same failures as collect_values.
Result<CollectedView> view_values(const FormulaExpr& arg, const CellMap& cells);

// Calls f(index, value) for every element in collect_values' order, absent
// cells passed as Empty; gives the number of elements.
template <class F>
size_t walk_values(const CollectedView& view, const CellMap& cells, F&& f) {
  if (view.spread) {
    const std::vector<Variant>& items = view.held ? *view.held : view.items;
    for (size_t i = 0; i < items.size(); ++i) f(i, items[i]);
    return items.size();
  }
  if (!view.range) {
    f(size_t{0}, view.value);
    return size_t{1};
  }
  const auto* r = view.range;
  const Rect rect = ordered_rect(r->row1, r->col1, r->row2, r->col2);
  const Variant empty;
  uint64_t next = 0;
  walk_window(cells, rect, rect, every_cell, [&] [[gnu::always_inline]] (uint64_t at, const Variant& v) {
    for (; next < at; ++next) f(static_cast<size_t>(next), empty);
    f(static_cast<size_t>(at), v);
    next = at + 1;
  });
  for (; next < view.size; ++next) f(static_cast<size_t>(next), empty);
  return view.size;
}

// Integer and Float values as doubles; every other kind dropped.
std::vector<double> as_f64(const std::vector<Variant>& values);
std::vector<double> collect_nums(std::vector<Variant> values);

}  // namespace quorvel::formula
