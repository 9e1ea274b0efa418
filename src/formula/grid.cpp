// Ranges read as a grid: the sheet's spills, one cell read on its own, and
// the one-position read.
#include "formula/grid.h"

#include "formula/read_audit.h"

namespace quorvel::formula {

bool grid_detail::holds_array_cells_within(const ArrayCellColumns& at, const Rect& area) {
  for (auto it = at.lower_bound(area.first_col); it != at.end() && it->first <= area.last_col; ++it) {
    auto row = it->second.lower_bound(area.first_row);
    if (row != it->second.end() && *row <= area.last_row) return true;
  }
  return false;
}

bool grid_detail::finds_array_cell(const CellMap& cells, const Rect& area) {
  const UnauditedWalk unwatched;
  bool met = false;
  uint64_t walked = 0;
  visit_rect(cells, area.first_row, area.first_col, area.last_row, area.last_col,
             [&](uint32_t, uint32_t, const CellContent& c) {
               ++walked;
               met = c.value.is<Array>();
               return !met;
             });
  charge_interrupt(walked);
  return met;
}

const SpillTable& spills_of(const CellMap& cells, SpillTable& scratch) {
  if (recalc_quick_path) {
    if (const SpillTable* kept = cells.spill_table()) return *kept;
  }
  scratch = find_spills(cells, nullptr);
  return scratch;
}

const Variant& shown_value(const CellMap& cells, uint32_t row, uint32_t col) {
  static const Variant kEmpty;
  static const Variant kBlocked(ExcelError::Value);
  const CellContent* c = find_cell(cells, row, col);
  if (!c) return kEmpty;
  if (!c->value.is<Array>()) [[likely]] return c->value;
  SpillTable scratch;
  const Spill* s = spills_of(cells, scratch).find(CellKey{row, col});
  return s && s->blocked ? kBlocked : c->value;
}

// Resolved in place, without a walk of the window: a reader may ask in the
// middle of its own walk of the cells.
Variant grid_value(const CellMap& cells, const Rect& rect, uint32_t row, uint32_t col) {
  const Rect reach{rect.first_row, rect.first_col, row, col};
  const std::optional<bool> arrays = holds_array_cells(cells, reach);
  if (arrays == false) return cell_value(cells, row, col);
  if (!arrays && !grid_detail::finds_array_cell(cells, reach)) return cell_value(cells, row, col);
  audit_cell_read(cells, reach.first_row, reach.first_col, reach.last_row, reach.last_col);
  SpillTable scratch;
  const SpillTable& table = spills_of(cells, scratch);
  const CellContent* c = find_cell(cells, row, col);
  if (c && c->value.is<Array>()) {
    const Spill* s = table.find(CellKey{row, col});
    if (!s || s->empty()) return Variant();
    return s->blocked ? Variant(ExcelError::Value) : s->item(row, col);
  }
  // Only an Array whose cell lies inside the rectangle lays items in it.
  const Spill* s = table.shown_over(row, col);
  if (s && s->at.row >= rect.first_row && s->at.col >= rect.first_col) return s->item(row, col);
  return c ? c->value : Variant();
}

}  // namespace quorvel::formula
