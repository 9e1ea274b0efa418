// Information functions: kind tests, TYPE, ERROR.TYPE, N, NA and CELL.
#include "formula/functions/functions.h"
#include "formula/reach.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kInformation[] = {
    {"CELL", 1, 2, Reads::Anywhere},
    {"ERROR.TYPE", 1, 1, Reads::Named},
    {"ISBLANK", 1, 1, Reads::Named},
    {"ISERR", 1, 1, Reads::Named},
    {"ISERROR", 1, 1, Reads::Named},
    {"ISLOGICAL", 1, 1, Reads::Named},
    {"ISNA", 1, 1, Reads::Named},
    {"ISNONTEXT", 1, 1, Reads::Named},
    {"ISNUMBER", 1, 1, Reads::Named},
    {"ISTEXT", 1, 1, Reads::Named},
    {"N", 1, 1, Reads::Named},
    {"NA", 0, 0, Reads::Named},
    {"TYPE", 1, 1, Reads::Named},
};

const FuncTable kInformationFuncs = kInformation;

// ISBLANK(value): TRUE for Empty; a failure passes up.
Result<Variant> func_isblank(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  return Variant(v.is<Empty>());
}

// ISERROR(value): TRUE for an error value or a failure.
Result<Variant> func_iserror(Args args, const CellMap& cells) {
  auto v = evaluate(args[0], cells);
  return Variant(!v || v->is<ExcelError>());
}

// ISERR(value): as ISERROR, but #N/A is not counted.
Result<Variant> func_iserr(Args args, const CellMap& cells) {
  auto v = evaluate(args[0], cells);
  if (!v) return Variant(true);
  auto* e = v->get_if<ExcelError>();
  return Variant(e != nullptr && *e != ExcelError::NA);
}

// ISNA(value): TRUE for #N/A only; a failure is dropped and gives FALSE.
Result<Variant> func_isna(Args args, const CellMap& cells) {
  auto v = evaluate(args[0], cells);
  return Variant(v && v->is<ExcelError>() && v->as<ExcelError>() == ExcelError::NA);
}

// ISNUMBER(value): TRUE for Integer and Float.
Result<Variant> func_isnumber(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  return Variant(v.is_number());
}

// ISTEXT(value): TRUE for a text.
Result<Variant> func_istext(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  return Variant(v.is<std::string>());
}

// ISNONTEXT(value): TRUE for all but text; a failure counts as not text.
Result<Variant> func_isnontext(Args args, const CellMap& cells) {
  auto v = evaluate(args[0], cells);
  return Variant(!v || !v->is<std::string>());
}

// ISLOGICAL(value): TRUE for a Boolean.
Result<Variant> func_islogical(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  return Variant(v.is<bool>());
}

// TYPE(value): 1 number, 2 text, 4 Boolean, 16 error, 64 array.
Result<Variant> func_type_fn(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  switch (v.kind()) {
    case Kind::Str: return Variant(int64_t{2});
    case Kind::Boolean: return Variant(int64_t{4});
    case Kind::Error: return Variant(int64_t{16});
    case Kind::Array:
    case Kind::Record: return Variant(int64_t{64});
    default: return Variant(int64_t{1});
  }
}

// ERROR.TYPE(value): the error's code 1 to 7; a failure counts as #VALUE!.
Result<Variant> func_error_type(Args args, const CellMap& cells) {
  auto v = evaluate(args[0], cells);
  if (!v) return Variant(int64_t{3});
  auto* e = v->get_if<ExcelError>();
  if (!e) return Variant(ExcelError::NA);
  switch (*e) {
    case ExcelError::Null: return Variant(int64_t{1});
    case ExcelError::DivZero: return Variant(int64_t{2});
    case ExcelError::Value: return Variant(int64_t{3});
    case ExcelError::Ref: return Variant(int64_t{4});
    case ExcelError::Name: return Variant(int64_t{5});
    case ExcelError::Num: return Variant(int64_t{6});
    case ExcelError::NA: return Variant(int64_t{7});
  }
  return Variant(ExcelError::NA);
}

// N(value): numbers and errors as they are, Boolean and Date as Integer, else 0.
Result<Variant> func_n(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  switch (v.kind()) {
    case Kind::Integer:
    case Kind::Float:
    case Kind::Error: return v;
    case Kind::Boolean: return Variant(int64_t{v.as<bool>() ? 1 : 0});
    case Kind::Date: return Variant(v.as<Date>().serial);
    default: return Variant(int64_t{0});
  }
}

// NA(): the error value #N/A.
Result<Variant> func_na() {
  return Variant(ExcelError::NA);
}

// CELL(info_type, [reference]): facts of a cell: the reference's first
// corner, or the first cell of the area INDEX, OFFSET or INDIRECT gives; the
// reference is never evaluated as a value.
Result<Variant> func_cell(Args args, const CellMap& cells) {
  QV_TRY(Variant info_value, evaluate(args[0], cells));
  const std::string info = to_lower(to_str(info_value));
  uint32_t row = 1, col = 1;
  if (args.size() == 2) {
    if (auto* r = args[1].get_if<FormulaExpr::CellRef>()) {
      row = r->row, col = r->col;
    } else if (auto* g = args[1].get_if<FormulaExpr::Range>()) {
      row = g->row1, col = g->col1;
    } else {
      // Only the first cell is read, and only for the forms that read it.
      QV_TRY(std::optional<AreaRef> area, called_area(args[1], cells, AreaUse::Address));
      if (area && area->value) return *area->value;
      if (area) row = area->top, col = area->left;
    }
  }
  if (info == "address") return Variant("$" + col_to_letter(col) + "$" + format_int(row));
  if (info == "col") return Variant(int64_t{col});
  if (info == "row") return Variant(int64_t{row});
  if ((info == "contents" || info == "type") && !reach_area(cells, Rect{row, col, row, col})) return not_reached();
  if (info == "contents") return cell_val(cells, row, col);
  if (info == "type") {
    Variant v = cell_val(cells, row, col);
    return Variant(v.is<Empty>() ? "b" : v.is<std::string>() ? "l" : "v");
  }
  if (info == "width") return Variant(int64_t{8});
  if (info == "prefix" || info == "format" || info == "filename") return Variant(std::string());
  return Variant(int64_t{0});
}

}  // namespace quorvel::formula
