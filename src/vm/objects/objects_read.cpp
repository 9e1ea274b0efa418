// Expressions that read sheets, ranges and object variables.
#include <algorithm>

#include "types/address.h"
#include "types/cell_map.h"
#include "types/numtext.h"
#include "vm/core/format.h"
#include "vm/core/messages.h"
#include "vm/core/operators.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"
#include "vm/objects/objects_detail.h"
#include "vm/objects/objects_geom.h"

namespace quorvel {

using vba::Expr;

namespace {

Variant count_value(unsigned __int128 n) { return Variant(n > INT64_MAX ? INT64_MAX : static_cast<int64_t>(n)); }

// "$B$2" for one corner.
void append_absolute(std::string& out, uint32_t row, uint32_t col) {
  out += '$';
  out += column_letters(col);
  out += '$';
  out += format_int(row);
}

// The edge End reaches from `start`: the last row or column shown, or for a
// start past it the coordinate limit.
int64_t sheet_edge(uint32_t start, uint32_t shown) { return start <= shown ? shown : int64_t{UINT32_MAX}; }

// Where End goes down (across: to the right) from (row, col): from an empty
// cell to the next filled one, or the sheet's edge; from a filled one to
// the last of its run.
int64_t end_forward(Workbook& wb, uint32_t row, uint32_t col, bool across, bool from_empty) {
  if (from_empty) {
    const uint32_t next = across ? wb.first_nonempty_col(row, col) : wb.first_nonempty_row(col, row);
    if (next != 0) return next;
    return across ? sheet_edge(col, kSheetCols) : sheet_edge(row, kSheetRows);
  }
  const uint32_t gap = across ? wb.first_empty_col(row, col) : wb.first_empty_row(col, row);
  return gap == 0 ? 0 : int64_t{gap} - 1;
}

std::string absolute_address(const std::vector<Rect>& areas) {
  std::string out;
  for (const Rect& a : areas) {
    if (!out.empty()) out += ',';
    append_absolute(out, a.first_row, a.first_col);
    if (a.first_row != a.last_row || a.first_col != a.last_col) {
      out += ':';
      append_absolute(out, a.last_row, a.last_col);
    }
  }
  return out;
}

}  // namespace

std::optional<Variant> range_member_value(const RangeRef& range, std::span<const std::string> path) {
  if (range.areas.empty() || path.empty() || path.size() > 2) return std::nullopt;
  // Row, Column and the sizes of Rows, Columns and Cells are the first area's,
  // as VBA reads them; Count covers every area.
  const Rect& a = range.areas.front();
  const std::string& head = path[0];
  if (path.size() == 1) {
    if (head == "row") return Variant(static_cast<int64_t>(std::min(a.first_row, a.last_row)));
    if (head == "column") return Variant(static_cast<int64_t>(std::min(a.first_col, a.last_col)));
    if (head == "address") return Variant(absolute_address(range.areas));
    if (head == "count") {
      unsigned __int128 n = 0;
      for (const Rect& area : range.areas) n += rect_cells(area);
      return count_value(n);
    }
    return std::nullopt;
  }
  if (path[1] != "count") return std::nullopt;
  if (head == "rows") return count_value(rect_rows(a));
  if (head == "columns") return count_value(rect_cols(a));
  if (head == "cells") return count_value(rect_cells(a));
  if (head == "areas") return count_value(range.areas.size());
  return std::nullopt;
}

namespace {

// A cell's formula text, or for a cell without one the text that typed
// into it stores its value again: .Formula is always a String.
Variant formula_text(const CellContent& cell) {
  if (cell.formula) return Variant(*cell.formula);
  if (const bool* b = cell.value.get_if<bool>()) return Variant(std::string(*b ? "TRUE" : "FALSE"));
  return Variant(vba_to_str(cell.value));
}

// .Formula of one area: the cell's for one cell, else a row-major Array.
Result<Variant> read_formulas(Vm& vm, const RangeRef& range) {
  if (range.areas.size() != 1) {
    return fail("Range.Formula: multi-area range has no single .Formula \u2014 read through .Areas(n) instead");
  }
  const Rect& rect = range.areas[0];
  QV_TRY(const CellMap* cells, cells_to_read(vm, range.sheet, rect));
  if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) {
    const CellContent* cell = cells ? find_cell(*cells, rect.first_row, rect.first_col) : nullptr;
    return cell ? formula_text(*cell) : Variant(std::string());
  }
  if (rect_is_void(rect)) return Variant(Array{});
  QV_TRY_VOID(check_rect_cells(rect, "Range.Formula"));
  const uint64_t width = rect_cols(rect);
  Array out(static_cast<size_t>(rect_cells(rect)), Variant(std::string()));
  if (cells) {
    visit_rect(*cells, rect.first_row, rect.first_col, rect.last_row, rect.last_col,
               [&](uint32_t r, uint32_t c, const CellContent& cell) {
                 out[static_cast<size_t>((r - rect.first_row) * width + (c - rect.first_col))] = formula_text(cell);
               });
  }
  vm_charge(vm, static_cast<uint64_t>(rect_cells(rect)));
  return Variant(std::move(out));
}

}  // namespace

Result<Variant> read_range_member(Vm& vm, const RangeRef& range, std::span<const std::string> path) {
  if (path.size() == 1 && (path[0] == "value" || path[0] == "value2")) return read_range_ref_value(vm, range);
  if (path.size() == 1 && path[0] == "formula") return read_formulas(vm, range);
  if (auto v = range_member_value(range, path)) return std::move(*v);
  return fail("Range property '" + (path.empty() ? std::string() : path[0]) + "' is not supported");
}

Result<Variant> read_sheet_member(const Vm& vm, const std::string& key, std::span<const std::string> path) {
  if (path.size() == 1 && path[0] == "name") {
    for (const std::string& name : vm.wb.sheet_names())
      if (sheet_key(name) == key) return Variant(name);
    return fail("Sheet '" + key + "' not found");
  }
  return fail("Worksheet property '" + (path.empty() ? std::string() : path[0]) + "' is not supported");
}

Result<Variant> read_workbook_member(std::span<const std::string> path) {
  return fail("Workbook property '" + (path.empty() ? std::string() : path[0]) + "' is not supported");
}

Result<Variant> read_with_target(Vm& vm, const WithValue& target, std::span<const std::string> path) {
  if (const auto* r = std::get_if<WithValue::Range>(&target.data)) return read_range_member(vm, r->range, path);
  if (const auto* w = std::get_if<WithValue::Worksheet>(&target.data)) return read_sheet_member(vm, w->key, path);
  if (std::holds_alternative<WithValue::Unmodelled>(target.data)) {
    std::string shown;
    for (const std::string& m : path) shown += (shown.empty() ? "" : ".") + m;
    return fail("With-block '." + shown + "' reads a With target that is not modelled");
  }
  return Variant();
}

Result<Variant> read_unset_member(std::string_view name, std::span<const std::string> path) {
  if (name == "thisworkbook" || name == "activeworkbook") return read_workbook_member(path);
  if (name != "activecell" && name != "selection") return fail(msg::object_required(name));
  std::string shown(name);
  for (const std::string& m : path) shown += "." + m;
  const char* what = name == "activecell" ? "the active cell" : "the selection";
  return fail("'" + shown + "' reads " + what + ", which is not modelled");
}

Result<Variant> read_object(Vm& vm, const Expr::CellRead& e) {
  QV_TRY(uint32_t row, eval_cell_index(vm, *e.row, "row"));
  QV_TRY(uint32_t col, eval_cell_index(vm, *e.col, "col"));
  QV_TRY(const CellMap* cells, cells_to_read(vm, vm.active(), Rect{row, col, row, col}));
  return cell_value(*cells, row, col);
}

Result<Variant> read_object(Vm& vm, const Expr::RangeRead& e) {
  auto rect = resolve_range_addr(vm, e.address);
  if (!rect) return fail(msg::invalid_address("RangeRead", e.address));
  QV_TRY(const CellMap* cells, cells_to_read(vm, vm.active(), *rect));
  return read_rect(cells, *rect, "RangeRead");
}

Result<Variant> read_object(Vm& vm, const Expr::RangeOffsetRead& e) {
  auto addr = parse_cell_addr(e.address);
  if (!addr) return fail(msg::invalid_address("RangeOffsetRead", e.address));
  QV_TRY(int64_t dr, eval_offset(vm, *e.row_offset));
  QV_TRY(int64_t dc, eval_offset(vm, *e.col_offset));
  // Modulo 2^32: an offset before row 1 reads row 0 or a far row, never a
  // cell that exists by accident of overflow in signed arithmetic.
  uint32_t row = static_cast<uint32_t>(addr->row + static_cast<uint64_t>(dr));
  uint32_t col = static_cast<uint32_t>(addr->col + static_cast<uint64_t>(dc));
  QV_TRY(const CellMap* cells, cells_to_read(vm, vm.active(), Rect{row, col, row, col}));
  return cell_value(*cells, row, col);
}

Result<Variant> read_object(Vm& vm, const Expr::CellsFind& e) {
  QV_TRY(Variant what, eval_expr(vm, *e.what));
  QV_TRY(const CellMap* cells, cells_to_read(vm, vm.active(), std::nullopt));
  for (const auto& [key, cell] : *cells) {
    if (same_value(cell.value, what)) return Variant(int64_t{e.want_row ? key.row : key.col});
  }
  return Variant(int64_t{0});
}

Result<Variant> read_object(Vm& vm, const Expr::SheetCellRead& e) {
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, *e.sheet));
  QV_TRY(uint32_t row, eval_cell_index(vm, *e.row, "row"));
  QV_TRY(uint32_t col, eval_cell_index(vm, *e.col, "col"));
  QV_TRY(const CellMap* cells, cells_to_read(vm, sheet.key, Rect{row, col, row, col}));
  return cells ? cell_value(*cells, row, col) : Variant();
}

Result<Variant> read_object(Vm& vm, const Expr::SheetRangeRead& e) {
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, *e.sheet));
  auto rect = parse_rect(e.address);
  if (!rect) return fail(msg::invalid_address("SheetRangeRead", e.address));
  QV_TRY(const CellMap* cells, cells_to_read(vm, sheet.key, *rect));
  return read_rect(cells, *rect, "SheetRangeRead");
}

Result<Variant> read_object(Vm&, const Expr::WorkbookRef&) {
  return fail("Workbooks(...).Worksheets(...) is only valid as part of a Cells/Range access");
}

Result<Variant> read_object(Vm& vm, const Expr::CellEnd& e) {
  QV_TRY(uint32_t row, eval_cell_index(vm, *e.row, "row"));
  QV_TRY(uint32_t col, eval_cell_index(vm, *e.col, "col"));
  // direction: 0 up, 1 down, 2 left, 3 right; End moves along one line.
  const bool across = e.direction >= 2;
  if (e.want_column != across) return Variant(int64_t{e.want_column ? col : row});
  auto place = [&]() -> int64_t {
    // From an empty cell End goes to the first filled cell in its direction,
    // or to the sheet's edge; up and left already land there.
    const bool from_empty = vm.wb.first_nonempty_row(col, row) != row;
    switch (e.direction) {
      case 0: return vm.wb.last_nonempty_row(col, row);
      case 1: return end_forward(vm.wb, row, col, false, from_empty);
      case 2: return vm.wb.last_nonempty_col(row, col);
      default: return end_forward(vm.wb, row, col, true, from_empty);
    }
  };
  // End reads its line from the start to where it stops (down and right,
  // to the cell past a run too): a formula cell there whose value turns
  // Empty or filled once current may move the stop.
  const int64_t first = place();
  const uint32_t start = across ? col : row;
  const bool forward = e.direction == 1 || e.direction == 3;
  // 0: a run that ends with the last row or column.
  const int64_t reach = first < 1 ? int64_t{UINT32_MAX} : std::min<int64_t>(first + forward, UINT32_MAX);
  const auto stop = static_cast<uint32_t>(reach);
  const uint32_t lo = std::min(start, stop), hi = std::max(start, stop);
  const bool behind = vm.wb.written_since_recalc();
  QV_TRY_VOID(cells_to_read(vm, vm.active(), across ? Rect{row, lo, row, hi} : Rect{lo, col, hi, col}));
  // Recalculated: the stop is asked again of current values.
  return Variant(behind && !vm.wb.written_since_recalc() ? place() : first);
}

}  // namespace quorvel
