// Reference functions: positions read from reference nodes without
// evaluating them, cells of the active sheet read back (an area as the Array
// of its values, row by row), or an address text built. No cell is ever
// re-evaluated. The areas INDEX, OFFSET and INDIRECT name are also handed to
// SUBTOTAL and AGGREGATE, which look at each cell's formula.
#include "formula/functions/functions.h"
#include "formula/reach.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "formula/dispatch.h"
#include "types/address.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kReference[] = {
    {"ADDRESS", 2, kManyArgs, Reads::Named},
    {"CHOOSE", 2, kManyArgs, Reads::Named},
    {"COLUMN", 0, kManyArgs, Reads::Named},
    {"FORMULATEXT", 1, 1, Reads::Named},
    {"INDEX", 2, 3, Reads::Named},
    {"INDIRECT", 1, kManyArgs, Reads::Anywhere, {}, "INDIRECT requires 1 argument"},
    {"OFFSET", 3, kManyArgs, Reads::Anywhere},
    {"ROW", 0, kManyArgs, Reads::Named},
};

const FuncTable kReferenceFuncs = kReference;

namespace {

// The first corner of a cell reference or range node, as written.
struct Corner {
  uint32_t row = 0;
  uint32_t col = 0;
};

std::optional<Corner> first_corner(const FormulaExpr& e) {
  if (auto* c = e.get_if<FormulaExpr::CellRef>()) return Corner{c->row, c->col};
  if (auto* r = e.get_if<FormulaExpr::Range>()) return Corner{r->row1, r->col1};
  return std::nullopt;
}

// The values of an area: one cell's value (INDEX's from its table's grid),
// or the Array of the area's values on its grid, row by row, held to the
// result cap.
Result<Variant> area_values(const CellMap& cells, const AreaRef& a, std::string_view name) {
  if (a.value) return *a.value;
  if (a.one_cell()) return a.table ? grid_value(cells, *a.table, a.top, a.left) : cell_val(cells, a.top, a.left);
  QV_TRY(size_t size, result_size(name, rect_area(a.top, a.left, a.bottom, a.right)));
  std::vector<Variant> out(size);
  walk_window(cells, a.grid(), a.rect(), every_cell,
              [&](uint64_t at, const Variant& v) { out[static_cast<size_t>(at)] = v; });
  return Variant(Array(std::move(out)));
}

// A whole-number argument, truncated and saturated.
Result<int64_t> arg_int(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(double d, arg_number(arg, cells));
  return saturate<int64_t>(d);
}

// base + delta, or nothing when the sum is not a coordinate from 1 to
// 4,294,967,295. The sum is taken in 128 bits: delta may be any int64.
std::optional<uint32_t> offset_coord(uint32_t base, int64_t delta) {
  const __int128 t = static_cast<__int128>(base) + delta;
  if (t < 1 || t > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(t);
}

AreaRef area_of(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
  return AreaRef{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2), std::nullopt, std::nullopt};
}

AreaRef error_area(ExcelError e) {
  AreaRef a;
  a.value = Variant(e);
  return a;
}

// INDEX(table, row, [column]): the cell at that place in the table; a row of
// 0 gives the whole column and a column of 0 the whole row. A lone index into
// a one-row table counts columns, into a table of several rows and columns
// gives that row. Outside the table is #REF!.
Result<AreaRef> index_area(Args args, const CellMap& cells) {
  const auto* table = args[0].get_if<FormulaExpr::Range>();
  if (!table) return fail("INDEX: table argument must be a range");
  const AreaRef t = area_of(table->row1, table->col1, table->row2, table->col2);
  QV_TRY(int64_t row, arg_int(args[1], cells));
  int64_t col = 1;
  if (args.size() == 3) {
    QV_TRY(col, arg_int(args[2], cells));
  } else if (t.top == t.bottom) {
    col = row;
    row = 1;
  } else if (t.left != t.right) {
    col = 0;
  }
  const int64_t height = int64_t{t.bottom} - t.top + 1;
  const int64_t width = int64_t{t.right} - t.left + 1;
  if (row < 0 || col < 0 || row > height || col > width) return error_area(ExcelError::Ref);
  // Within the table, so each sum below is a coordinate of it.
  const auto r = static_cast<uint32_t>(t.top + row - 1);
  const auto c = static_cast<uint32_t>(t.left + col - 1);
  return AreaRef{row == 0 ? t.top : r, col == 0 ? t.left : c, row == 0 ? t.bottom : r, col == 0 ? t.right : c,
                 std::nullopt, t.rect()};
}

// OFFSET(reference, rows, columns, [height], [width]): the area that far from
// the reference's top left cell, as high and wide as the reference unless
// height and width say otherwise; #REF! off the sheet.
Result<AreaRef> offset_area(Args args, const CellMap& cells, AreaUse use) {
  AreaRef base;
  if (auto* c = args[0].get_if<FormulaExpr::CellRef>()) {
    base = area_of(c->row, c->col, c->row, c->col);
  } else if (auto* r = args[0].get_if<FormulaExpr::Range>()) {
    base = area_of(r->row1, r->col1, r->row2, r->col2);
  } else {
    return fail("OFFSET: first argument must be a cell reference");
  }
  QV_TRY(int64_t rows, arg_int(args[1], cells));
  QV_TRY(int64_t cols, arg_int(args[2], cells));
  int64_t height = int64_t{base.bottom} - base.top + 1;
  int64_t width = int64_t{base.right} - base.left + 1;
  if (args.size() >= 4) {
    QV_TRY(height, arg_int(args[3], cells));
  }
  if (args.size() >= 5) {
    QV_TRY(width, arg_int(args[4], cells));
  }
  if (height < 1 || width < 1) return error_area(ExcelError::Ref);
  auto row = offset_coord(base.top, rows);
  auto col = offset_coord(base.left, cols);
  if (!row || !col) return error_area(ExcelError::Ref);
  auto last_row = offset_coord(*row, height - 1);
  auto last_col = offset_coord(*col, width - 1);
  if (!last_row || !last_col) return error_area(ExcelError::Ref);
  if (use == AreaUse::Cells && !reach_area(cells, Rect{*row, *col, *last_row, *last_col})) {
    return fail(not_reached().error());
  }
  return AreaRef{*row, *col, *last_row, *last_col, std::nullopt, std::nullopt};
}

// INDIRECT(address_text, ...): the cell or range the text names.
Result<AreaRef> indirect_area(Args args, const CellMap& cells, AreaUse use) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  const auto* text = v.get_if<std::string>();
  if (!text) return fail("INDIRECT: expected string, got " + display_text(v));
  auto addr = parse_range_addr(trim_white_space(*text));
  if (!addr) return fail("INDIRECT: invalid reference '" + *text + "'");
  const auto& [a, b] = *addr;
  const AreaRef area = area_of(a.row, a.col, b.row, b.col);
  if (use == AreaUse::Cells && !reach_area(cells, area.rect())) return fail(not_reached().error());
  return area;
}

}  // namespace

Result<std::optional<AreaRef>> called_area(const FormulaExpr& arg, const CellMap& cells, AreaUse use) {
  const auto* call = arg.get_if<FormulaExpr::Call>();
  // A bare name may be a LET or LAMBDA name; these three take arguments.
  if (!call || call->args.empty()) return std::nullopt;
  const auto id = find_function(call->name);
  if (!id || (*id != FuncId::INDEX && *id != FuncId::OFFSET && *id != FuncId::INDIRECT)) return std::nullopt;
  // The count is checked as the dispatcher would check it.
  if (const FuncSpec* spec = func_spec(*id)) {
    std::string failure = count_failure(*spec, call->args.size());
    if (!failure.empty()) return fail(std::move(failure));
  }
  const Args args(call->args);
  Result<AreaRef> area = *id == FuncId::INDEX    ? index_area(args, cells)
                         : *id == FuncId::OFFSET ? offset_area(args, cells, use)
                                                 : indirect_area(args, cells, use);
  if (!area) return fail(std::move(area.error()));
  return std::optional<AreaRef>(std::move(*area));
}

// INDEX(table, row, [column]): the values of the cell, row or column chosen.
Result<Variant> func_index(Args args, const CellMap& cells) {
  QV_TRY(AreaRef a, index_area(args, cells));
  return area_values(cells, a, "INDEX");
}

// CHOOSE(index, value1, value2, ...): only the chosen value is evaluated.
Result<Variant> func_choose(Args args, const CellMap& cells) {
  QV_TRY(double index_f, arg_number(args[0], cells));
  const uint64_t index = saturate<uint64_t>(index_f);
  if (index == 0 || index >= args.size()) return fail("CHOOSE: index out of range");
  return evaluate(args[static_cast<size_t>(index)], cells);
}

// OFFSET(reference, rows, columns, [height], [width]): the cell, or the
// area's values, that far from the reference.
Result<Variant> func_offset(Args args, const CellMap& cells) {
  QV_TRY(AreaRef a, offset_area(args, cells, AreaUse::Cells));
  return area_values(cells, a, "OFFSET");
}

// INDIRECT(address_text, ...): the cell at the address, or the values of the
// range it names.
Result<Variant> func_indirect(Args args, const CellMap& cells) {
  QV_TRY(AreaRef a, indirect_area(args, cells, AreaUse::Cells));
  return area_values(cells, a, "INDIRECT");
}

// ADDRESS(row, column, [abs_mode], ...): "$B$3", "B$3", "$B3" or "B3".
Result<Variant> func_address(Args args, const CellMap& cells) {
  QV_TRY(double row_f, arg_number(args[0], cells));
  const uint32_t row = saturate<uint32_t>(row_f);
  QV_TRY(double col_f, arg_number(args[1], cells));
  const uint32_t col = saturate<uint32_t>(col_f);
  int32_t mode = 1;
  if (args.size() >= 3) {
    QV_TRY(double mode_f, arg_number(args[2], cells));
    mode = saturate<int32_t>(mode_f);
  }
  const bool abs_col = mode == 1 || mode == 3;
  const bool abs_row = mode == 1 || mode == 2;
  std::string out;
  if (abs_col) out += '$';
  out += num_to_col_letter(col);
  if (abs_row) out += '$';
  out += format_int(int64_t{row});
  return Variant(std::move(out));
}

namespace {

// ROW and COLUMN: a reference's first corner, written or computed by INDEX,
// OFFSET or INDIRECT (whose cells are neither read nor reached; the error
// such a reference gives off the sheet); with no argument the cell whose
// formula is being evaluated (1 where there is none); anything else is
// evaluated for its failures only.
Result<Variant> row_or_column(Args args, const CellMap& cells, bool want_row) {
  if (args.empty()) {
    const auto at = calling_cell();
    if (!at) return Variant(int64_t{1});
    return Variant(int64_t{want_row ? at->row : at->col});
  }
  if (auto c = first_corner(args[0])) return Variant(int64_t{want_row ? c->row : c->col});
  QV_TRY(std::optional<AreaRef> area, called_area(args[0], cells, AreaUse::Address));
  if (area && area->value) return *area->value;
  if (area) return Variant(int64_t{want_row ? area->top : area->left});
  QV_TRY_VOID(evaluate(args[0], cells));
  return Variant(int64_t{1});
}

}  // namespace

// ROW([reference], ...): the first corner's row, else the calling cell's.
Result<Variant> func_row(Args args, const CellMap& cells) { return row_or_column(args, cells, true); }

// COLUMN([reference], ...): the first corner's column, else the calling cell's.
Result<Variant> func_column(Args args, const CellMap& cells) { return row_or_column(args, cells, false); }

// FORMULATEXT(reference): the stored formula text of the first corner's cell.
Result<Variant> func_formulatext(Args args, const CellMap& cells) {
  auto at = first_corner(args[0]);
  if (!at) return Variant(ExcelError::Value);
  const std::string* text = stored_formula(cells, at->row, at->col);
  if (!text) return Variant(ExcelError::NA);
  return Variant(*text);
}

}  // namespace quorvel::formula
