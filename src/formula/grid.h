// A rectangle of cells read as a grid. A cell holding an Array lays its items
// out over the cells from it down and right, one item a cell, by the rows and
// columns its shape gives, as far as the rectangle reaches. Whether an Array
// shows is the sheet's to say (SpillTable, types/cell_map.h): a value or
// formula anywhere in its whole rectangle, or the items of an Array before it
// in row order, block it, and a blocked Array's cell reads #VALUE! and its
// items go nowhere. Only Arrays whose cells lie inside the rectangle lay
// anything out in it, and one cell read on its own is its whole value. Every
// range reader reads cells through visit_grid or grid_value, so they all see
// the same grid, one position a cell; a rectangle holding no Array cell costs
// the plain walk of its stored cells, and a spill costs a walk of its items.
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

namespace grid_detail {
bool holds_array_cells_within(const ArrayCellColumns& at, const Rect& area);
// Whether a stored cell of `area` holds an Array, by a walk. The walk only
// looks for Arrays: the read watch does not hear it, so a lookup over a
// table holding its own readers waits only for the cells it reads (an Array
// that comes to show meanwhile sends its readers round again).
bool finds_array_cell(const CellMap& cells, const Rect& area);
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

// Whether the map's record says it holds no Array cell at all (quick path):
// nothing to lay out anywhere, without a look at any area.
inline bool holds_no_array_cells(const CellMap& cells) {
  const ArrayCellColumns* at = cells.array_cells();
  return at && at->empty() && recalc_quick_path;
}

// Where the sheet's Arrays lay their items: the map's own table on the quick
// path, else found afresh by a walk of its cells into `scratch`. The table
// answers for cells no formula names (those that block an Array), so it
// tells no one of them.
const SpillTable& spills_of(const CellMap& cells, SpillTable& scratch);

// A cell read on its own: its value, an Array whole where it lies, #VALUE!
// for an Array that is blocked, Empty where nothing is stored.
const Variant& shown_value(const CellMap& cells, uint32_t row, uint32_t col);

namespace grid_detail {

// The part of one Array's items a window reads.
struct Piece {
  uint32_t first_row = 0;
  uint32_t first_col = 0;
  uint32_t last_row = 0;
  uint32_t last_col = 0;
  const Spill* spill = nullptr;
  bool hidden = false;  // the reader's `keep` refused its cell: its places read as absent
};

// The value a stored cell of the window shows when no Array's items cover
// it: its own, #VALUE! for a blocked Array, nothing for an empty Array or a
// cell `keep` refuses.
template <class Keep>
const Variant* stored_shows(const SpillTable& table, CellKey at, const CellContent& c, Keep& keep) {
  static const Variant kBlocked(ExcelError::Value);
  if (!keep(c)) return nullptr;
  if (!c.value.is<Array>()) [[likely]] return &c.value;
  const Spill* s = table.find(at);
  if (!s || s->empty()) return nullptr;
  return s->blocked ? &kBlocked : &s->item(at.row, at.col);
}

// Calls f(row, col, item) for the piece's places in rows r1..r2 and columns
// c1..c2 (inside it), row by row; false when f stopped.
template <class F>
bool piece_items(const Piece& p, uint64_t r1, uint64_t c1, uint64_t r2, uint64_t c2, F& f) {
  if (p.hidden) return true;
  const Spill& s = *p.spill;
  const Array& a = s.cell->value.as<Array>();
  if (!s.shape.rows) {
    // Items in row-major order: one index a place.
    static const Variant kValue(ExcelError::Value);
    const uint64_t width = s.shape.width;
    if (c1 == s.at.col && c2 - c1 + 1 == width) {
      // Whole rows: one run of items.
      const Variant* item = a.data() + (r1 - s.at.row) * width;
      const Variant* const end = a.data() + (r2 - s.at.row + 1) * width;
      auto r = static_cast<uint32_t>(r1);
      auto c = static_cast<uint32_t>(c1);
      for (; item != end; ++item) {
        const Variant& v = item->is<Array>() ? kValue : *item;
        if constexpr (std::is_same_v<decltype(f(uint32_t{}, uint32_t{}, v)), bool>) {
          if (!f(r, c, v)) return false;
        } else {
          f(r, c, v);
        }
        if (c == c2) {
          c = static_cast<uint32_t>(c1);
          ++r;
        } else {
          ++c;
        }
      }
      charge_interrupt((r2 - r1 + 1) * width);
      return true;
    }
    for (uint64_t r = r1; r <= r2; ++r) {
      const Variant* item = a.data() + (r - s.at.row) * width + (c1 - s.at.col);
      const Variant* const end = item + (c2 - c1 + 1);
      for (uint32_t c = static_cast<uint32_t>(c1); item != end; ++c, ++item) {
        const Variant& v = item->is<Array>() ? kValue : *item;
        if constexpr (std::is_same_v<decltype(f(uint32_t{}, uint32_t{}, v)), bool>) {
          if (!f(static_cast<uint32_t>(r), c, v)) return false;
        } else {
          f(static_cast<uint32_t>(r), c, v);
        }
      }
    }
  } else {
    for (uint64_t r = r1; r <= r2; ++r) {
      for (uint64_t c = c1; c <= c2; ++c) {
        const Variant& v = array_item(a, s.shape, r - s.at.row, c - s.at.col);
        if constexpr (std::is_same_v<decltype(f(uint32_t{}, uint32_t{}, v)), bool>) {
          if (!f(static_cast<uint32_t>(r), static_cast<uint32_t>(c), v)) return false;
        } else {
          f(static_cast<uint32_t>(r), static_cast<uint32_t>(c), v);
        }
      }
    }
  }
  charge_interrupt((r2 - r1 + 1) * (c2 - c1 + 1));
  return true;
}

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

// The Arrays of `rect` whose items reach `window`, as pieces in row order.
template <class Keep>
std::vector<Piece> pieces_of(const SpillTable& table, const Rect& rect, const Rect& window, Keep& keep) {
  std::vector<Piece> pieces;
  auto [lo, hi] = table.rows_of(rect.first_row, window.last_row);
  for (const Spill* s = lo; s != hi; ++s) {
    if (s->blocked || s->empty() || s->at.col < rect.first_col || s->at.col > window.last_col) continue;
    if (s->last_row < window.first_row || s->last_col < window.first_col) continue;
    Piece p;
    p.first_row = std::max(s->at.row, window.first_row);
    p.first_col = std::max(s->at.col, window.first_col);
    p.last_row = std::min(s->last_row, window.last_row);
    p.last_col = std::min(s->last_col, window.last_col);
    p.spill = s;
    p.hidden = !keep(*s->cell);
    pieces.push_back(p);
  }
  return pieces;
}

// visit_grid where Arrays may stand: the window's rows taken in bands over
// which the same pieces lie. A band no piece lies over is walked as stored
// (its Array cells blocked or empty); one piece as wide as the window is
// handed out item by item; otherwise the band's stored cells and the
// pieces' items are merged row by row.
template <bool kSnapshots, class Keep, class F>
[[gnu::noinline]] bool walk_spills(const CellMap& cells, const Rect& rect, const Rect& window, Keep& keep, F& f) {
  constexpr bool stops = std::is_same_v<decltype(f(uint32_t{}, uint32_t{}, std::declval<const Variant&>())), bool>;
  auto call = [&] [[gnu::always_inline]] (uint32_t row, uint32_t col, const Variant& v) -> bool {
    if constexpr (stops) {
      return f(row, col, v);
    } else {
      f(row, col, v);
      return true;
    }
  };
  // The Arrays whose cells can reach the window: the table answers for them.
  audit_cell_read(cells, rect.first_row, rect.first_col, window.last_row, window.last_col);
  SpillTable scratch;
  const SpillTable& table = spills_of(cells, scratch);
  const std::vector<Piece> pieces = pieces_of(table, rect, window, keep);
  bool go = true;
  auto stored = [&](const Rect& band) {
    walk_stored<kSnapshots>(cells, band, [&](uint32_t row, uint32_t col, const CellContent& c) {
      if (const Variant* v = stored_shows(table, CellKey{row, col}, c, keep)) go = call(row, col, *v);
      return go;
    });
    return go;
  };
  std::vector<uint32_t> live;  // pieces over the band, by first column
  size_t next = 0;             // the first piece not begun
  uint64_t row = window.first_row;
  while (row <= window.last_row) {
    std::erase_if(live, [&](uint32_t i) { return pieces[i].last_row < row; });
    for (; next < pieces.size() && pieces[next].first_row <= row; ++next) live.push_back(static_cast<uint32_t>(next));
    uint64_t end = next < pieces.size() ? uint64_t{pieces[next].first_row} - 1 : window.last_row;
    if (live.empty()) {
      if (!stored(Rect{static_cast<uint32_t>(row), window.first_col, static_cast<uint32_t>(end), window.last_col}))
        return false;
      row = end + 1;
      continue;
    }
    for (uint32_t i : live) end = std::min<uint64_t>(end, pieces[i].last_row);
    const Piece* whole = live.size() == 1 ? &pieces[live[0]] : nullptr;
    if (whole && whole->first_col == window.first_col && whole->last_col == window.last_col) {
      if (!piece_items(*whole, row, window.first_col, end, window.last_col, call)) return false;
      row = end + 1;
      continue;
    }
    std::sort(live.begin(), live.end(), [&](uint32_t a, uint32_t b) { return pieces[a].first_col < pieces[b].first_col; });
    // The pieces' places from (r, c) up to, not including, (to_row, to_col).
    uint64_t r = row;
    uint64_t c = window.first_col;
    auto items_until = [&](uint64_t to_row, uint64_t to_col) {
      for (; r < to_row || (r == to_row && c < to_col); ++r, c = window.first_col) {
        const uint64_t last = r == to_row ? to_col - 1 : window.last_col;
        for (uint32_t i : live) {
          const Piece& p = pieces[i];
          const uint64_t from = std::max<uint64_t>(p.first_col, c);
          const uint64_t to = std::min<uint64_t>(p.last_col, last);
          if (from <= to && !piece_items(p, r, from, r, to, call)) return false;
        }
        if (r == to_row) {
          c = to_col;
          break;
        }
      }
      return true;
    };
    walk_stored<kSnapshots>(cells, Rect{static_cast<uint32_t>(row), window.first_col, static_cast<uint32_t>(end), window.last_col},
                            [&](uint32_t at_row, uint32_t at_col, const CellContent& cell) {
                              for (uint32_t i : live) {
                                // Under an Array's items: they stand for it.
                                if (pieces[i].first_col <= at_col && at_col <= pieces[i].last_col) return true;
                              }
                              go = items_until(at_row, at_col);
                              if (!go) return false;
                              c = uint64_t{at_col} + 1;
                              if (const Variant* v = stored_shows(table, CellKey{at_row, at_col}, cell, keep)) {
                                go = call(at_row, at_col, *v);
                              }
                              return go;
                            });
    if (!go || !items_until(end, uint64_t{window.last_col} + 1)) return false;
    row = end + 1;
  }
  return true;
}

// The plain walk of a window's stored cells, for a rectangle holding no
// Array cell. `kSite` tells its callers apart, so each inlines a walk of
// its own.
template <bool kSnapshots, class Keep, class F, int kSite = 0>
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

// Without the map's record: the plain walk of the window until it meets an
// Array cell, then the walk of spills for the positions from that cell on
// (an Array lays nothing before its own cell). Arrays standing above or left
// of the window, inside the rectangle, are looked for first: they may reach
// into it.
template <bool kSnapshots, class Keep, class F>
[[gnu::noinline]] bool walk_unrecorded(const CellMap& cells, const Rect& rect, const Rect& window, Keep& keep, F& f) {
  if ((window.first_row > rect.first_row &&
       finds_array_cell(cells, Rect{rect.first_row, rect.first_col, window.first_row - 1, window.last_col})) ||
      (window.first_col > rect.first_col &&
       finds_array_cell(cells, Rect{window.first_row, rect.first_col, window.last_row, window.first_col - 1})))
    return walk_spills<kSnapshots>(cells, rect, window, keep, f);
  constexpr bool stops = std::is_same_v<decltype(f(uint32_t{}, uint32_t{}, std::declval<const Variant&>())), bool>;
  std::optional<CellKey> met;
  bool go = true;
  walk_stored<kSnapshots>(cells, window, [&](uint32_t row, uint32_t col, const CellContent& c) {
    if (c.value.is<Array>()) [[unlikely]] {
      met = CellKey{row, col};
      return false;
    }
    if (keep(c)) {
      if constexpr (stops) {
        go = f(row, col, c.value);
      } else {
        f(row, col, c.value);
      }
    }
    return go;
  });
  if (!met) return go;
  const CellKey from = *met;
  auto rest = [&](uint32_t row, uint32_t col, const Variant& v) -> bool {
    if (CellKey{row, col} < from) return true;  // handed out already
    if constexpr (stops) {
      return f(row, col, v);
    } else {
      f(row, col, v);
      return true;
    }
  };
  return walk_spills<kSnapshots>(cells, rect, window, keep, rest);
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
  if (!arrays) return grid_detail::walk_unrecorded<kSnapshots>(cells, rect, window, keep, f);
  return grid_detail::walk_spills<kSnapshots>(cells, rect, window, keep, f);
}

// The value a read of `rect` (corners in order) finds at (row, col) inside
// it; Empty where nothing stands.
Variant grid_value(const CellMap& cells, const Rect& rect, uint32_t row, uint32_t col);

// Takes every cell: an object, so the walks that take it inline it.
inline constexpr auto every_cell = [](const CellContent&) { return true; };

}  // namespace quorvel::formula
