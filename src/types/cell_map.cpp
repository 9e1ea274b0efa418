// Where the Arrays held in a sheet's cells lay their items, and which of them
// cannot show.
#include "types/cell_map.h"

#include <algorithm>
#include <queue>

namespace quorvel {

ArrayShape array_shape(const Array& a) {
  ArrayShape shape;
  if (a.shaped()) {
    shape.height = a.height;
    shape.width = a.width;
    return shape;
  }
  shape.height = a.size();
  shape.width = 1;
  for (const Variant& item : a) {
    if (const Array* row = item.get_if<Array>()) {
      shape.rows = true;
      shape.width = std::max<uint64_t>(shape.width, row->size());
    }
  }
  return shape;
}

const Variant& array_item(const Array& a, const ArrayShape& shape, uint64_t i, uint64_t j) {
  static const Variant kNA(ExcelError::NA);
  static const Variant kValue(ExcelError::Value);
  if (!shape.rows) {
    const Variant& item = a[static_cast<size_t>(i * shape.width + j)];
    return item.is<Array>() ? kValue : item;
  }
  const Variant& item = a[static_cast<size_t>(i)];
  if (const Array* row = item.get_if<Array>()) {
    if (j >= row->size()) return kNA;
    const Variant& v = (*row)[static_cast<size_t>(j)];
    return v.is<Array>() ? kValue : v;
  }
  return j == 0 ? item : kNA;
}

const Spill* SpillTable::find(CellKey at) const {
  auto it = std::lower_bound(spills.begin(), spills.end(), at, [](const Spill& s, CellKey k) { return s.at < k; });
  return it != spills.end() && it->at == at ? &*it : nullptr;
}

std::pair<const Spill*, const Spill*> SpillTable::rows_of(uint32_t first_row, uint32_t last_row) const {
  auto lo = std::lower_bound(spills.begin(), spills.end(), first_row,
                             [](const Spill& s, uint32_t row) { return s.at.row < row; });
  auto hi = std::upper_bound(lo, spills.end(), last_row, [](uint32_t row, const Spill& s) { return row < s.at.row; });
  return {spills.data() + (lo - spills.begin()), spills.data() + (hi - spills.begin())};
}

namespace {

// The spills whose cells lie close enough above and left of (row, col) to
// cover it, given the largest shape of any.
template <class F>
const Spill* first_over(const SpillTable& t, uint32_t row, uint32_t col, F&& take) {
  if (t.spills.empty()) return nullptr;
  const uint32_t top = t.max_height > row ? 1 : static_cast<uint32_t>(row - t.max_height + 1);
  const uint64_t left = t.max_width > col ? 0 : col - t.max_width + 1;
  auto [lo, hi] = t.rows_of(top, row);
  for (const Spill* s = lo; s != hi; ++s) {
    if (s->at.col >= left && s->covers(row, col) && take(*s)) return s;
  }
  return nullptr;
}

// Whether f(row, col, content) holds for a stored cell of the rectangle
// (corners in order): the map's own walk, told to no one, as the spills are
// a record of the map, not a read of a formula.
template <class F>
bool any_stored_in(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, F&& f) {
  bool found = false;
  walk_rect_untold(cells, r1, c1, r2, c2, [&](uint32_t row, uint32_t col, const CellContent& c) {
    found = f(row, col, c);
    return !found;
  });
  return found;
}

}  // namespace

const Spill* SpillTable::shown_over(uint32_t row, uint32_t col) const {
  return first_over(*this, row, col, [](const Spill& s) { return !s.blocked; });
}

bool SpillTable::any_over(uint32_t row, uint32_t col) const {
  return first_over(*this, row, col, [](const Spill&) { return true; }) != nullptr;
}

SpillTable find_spills(const CellMap& cells, const ArrayCellColumns* record) {
  SpillTable t;
  auto add = [&](CellKey at, const CellContent& c) {
    Spill s;
    s.at = at;
    s.cell = &c;
    s.shape = array_shape(c.value.as<Array>());
    s.last_row = at.row;
    s.last_col = at.col;
    if (!s.empty()) {
      s.last_row = static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, at.row + s.shape.height - 1));
      s.last_col = static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, at.col + s.shape.width - 1));
      t.max_height = std::max(t.max_height, s.shape.height);
      t.max_width = std::max(t.max_width, s.shape.width);
    }
    t.spills.push_back(s);
  };
  if (record) {
    for (const auto& [col, rows] : *record) {
      for (uint32_t row : rows) {
        auto it = cells.find(CellKey{row, col});
        if (it != cells.end() && it->second.value.is<Array>()) add(it->first, it->second);
      }
    }
    std::sort(t.spills.begin(), t.spills.end(), [](const Spill& a, const Spill& b) { return a.at < b.at; });
  } else {
    for (const auto& [key, c] : cells) {
      if (c.value.is<Array>()) add(key, c);
    }
  }
  // A value or formula of its own anywhere in its rectangle blocks it.
  for (Spill& s : t.spills) {
    if (s.empty()) continue;
    s.blocked = any_stored_in(cells, s.at.row, s.at.col, s.last_row, s.last_col,
                              [&](uint32_t r, uint32_t c, const CellContent& other) {
                                return (r != s.at.row || c != s.at.col) && holds_own_value(other);
                              });
  }
  // Then, in row order, one whose rectangle meets that of an earlier one
  // that shows. The rectangles of those still reaching the row in hand
  // share no column, so they are kept by first column.
  struct Reach {
    uint32_t last_col;
    uint32_t last_row;
  };
  std::map<uint32_t, Reach> live;
  using Ends = std::pair<uint32_t, uint32_t>;  // (last row, first column)
  std::priority_queue<Ends, std::vector<Ends>, std::greater<>> ending;
  for (Spill& s : t.spills) {
    if (s.empty() || s.blocked) continue;
    while (!ending.empty() && ending.top().first < s.at.row) {
      auto it = live.find(ending.top().second);
      if (it != live.end() && it->second.last_row == ending.top().first) live.erase(it);
      ending.pop();
    }
    auto it = live.upper_bound(s.last_col);
    if (it != live.begin() && std::prev(it)->second.last_col >= s.at.col) {
      s.blocked = true;
      continue;
    }
    live.emplace(s.at.col, Reach{s.last_col, s.last_row});
    ending.emplace(s.last_row, s.at.col);
  }
  return t;
}

// Changes of blocked state kept between takes before they count as lost.
constexpr size_t kMaxSpillFlips = 4096;

void CellMap::find_spill_table() const {
  if (arrays_.stale) find_array_cells();
  SpillTable fresh = find_spills(*this, &arrays_.at);
  // The Arrays found in both that turned blocked or shown.
  SpillFlips& flips = arrays_.flips;
  if (!flips.lost) {
    const std::vector<Spill>& before = arrays_.spills.spills;
    auto b = before.begin();
    for (const Spill& s : fresh.spills) {
      while (b != before.end() && b->at < s.at) ++b;
      if (b == before.end() || b->at != s.at || b->blocked == s.blocked) continue;
      if (flips.cells.size() >= kMaxSpillFlips) {
        flips.lost = true;
        flips.cells.clear();
        break;
      }
      flips.cells.push_back(s.at);
    }
  }
  arrays_.spills = std::move(fresh);
  arrays_.spills_stale = false;
}

void CellMap::spill_cell_changed(uint32_t row, uint32_t col) {
  const SpillTable& t = arrays_.spills;
  if (const Spill* s = t.find(CellKey{row, col})) {
    // An Array cell: its items may take another shape, or be gone.
    auto it = Base::find(CellKey{row, col});
    if (it == end() || !it->second.value.is<Array>() || &it->second != s->cell ||
        array_shape(it->second.value.as<Array>()) != s->shape) {
      arrays_.spills_stale = true;
    }
    return;
  }
  if (t.any_over(row, col)) arrays_.spills_stale = true;
}

}  // namespace quorvel
