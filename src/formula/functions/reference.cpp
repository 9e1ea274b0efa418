// Reference functions: positions read from reference nodes without
// evaluating them, one cell of the active sheet read back, or an address text
// built. Every result is a single value; no cell is ever re-evaluated.
#include "formula/functions/functions.h"

#include <cstdint>
#include <optional>
#include <string>

#include "types/address.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kReference[] = {
    {"ADDRESS", 2, kManyArgs},
    {"CHOOSE", 2, kManyArgs},
    {"COLUMN", 0, kManyArgs},
    {"FORMULATEXT", 1, 1},
    {"INDEX", 2, 3},
    {"INDIRECT", 1, kManyArgs, {}, "INDIRECT requires 1 argument"},
    {"OFFSET", 3, kManyArgs},
    {"ROW", 0, kManyArgs},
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

// Cell value at a computed position; nothing can be stored outside the
// unsigned 32-bit coordinates, so such a position reads as Empty.
Variant cell_at(const CellMap& cells, int64_t row, int64_t col) {
  if (row < 0 || col < 0 || row > int64_t{UINT32_MAX} || col > int64_t{UINT32_MAX}) return Variant();
  return cell_val(cells, static_cast<uint32_t>(row), static_cast<uint32_t>(col));
}

// base + delta, or nothing when the sum is not a coordinate from 1 to
// 4,294,967,295. The sum is taken in 128 bits: delta may be any int64.
std::optional<uint32_t> offset_coord(uint32_t base, int64_t delta) {
  const __int128 t = static_cast<__int128>(base) + delta;
  if (t < 1 || t > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(t);
}

}  // namespace

// INDEX(table, row, [column]): the cell at that offset, inside the table or not.
Result<Variant> func_index(Args args, const CellMap& cells) {
  const auto* table = args[0].get_if<FormulaExpr::Range>();
  if (!table) return fail("INDEX: table argument must be a range");
  QV_TRY(double row_f, arg_number(args[1], cells));
  const uint32_t row = saturate<uint32_t>(row_f);
  uint32_t col = 1;
  if (args.size() == 3) {
    QV_TRY(double col_f, arg_number(args[2], cells));
    col = saturate<uint32_t>(col_f);
  }
  // 64-bit sums: a target past the last coordinate never wraps to a small one.
  return cell_at(cells, int64_t{table->row1} + row - 1, int64_t{table->col1} + col - 1);
}

// CHOOSE(index, value1, value2, ...): only the chosen value is evaluated.
Result<Variant> func_choose(Args args, const CellMap& cells) {
  QV_TRY(double index_f, arg_number(args[0], cells));
  const uint64_t index = saturate<uint64_t>(index_f);
  if (index == 0 || index >= args.size()) return fail("CHOOSE: index out of range");
  return evaluate(args[static_cast<size_t>(index)], cells);
}

// OFFSET(reference, rows, columns, [height], [width]): one cell, #REF! off the sheet.
Result<Variant> func_offset(Args args, const CellMap& cells) {
  auto base = first_corner(args[0]);
  if (!base) return fail("OFFSET: first argument must be a cell reference");
  QV_TRY(double rows_f, arg_number(args[1], cells));
  const int64_t rows = saturate<int64_t>(rows_f);
  QV_TRY(double cols_f, arg_number(args[2], cells));
  const int64_t cols = saturate<int64_t>(cols_f);
  // Height and width are accepted and never read: the result is one cell.
  auto row = offset_coord(base->row, rows);
  auto col = offset_coord(base->col, cols);
  if (!row || !col) return Variant(ExcelError::Ref);
  return cell_val(cells, *row, *col);
}

// INDIRECT(address_text, ...): the cell at the address's first corner.
Result<Variant> func_indirect(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  const auto* text = v.get_if<std::string>();
  if (!text) return fail("INDIRECT: expected string, got " + display_text(v));
  auto addr = parse_range_addr(trim_white_space(*text));
  if (!addr) return fail("INDIRECT: invalid reference '" + *text + "'");
  return cell_val(cells, addr->first.row, addr->first.col);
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

// ROW and COLUMN: a reference's first corner; anything else is evaluated for
// its failures only, since the calling cell is unknown here.
Result<Variant> row_or_column(Args args, const CellMap& cells, bool want_row) {
  if (args.empty()) return Variant(int64_t{1});
  if (auto c = first_corner(args[0])) return Variant(int64_t{want_row ? c->row : c->col});
  QV_TRY_VOID(evaluate(args[0], cells));
  return Variant(int64_t{1});
}

}  // namespace

// ROW([reference], ...): the first corner's row, else 1.
Result<Variant> func_row(Args args, const CellMap& cells) { return row_or_column(args, cells, true); }

// COLUMN([reference], ...): the first corner's column, else 1.
Result<Variant> func_column(Args args, const CellMap& cells) { return row_or_column(args, cells, false); }

// FORMULATEXT(reference): the stored formula text of the first corner's cell.
Result<Variant> func_formulatext(Args args, const CellMap& cells) {
  auto at = first_corner(args[0]);
  if (!at) return Variant(ExcelError::Value);
  const CellContent* c = find_cell(cells, at->row, at->col);
  if (!c || !c->formula) return Variant(ExcelError::NA);
  return Variant(*c->formula);
}

}  // namespace quorvel::formula
