// Turning argument nodes into flat value lists, with the engine's one size
// limit: no range of more than 1,000,000 cells is read.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/column_cache.h"
#include "formula/formula.h"

namespace quorvel::formula {

inline constexpr uint64_t kMaxRangeCells = 1'000'000;

// A count of cells in plain decimal, as large as two 32-bit sides give.
std::string u128_text(unsigned __int128 v);

// A range yields its cells row by row (absent cells Empty); any other node is
// evaluated and yields one value, or, when the value is an Array, its items in
// place of it (nested Arrays opened too), as a range's cells would be.
Result<std::vector<Variant>> collect_values(const FormulaExpr& arg, const CellMap& cells);
// Appends the items of an Array value, nested Arrays opened, in order.
void append_items(std::vector<Variant>& out, Variant v);
Result<std::vector<Variant>> collect_all(Args args, const CellMap& cells);
// Puts each stored cell of the area (corners in either order) that `keep`
// takes at its row-major place in `out`, which holds the area's size; other
// places keep what they hold.
template <class Keep>
void place_stored(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, Variant* out, Keep&& keep) {
  const uint32_t top = std::min(r1, r2);
  const uint32_t left = std::min(c1, c2);
  const uint64_t width = uint64_t{std::max(c1, c2)} - left + 1;
  visit_stored(cells, r1, c1, r2, c2, [&](uint32_t row, uint32_t col, const CellContent& c) {
    if (keep(c)) out[static_cast<size_t>((uint64_t{row} - top) * width + (col - left))] = c.value;
  });
}
inline bool every_cell(const CellContent&) { return true; }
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
  bool spread = false;
  size_t size = 0;
};

// Checks the cap (a range) or evaluates the argument (anything else); the
// same failures as collect_values.
Result<CollectedView> view_values(const FormulaExpr& arg, const CellMap& cells);

// Calls f(index, value) for every element in collect_values' order; absent
// cells are passed as Empty.
template <class F>
void walk_values(const CollectedView& view, const CellMap& cells, F&& f) {
  if (view.spread) {
    for (size_t i = 0; i < view.items.size(); ++i) f(i, view.items[i]);
    return;
  }
  if (!view.range) {
    f(size_t{0}, view.value);
    return;
  }
  const auto* r = view.range;
  const uint32_t top = std::min(r->row1, r->row2);
  const uint32_t left = std::min(r->col1, r->col2);
  const uint64_t width = uint64_t{std::max(r->col1, r->col2)} - left + 1;
  const Variant empty;
  size_t next = 0;
  visit_stored(cells, r->row1, r->col1, r->row2, r->col2, [&](uint32_t row, uint32_t col, const CellContent& c) {
    const size_t at = static_cast<size_t>((uint64_t{row} - top) * width + (col - left));
    for (; next < at; ++next) f(next, empty);
    f(at, c.value);
    next = at + 1;
  });
  for (; next < view.size; ++next) f(next, empty);
}

// Integer and Float values as doubles; every other kind dropped.
std::vector<double> as_f64(const std::vector<Variant>& values);
std::vector<double> collect_nums(std::vector<Variant> values);

}  // namespace quorvel::formula
