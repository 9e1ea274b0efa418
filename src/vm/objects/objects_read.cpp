// Expressions that read sheets, ranges and object variables.
#include "types/address.h"
#include "types/cell_map.h"
#include "vm/core/format.h"
#include "vm/core/messages.h"
#include "vm/core/operators.h"
#include "vm/core/vm.h"
#include "vm/objects/objects_detail.h"

namespace quorvel {

using vba::Expr;

Result<Variant> read_object(Vm& vm, const Expr::CellRead& e) {
  QV_TRY(uint32_t row, eval_cell_index(vm, *e.row, "row"));
  QV_TRY(uint32_t col, eval_cell_index(vm, *e.col, "col"));
  return vm.wb.get_cell(row, col);
}

Result<Variant> read_object(Vm& vm, const Expr::RangeRead& e) {
  auto rect = resolve_range_addr(vm, e.address);
  if (!rect) return fail(msg::invalid_address("RangeRead", e.address));
  return read_rect(&vm.wb.cells(), *rect, "RangeRead");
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
  return vm.wb.get_cell(row, col);
}

Result<Variant> read_object(Vm& vm, const Expr::CellsFind& e) {
  QV_TRY(Variant what, eval_expr(vm, *e.what));
  for (const auto& [key, cell] : vm.wb.cells()) {
    if (same_value(cell.value, what)) return Variant(int64_t{e.want_row ? key.row : key.col});
  }
  return Variant(int64_t{0});
}

Result<Variant> read_object(Vm& vm, const Expr::SheetCellRead& e) {
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, *e.sheet));
  QV_TRY(uint32_t row, eval_cell_index(vm, *e.row, "row"));
  QV_TRY(uint32_t col, eval_cell_index(vm, *e.col, "col"));
  const CellMap* cells = vm.wb.get_sheet_cells(sheet.key);
  return cells ? cell_value(*cells, row, col) : Variant();
}

Result<Variant> read_object(Vm& vm, const Expr::SheetRangeRead& e) {
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, *e.sheet));
  auto rect = parse_rect(e.address);
  if (!rect) return fail(msg::invalid_address("SheetRangeRead", e.address));
  return read_rect(vm.wb.get_sheet_cells(sheet.key), *rect, "SheetRangeRead");
}

Result<Variant> read_object(Vm&, const Expr::WorkbookRef&) {
  return fail("Workbooks(...).Worksheets(...) is only valid as part of a Cells/Range access");
}

Result<Variant> read_object(Vm& vm, const Expr::CellEnd& e) {
  QV_TRY(uint32_t row, eval_cell_index(vm, *e.row, "row"));
  QV_TRY(uint32_t col, eval_cell_index(vm, *e.col, "col"));
  int64_t out = 0;
  switch (e.direction) {
    case 0: out = e.want_column ? col : vm.wb.last_nonempty_row(col, row); break;
    case 1: {
      if (e.want_column) {
        out = col;
      } else {
        uint32_t gap = vm.wb.first_empty_row(col, row);
        out = gap == 0 ? 0 : int64_t{gap} - 1;
      }
      break;
    }
    case 2: out = e.want_column ? vm.wb.last_nonempty_col(row, col) : row; break;
    default: {
      if (!e.want_column) {
        out = row;
      } else {
        uint32_t gap = vm.wb.first_empty_col(row, col);
        out = gap == 0 ? 0 : int64_t{gap} - 1;
      }
      break;
    }
  }
  return Variant(out);
}

}  // namespace quorvel
