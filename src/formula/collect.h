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
#include "types/interrupt.h"

namespace quorvel::formula {

inline constexpr uint64_t kMaxRangeCells = 1'000'000;

// A count of cells in plain decimal, as large as two 32-bit sides give.
std::string u128_text(unsigned __int128 v);

// Calls f(place, value) for each value the stored cells of an area (corners
// in either order) give, row by row: a cell's value, or an Array value's
// items in its place. Places count the values: each cell of the area stands
// for one (an absent cell too, though it is not passed), an Array cell for
// its items, so the places after an Array cell move along. A cell `keep`
// refuses stands for one Empty place and is not passed; places from `limit`
// on are counted and not passed. Returns the number of places; f may return
// false to stop the walk, and the number is then not whole. The collectors
// meet a range's cells here, and the sums of stored cells and the lookups'
// searches open them by the same rule (for_each_item), so an Array held in
// a cell opens wherever an Array argument does.
template <class Keep, class F>
uint64_t walk_area(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, Keep&& keep, F&& f,
                   uint64_t limit = UINT64_MAX) {
  constexpr bool stops = std::is_same_v<decltype(f(uint64_t{0}, std::declval<const Variant&>())), bool>;
  const uint32_t top = std::min(r1, r2);
  const uint32_t left = std::min(c1, c2);
  const uint64_t width = uint64_t{std::max(c1, c2)} - left + 1;
  const uint64_t area = static_cast<uint64_t>(rect_area(r1, c1, r2, c2));
  // Places gained (or lost, for an empty Array) by the Array cells met so
  // far, modulo 2^64 as the places themselves are. Until one is met every
  // place is below the area's size, and so below any limit given.
  uint64_t moved = 0;
  bool go = true;
  auto pass = [&](uint64_t at, const Variant& v) {
    if (moved != 0 && at >= limit) return;
    if constexpr (stops) {
      go = f(at, v);
    } else {
      f(at, v);
    }
  };
  // Out of line: the walk's own loop stays small enough to keep its map
  // steps inline.
  auto open_array = [&] [[gnu::noinline]] (uint64_t at, const Variant& array) {
    uint64_t items = 0;
    for_each_item(array, [&](const Variant& item) {
      if (go && at + items < limit) pass(at + items, item);
      ++items;
    });
    charge_interrupt(items);
    moved += items - 1;
  };
  visit_stored(cells, r1, c1, r2, c2, [&](uint32_t row, uint32_t col, const CellContent& c) {
    const uint64_t at = (uint64_t{row} - top) * width + (col - left) + moved;
    if (keep(c)) {
      if (!c.value.is<Array>()) [[likely]] {
        pass(at, c.value);
      } else {
        open_array(at, c.value);
      }
    }
    if constexpr (stops) {
      return go;
    }
  });
  return area + moved;
}

// Whether a stored cell of the area holds an Array value: a walk that stops
// at the first.
inline bool area_holds_array(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
  bool found = false;
  visit_stored(cells, r1, c1, r2, c2, [&](uint32_t, uint32_t, const CellContent& c) {
    found = c.value.is<Array>();
    return !found;
  });
  return found;
}

// The values of an area (corners in either order) as a list, row by row:
// absent cells and cells `keep` refuses Empty, an Array cell's items in its
// place. Fails past kMaxRangeCells values, an Array's items counted.
template <class Keep>
Result<std::vector<Variant>> collect_area(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2,
                                          Keep&& keep);

// A range yields its cells row by row (absent cells Empty); any other node is
// evaluated and yields one value. An Array value, an argument's or a cell's,
// yields its items in its place (nested Arrays opened too).
Result<std::vector<Variant>> collect_values(const FormulaExpr& arg, const CellMap& cells);
// Appends the items of an Array value, nested Arrays opened, in order.
void append_items(std::vector<Variant>& out, Variant v);
Result<std::vector<Variant>> collect_all(Args args, const CellMap& cells);
// Puts each stored cell of the area (corners in either order) that `keep`
// takes at its row-major place in `out`, which holds the area's size; other
// places keep what they hold. Array cells stay whole: this places cells, it
// reads no list.
template <class Keep>
void place_stored(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, Variant* out, Keep&& keep) {
  const uint32_t top = std::min(r1, r2);
  const uint32_t left = std::min(c1, c2);
  const uint64_t width = uint64_t{std::max(c1, c2)} - left + 1;
  visit_stored(cells, r1, c1, r2, c2, [&](uint32_t row, uint32_t col, const CellContent& c) {
    if (keep(c)) out[static_cast<size_t>((uint64_t{row} - top) * width + (col - left))] = c.value;
  });
}
// Takes every cell: an object, so the walks that take it inline it.
inline constexpr auto every_cell = [](const CellContent&) { return true; };

// The range cap's failure for a list of `count` values.
std::string range_too_large(unsigned __int128 count);

template <class Keep>
Result<std::vector<Variant>> collect_area(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2,
                                          Keep&& keep) {
  const unsigned __int128 area = rect_area(r1, c1, r2, c2);
  if (area > kMaxRangeCells) return fail(range_too_large(area));
  std::vector<Variant> out(static_cast<size_t>(area));
  charge_interrupt(static_cast<uint64_t>(area));
  // Places past the cap are counted, never held: the cap fails below.
  const uint64_t places = walk_area(
      cells, r1, c1, r2, c2, keep,
      [&](uint64_t at, const Variant& v) {
        if (at >= out.size()) [[unlikely]] out.resize(static_cast<size_t>(at) + 1);
        out[static_cast<size_t>(at)] = v;
      },
      kMaxRangeCells);
  if (places > kMaxRangeCells) return fail(range_too_large(places));
  out.resize(static_cast<size_t>(places));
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
  bool spread = false;
  size_t size = 0;  // a range's cells, before any Array cell's items
};

// Checks the cap (a range) or evaluates the argument (anything else); the
// same failures as collect_values, but those of a range's Array cells,
// which come with the walk.
Result<CollectedView> view_values(const FormulaExpr& arg, const CellMap& cells);

// Calls f(index, value) for every element in collect_values' order, absent
// cells passed as Empty and an Array cell's items in its place. Gives the
// number of elements, or the cap's failure once a range's Array cells take
// it past kMaxRangeCells (f has then seen only the first elements).
template <class F>
Result<size_t> walk_values(const CollectedView& view, const CellMap& cells, F&& f) {
  if (view.spread) {
    for (size_t i = 0; i < view.items.size(); ++i) f(i, view.items[i]);
    return view.items.size();
  }
  if (!view.range) {
    f(size_t{0}, view.value);
    return size_t{1};
  }
  const auto* r = view.range;
  const Variant empty;
  uint64_t next = 0;
  const uint64_t places = walk_area(
      cells, r->row1, r->col1, r->row2, r->col2, every_cell,
      [&](uint64_t at, const Variant& v) {
        for (; next < at; ++next) f(static_cast<size_t>(next), empty);
        f(static_cast<size_t>(at), v);
        next = at + 1;
      },
      kMaxRangeCells);
  if (places > kMaxRangeCells) return fail(range_too_large(places));
  for (; next < places; ++next) f(static_cast<size_t>(next), empty);
  return static_cast<size_t>(places);
}

// Integer and Float values as doubles; every other kind dropped.
std::vector<double> as_f64(const std::vector<Variant>& values);
std::vector<double> collect_nums(std::vector<Variant> values);

}  // namespace quorvel::formula
