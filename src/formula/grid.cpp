// Ranges read as a grid: the shapes Arrays take, whether they can show, and
// the one-position read.
#include "formula/grid.h"

namespace quorvel::formula {

ArrayShape array_shape(const Array& a) {
  ArrayShape shape;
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
  const Variant& item = a[static_cast<size_t>(i)];
  if (!shape.rows) return item;
  if (const Array* row = item.get_if<Array>()) {
    if (j >= row->size()) return kNA;
    const Variant& v = (*row)[static_cast<size_t>(j)];
    return v.is<Array>() ? kValue : v;
  }
  return j == 0 ? item : kNA;
}

bool grid_detail::holds_array_cells_within(const ArrayCellColumns& at, const Rect& area) {
  for (auto it = at.lower_bound(area.first_col); it != at.end() && it->first <= area.last_col; ++it) {
    auto row = it->second.lower_bound(area.first_row);
    if (row != it->second.end() && *row <= area.last_row) return true;
  }
  return false;
}

// Resolved in place, without a walk of the window: a reader may ask in the
// middle of its own walk of the cells.
Variant grid_value(const CellMap& cells, const Rect& rect, uint32_t row, uint32_t col) {
  const Rect reach{rect.first_row, rect.first_col, row, col};
  if (holds_array_cells(cells, reach) == false) return cell_value(cells, row, col);
  grid_detail::Layout layout(cells, rect, Rect{row, col, row, col}, CellKey{row, col});
  for (const auto& [at, c] : grid_detail::array_cells_in(cells, reach)) {
    if (at.row == row && at.col == col) {
      const Variant* v = layout.meet(row, col, *c, false);
      return v ? *v : Variant();
    }
    // An Array with fewer rows than lie between it and the cell read cannot
    // reach it, wherever the others lay out.
    if (uint64_t{row} - at.row >= c->value.as<Array>().size()) continue;
    layout.add(at.row, at.col, *c, false);
  }
  const CellContent* c = find_cell(cells, row, col);
  if (c && holds_own_value(*c)) return c->value;
  if (const grid_detail::Spill* s = layout.covering(row, col)) {
    return array_item(*s->items, s->shape, row - s->row, col - s->col);
  }
  return Variant();
}

namespace grid_detail {

std::vector<std::pair<CellKey, const CellContent*>> array_cells_in(const CellMap& cells, const Rect& area) {
  std::vector<std::pair<CellKey, const CellContent*>> out;
  if (const ArrayCellColumns* at = cells.array_cells()) {
    for (auto it = at->lower_bound(area.first_col); it != at->end() && it->first <= area.last_col; ++it) {
      for (auto row = it->second.lower_bound(area.first_row); row != it->second.end() && *row <= area.last_row;
           ++row) {
        if (const CellContent* c = find_cell(cells, *row, it->first)) out.emplace_back(CellKey{*row, it->first}, c);
      }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }
  uint64_t walked = 0;
  visit_rect(cells, area.first_row, area.first_col, area.last_row, area.last_col,
             [&](uint32_t row, uint32_t col, const CellContent& c) {
               ++walked;
               if (c.value.is<Array>()) out.emplace_back(CellKey{row, col}, &c);
             });
  charge_interrupt(walked);
  return out;
}

void Layout::add(uint32_t row, uint32_t col, const CellContent& c, bool hidden) {
  Spill s;
  s.row = row;
  s.col = col;
  s.items = &c.value.as<Array>();
  s.shape = array_shape(*s.items);
  s.hidden = hidden;
  s.last_row = row;
  s.last_col = col;
  if (s.shape.height > 0) {
    s.last_row = static_cast<uint32_t>(std::min<uint64_t>(rect_.last_row, uint64_t{row} + s.shape.height - 1));
    s.last_col = static_cast<uint32_t>(std::min<uint64_t>(rect_.last_col, uint64_t{col} + s.shape.width - 1));
    // A value of its own anywhere in its area inside the rectangle (another
    // Array cell included) keeps it from showing.
    visit_rect(*cells_, row, col, s.last_row, s.last_col, [&](uint32_t r, uint32_t k, const CellContent& other) {
      s.blocked = (r != row || k != col) && holds_own_value(other);
      return !s.blocked;
    });
  }
  const bool lays_out = !s.blocked && (s.last_row > row || s.last_col > col);
  spills_.push_back(std::move(s));
  if (lays_out) live_.push_back(static_cast<uint32_t>(spills_.size() - 1));
}

const Variant* Layout::meet(uint32_t row, uint32_t col, const CellContent& c, bool hidden) {
  const CellKey at{row, col};
  while (found_ < spills_.size() && CellKey{spills_[found_].row, spills_[found_].col} < at) ++found_;
  if (found_ == spills_.size() || CellKey{spills_[found_].row, spills_[found_].col} != at) {
    add(row, col, c, hidden);
    found_ = static_cast<uint32_t>(spills_.size() - 1);
  }
  static const Variant kValue(ExcelError::Value);
  const Spill& s = spills_[found_++];
  if (s.hidden || s.shape.height == 0) return nullptr;
  if (s.blocked) return &kValue;
  return &array_item(*s.items, s.shape, 0, 0);
}

const Spill* Layout::covering(uint32_t row, uint32_t col) const {
  for (uint32_t i : live_) {
    const Spill& s = spills_[i];
    if (s.row > row) break;
    if (row <= s.last_row && s.col <= col && col <= s.last_col && (row != s.row || col != s.col)) return &s;
  }
  return nullptr;
}

void Layout::past(uint32_t row, uint32_t col) {
  if (col < window_.last_col) {
    next_row_ = row;
    next_col_ = col + 1;
  } else if (row >= window_.last_row) {
    done_ = true;
  } else {
    next_row_ = row + 1;
    next_col_ = window_.first_col;
  }
}

std::optional<uint32_t> Layout::next_reached_row(uint64_t row) {
  // Arrays whose last row is behind have nothing left to give.
  std::erase_if(live_, [&](uint32_t i) { return spills_[i].last_row < row; });
  std::optional<uint32_t> next;
  for (uint32_t i : live_) {
    const Spill& s = spills_[i];
    if (s.row <= row) {
      if (row > window_.last_row) return std::nullopt;
      return static_cast<uint32_t>(row);
    }
    next = next ? std::min(*next, s.row) : s.row;
  }
  if (next && *next > window_.last_row) return std::nullopt;
  return next;
}

}  // namespace grid_detail

}  // namespace quorvel::formula
