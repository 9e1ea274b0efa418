// A rectangle of cells read as a grid. A cell holding an Array lays its items
// out over the cells from it down and right, one item a cell, as far as the
// rectangle reaches: a list of plain values is a column, a list of lists is
// rows (see array_shape). Where a cell of that area inside the rectangle
// holds a value of its own, the Array cannot show: its cell reads #VALUE!
// and its items go nowhere. Where the items of two Arrays meet, the first
// Array in row order keeps the cell. Only the rectangle decides: an Array
// whose cell lies outside it lays nothing out inside it, and one cell read
// on its own is its whole value. Every range reader reads cells through
// visit_grid or grid_value, so they all see the same grid, one position a
// cell; a rectangle holding no Array cell costs the plain walk of its
// stored cells.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "formula/column_cache.h"
#include "formula/recalc_pass.h"
#include "types/cell_map.h"
#include "types/interrupt.h"
#include "types/workbook_sheet.h"

namespace quorvel::formula {

// An Array's rows and columns on the grid: a list holding no list is a column
// of its items; a list holding lists is rows, each list a row and any other
// item a row of one, as wide as the widest row.
struct ArrayShape {
  uint64_t height = 0;
  uint64_t width = 0;
  bool rows = false;
};

ArrayShape array_shape(const Array& a);

// The item in row i and column j of an Array of that shape: #N/A past the end
// of a short row, #VALUE! for a list standing in a row (a cell holds one
// value).
const Variant& array_item(const Array& a, const ArrayShape& shape, uint64_t i, uint64_t j);

namespace grid_detail {
bool holds_array_cells_within(const ArrayCellColumns& at, const Rect& area);
}  // namespace grid_detail

// Whether a stored cell lies inside `area` (corners in order) whose value is
// an Array: from the map's own record where it keeps one, else nullopt. The
// record is part of the quick path: on its plain twin every read walks the
// stored cells (recalc_pass.h).
inline std::optional<bool> holds_array_cells(const CellMap& cells, const Rect& area) {
  const ArrayCellColumns* at = cells.array_cells();
  if (!at || !recalc_quick_path || !pass_answers_for_areas()) return std::nullopt;
  // The record answers for the area's cells without reading them.
  audit_cell_read(cells, area.first_row, area.first_col, area.last_row, area.last_col);
  if (at->empty()) [[likely]] return false;
  return grid_detail::holds_array_cells_within(*at, area);
}

// Whether a cell keeps an Array from showing over it: it holds a formula or
// a value.
inline bool holds_own_value(const CellContent& c) { return c.formula.has_value() || !c.value.is_empty(); }

namespace grid_detail {

// One Array cell of the rectangle and where its items go.
struct Spill {
  uint32_t row = 0;  // its cell
  uint32_t col = 0;
  uint32_t last_row = 0;  // the last row and column its items reach inside the rectangle
  uint32_t last_col = 0;
  const Array* items = nullptr;
  ArrayShape shape;
  bool blocked = false;  // a value of its own stands in its area
  bool hidden = false;   // the reader's `keep` refused its cell: its places read as absent
};

// The Array cells met while one rectangle is read, in row order, and where
// their items go. Positions are handed out in row-major order within the
// window read, each once, from the position after the last one handed out.
class Layout {
 public:
  // Positions are handed out from `from` on.
  Layout(const CellMap& cells, const Rect& rect, const Rect& window, CellKey from)
      : cells_(&cells), rect_(rect), window_(window), next_row_(from.row), next_col_(from.col) {}

  // Whether an Array's items are still to come.
  bool any() const { return !live_.empty(); }

  // Takes in the Array cell at (row, col) ahead of the walk, in row order.
  void add(uint32_t row, uint32_t col, const CellContent& c, bool hidden);
  // The walk meets the Array cell at (row, col): taken in now unless it was
  // ahead of the walk. Gives what its own position reads: its first item,
  // #VALUE! when it cannot show; nullptr for nothing.
  const Variant* meet(uint32_t row, uint32_t col, const CellContent& c, bool hidden);

  // The first Array whose items cover (row, col), its own cell excluded.
  const Spill* covering(uint32_t row, uint32_t col) const;

  // Hands f the items of the positions from the next one up to (not
  // including) (row, col); false when f stopped. (row, col) is next then.
  template <class F>
  bool until(uint32_t row, uint32_t col, F&& f);
  // The position after (row, col) is next.
  void past(uint32_t row, uint32_t col);
  // Hands f the items of every position left in the window.
  template <class F>
  bool finish(F&& f);

 private:
  struct Piece {
    uint32_t col;
    const Spill* spill;
  };
  // The items of row `row` from column lo to hi.
  template <class F>
  bool row_items(uint32_t row, uint32_t lo, uint32_t hi, F&& f);
  // The first row from `row` on that an Array still to come reaches, if any.
  std::optional<uint32_t> next_reached_row(uint64_t row);

  const CellMap* cells_;
  Rect rect_;
  Rect window_;
  uint32_t next_row_;
  uint32_t next_col_;
  bool done_ = false;           // the window's last position is behind
  std::vector<Spill> spills_;   // row order
  std::vector<uint32_t> live_;  // the Arrays whose items are still to come, row order
  uint32_t found_ = 0;          // where meet() looks first
  std::vector<Piece> pieces_;   // one row's positions
};

template <class F>
bool Layout::row_items(uint32_t row, uint32_t lo, uint32_t hi, F&& f) {
  pieces_.clear();
  for (uint32_t i : live_) {
    const Spill& s = spills_[i];
    if (s.row > row) break;
    if (s.last_row < row) continue;
    uint64_t from = std::max(s.col, lo);
    if (row == s.row) from = std::max<uint64_t>(from, uint64_t{s.col} + 1);
    const uint32_t to = std::min(s.last_col, hi);
    for (uint64_t c = from; c <= to; ++c) pieces_.push_back(Piece{static_cast<uint32_t>(c), &s});
  }
  if (pieces_.empty()) return true;
  // By column; where two Arrays meet, the first in row order keeps the cell.
  std::stable_sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) { return a.col < b.col; });
  auto same_col = [](const Piece& a, const Piece& b) { return a.col == b.col; };
  pieces_.erase(std::unique(pieces_.begin(), pieces_.end(), same_col), pieces_.end());
  charge_interrupt(pieces_.size());
  for (const Piece& p : pieces_) {
    const Spill& s = *p.spill;
    if (s.hidden) continue;
    if (!f(row, p.col, array_item(*s.items, s.shape, row - s.row, p.col - s.col))) return false;
  }
  return true;
}

template <class F>
bool Layout::until(uint32_t row, uint32_t col, F&& f) {
  if (done_) return true;
  for (auto r = next_reached_row(next_row_); r && *r <= row; r = next_reached_row(uint64_t{*r} + 1)) {
    const uint32_t lo = *r == next_row_ ? next_col_ : window_.first_col;
    if (*r == row) {
      if (col > lo && !row_items(*r, lo, col - 1, f)) return false;
      break;  // the Arrays reaching (row, col) stay to come
    }
    if (!row_items(*r, lo, window_.last_col, f)) return false;
  }
  next_row_ = row;
  next_col_ = col;
  return true;
}

template <class F>
bool Layout::finish(F&& f) {
  if (done_) return true;
  if (!until(window_.last_row, window_.last_col, f)) return false;
  const Spill* s = covering(window_.last_row, window_.last_col);
  if (!s || s->hidden) return true;
  return f(window_.last_row, window_.last_col,
           array_item(*s->items, s->shape, window_.last_row - s->row, window_.last_col - s->col));
}

// Every Array cell of `area` (corners in order), row-major: from the map's
// record where it keeps one, else by a walk.
std::vector<std::pair<CellKey, const CellContent*>> array_cells_in(const CellMap& cells, const Rect& area);

// A window's stored cells, row-major: through the recalculation pass's
// column snapshots (visit_stored), or straight from the map for readers
// that keep indexes of their own.
template <bool kSnapshots, class F>
[[gnu::always_inline]] inline void walk_stored(const CellMap& cells, const Rect& w, F&& f) {
  if constexpr (kSnapshots) {
    visit_stored(cells, w.first_row, w.first_col, w.last_row, w.last_col, f);
  } else {
    visit_rect(cells, w.first_row, w.first_col, w.last_row, w.last_col, f);
  }
}

// visit_grid from position `from` of the window on, where an Array cell may
// stand. With `find`, the Array cells that can reach the window are taken in
// first; else the walk has met none before `from`.
template <bool kSnapshots, class Keep, class F>
[[gnu::noinline]] bool walk_laid_out(const CellMap& cells, const Rect& rect, const Rect& window, CellKey from,
                                     bool find, Keep& keep, F& f) {
  constexpr bool stops = std::is_same_v<decltype(f(uint32_t{}, uint32_t{}, std::declval<const Variant&>())), bool>;
  auto call = [&](uint32_t row, uint32_t col, const Variant& v) -> bool {
    if constexpr (stops) {
      return f(row, col, v);
    } else {
      f(row, col, v);
      return true;
    }
  };
  Layout layout(cells, rect, window, from);
  if (find) {
    const Rect reach{rect.first_row, rect.first_col, window.last_row, window.last_col};
    for (const auto& [at, c] : array_cells_in(cells, reach)) layout.add(at.row, at.col, *c, !keep(*c));
  }
  // Out of line: the walk's own loop stays small enough to keep its map
  // steps inline. `spilling`: Array items are still to come, so the walk
  // keeps the layout's place.
  bool spilling = layout.any();
  auto laid_out = [&] [[gnu::noinline]] (uint32_t row, uint32_t col, const CellContent& c) -> bool {
    if (spilling) {
      if (!layout.until(row, col, call)) return false;
      layout.past(row, col);
      if (const Spill* s = layout.covering(row, col)) {
        // A cell holding nothing, under an Array's items.
        return s->hidden || call(row, col, array_item(*s->items, s->shape, row - s->row, col - s->col));
      }
    }
    if (!c.value.is<Array>()) return !keep(c) || call(row, col, c.value);
    const Variant* v = layout.meet(row, col, c, !keep(c));
    layout.past(row, col);
    return !v || call(row, col, *v);
  };
  bool go = true;
  walk_stored<kSnapshots>(cells, Rect{from.row, window.first_col, window.last_row, window.last_col},
                          [&](uint32_t row, uint32_t col, const CellContent& c) {
                            if (row == from.row && col < from.col) {
                              // Behind `from`: handed out already.
                            } else if (spilling || c.value.is<Array>()) [[unlikely]] {
                              go = laid_out(row, col, c);
                              spilling = layout.any();
                            } else if (keep(c)) {
                              go = call(row, col, c.value);
                            }
                            return go;
                          });
  return go && layout.finish(call);
}

// The plain walk of a window's stored cells, for a rectangle holding no
// Array cell.
template <bool kSnapshots, class Keep, class F>
[[gnu::always_inline]] inline bool walk_plain(const CellMap& cells, const Rect& window, Keep& keep, F& f) {
  if constexpr (std::is_same_v<decltype(f(uint32_t{}, uint32_t{}, std::declval<const Variant&>())), bool>) {
    bool go = true;
    walk_stored<kSnapshots>(cells, window, [&] [[gnu::always_inline]] (uint32_t row, uint32_t col, const CellContent& c) {
      if (keep(c)) go = f(row, col, c.value);
      return go;
    });
    return go;
  } else {
    walk_stored<kSnapshots>(cells, window, [&] [[gnu::always_inline]] (uint32_t row, uint32_t col, const CellContent& c) {
      if (keep(c)) f(row, col, c.value);
    });
    return true;
  }
}

// The walk where an Array cell may stand: with the map's record of them,
// laid out from the start; without one, plain until it meets one.
template <bool kSnapshots, class Keep, class F>
[[gnu::noinline]] bool walk_arrays(const CellMap& cells, const Rect& rect, const Rect& window, bool recorded,
                                   Keep& keep, F& f) {
  const CellKey start{window.first_row, window.first_col};
  if (recorded || !(Rect{rect.first_row, rect.first_col, window.last_row, window.last_col} == window)) {
    return walk_laid_out<kSnapshots>(cells, rect, window, start, true, keep, f);
  }
  std::optional<CellKey> met;
  bool go = true;
  walk_stored<kSnapshots>(cells, window, [&] [[gnu::always_inline]] (uint32_t row, uint32_t col, const CellContent& c) {
    if (c.value.is<Array>()) [[unlikely]] {
      met = CellKey{row, col};
      return false;
    }
    if (keep(c)) {
      if constexpr (std::is_same_v<decltype(f(row, col, c.value)), bool>) {
        go = f(row, col, c.value);
      } else {
        f(row, col, c.value);
      }
    }
    return go;
  });
  if (met) return walk_laid_out<kSnapshots>(cells, rect, window, *met, false, keep, f);
  return go;
}

}  // namespace grid_detail

// Calls f(row, col, value) for the positions of `window` (inside `rect`,
// corners of both in order) that hold something on the grid of `rect`, in
// row-major order: stored cells `keep` takes, and the items Array cells lay
// out (a cell `keep` refuses, and its items, are passed over as absent).
// Positions holding nothing are passed over. f may return false to stop;
// the walk then returns false. The stored cells come through the
// recalculation pass's column snapshots unless kSnapshots is false (readers
// keeping indexes of their own).
template <bool kSnapshots = true, class Keep, class F>
[[gnu::always_inline]] inline bool visit_grid(const CellMap& cells, const Rect& rect, const Rect& window, Keep&& keep,
                                              F&& f) {
  // The cells whose Arrays can reach the window.
  const std::optional<bool> arrays =
      holds_array_cells(cells, Rect{rect.first_row, rect.first_col, window.last_row, window.last_col});
  if (arrays == false) [[likely]] return grid_detail::walk_plain<kSnapshots>(cells, window, keep, f);
  return grid_detail::walk_arrays<kSnapshots>(cells, rect, window, arrays.has_value(), keep, f);
}

// The value a read of `rect` (corners in order) finds at (row, col) inside
// it; Empty where nothing stands.
Variant grid_value(const CellMap& cells, const Rect& rect, uint32_t row, uint32_t col);

// Takes every cell: an object, so the walks that take it inline it.
inline constexpr auto every_cell = [](const CellContent&) { return true; };

}  // namespace quorvel::formula
