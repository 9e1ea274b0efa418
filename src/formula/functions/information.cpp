// Information functions: kind tests, TYPE, ERROR.TYPE, N, NA and CELL.
#include "formula/functions/functions.h"
#include "types/unicode.h"

namespace quorvel::formula {

namespace {

// Evaluates the one argument of an IS function; a failure passes up.
Result<Variant> one_value(Args args, const CellMap& cells, std::string_view name) {
  if (args.size() != 1) return fail(requires_exactly(name, 1));
  return evaluate(args[0], cells);
}

}  // namespace

Result<Variant> func_isblank(Args args, const CellMap& cells) {
  QV_TRY(Variant v, one_value(args, cells, "ISBLANK"));
  return Variant(v.is<Empty>());
}

// ISERROR(value): a failure counts as an error.
Result<Variant> func_iserror(Args args, const CellMap& cells) {
  if (args.size() != 1) return fail(requires_exactly("ISERROR", 1));
  auto v = evaluate(args[0], cells);
  return Variant(!v || v->is<ExcelError>());
}

// ISERR(value): as ISERROR, but #N/A is not counted.
Result<Variant> func_iserr(Args args, const CellMap& cells) {
  if (args.size() != 1) return fail(requires_exactly("ISERR", 1));
  auto v = evaluate(args[0], cells);
  if (!v) return Variant(true);
  auto* e = v->get_if<ExcelError>();
  return Variant(e != nullptr && *e != ExcelError::NA);
}

// ISNA: a failure is dropped and gives FALSE.
Result<Variant> func_isna(Args args, const CellMap& cells) {
  if (args.size() != 1) return fail(requires_exactly("ISNA", 1));
  auto v = evaluate(args[0], cells);
  return Variant(v && v->is<ExcelError>() && v->as<ExcelError>() == ExcelError::NA);
}

Result<Variant> func_isnumber(Args args, const CellMap& cells) {
  QV_TRY(Variant v, one_value(args, cells, "ISNUMBER"));
  return Variant(v.is_number());
}

Result<Variant> func_istext(Args args, const CellMap& cells) {
  QV_TRY(Variant v, one_value(args, cells, "ISTEXT"));
  return Variant(v.is<std::string>());
}

// ISNONTEXT: a failure is dropped and counts as not text.
Result<Variant> func_isnontext(Args args, const CellMap& cells) {
  if (args.size() != 1) return fail(requires_exactly("ISNONTEXT", 1));
  auto v = evaluate(args[0], cells);
  return Variant(!v || !v->is<std::string>());
}

Result<Variant> func_islogical(Args args, const CellMap& cells) {
  QV_TRY(Variant v, one_value(args, cells, "ISLOGICAL"));
  return Variant(v.is<bool>());
}

Result<Variant> func_type_fn(Args args, const CellMap& cells) {
  QV_TRY(Variant v, one_value(args, cells, "TYPE"));
  switch (v.kind()) {
    case Kind::Str: return Variant(int64_t{2});
    case Kind::Boolean: return Variant(int64_t{4});
    case Kind::Error: return Variant(int64_t{16});
    case Kind::Array:
    case Kind::Record: return Variant(int64_t{64});
    default: return Variant(int64_t{1});
  }
}

// ERROR.TYPE: a failure counts as #VALUE!; a non-error is #N/A.
Result<Variant> func_error_type(Args args, const CellMap& cells) {
  if (args.size() != 1) return fail(requires_exactly("ERROR.TYPE", 1));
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

// N(value): numbers stay, Booleans and Dates become Integers, errors pass,
// everything else is 0 (a numeric text included).
Result<Variant> func_n(Args args, const CellMap& cells) {
  QV_TRY(Variant v, one_value(args, cells, "N"));
  switch (v.kind()) {
    case Kind::Integer:
    case Kind::Float:
    case Kind::Error: return v;
    case Kind::Boolean: return Variant(int64_t{v.as<bool>() ? 1 : 0});
    case Kind::Date: return Variant(v.as<Date>().serial);
    default: return Variant(int64_t{0});
  }
}

Result<Variant> func_na(Args args, const CellMap&) {
  if (!args.empty()) return fail(takes_none("NA"));
  return Variant(ExcelError::NA);
}

// CELL(info_type, [reference]): the reference node is read, never evaluated.
Result<Variant> func_cell(Args args, const CellMap& cells) {
  if (args.size() != 1 && args.size() != 2) return fail(requires_either("CELL", 1, 2));
  QV_TRY(Variant info_value, evaluate(args[0], cells));
  const std::string info = to_lower(to_str(info_value));
  uint32_t row = 1, col = 1;
  if (args.size() == 2) {
    if (auto* r = args[1].get_if<FormulaExpr::CellRef>()) {
      row = r->row, col = r->col;
    } else if (auto* g = args[1].get_if<FormulaExpr::Range>()) {
      row = g->row1, col = g->col1;
    }
  }
  if (info == "address") return Variant("$" + col_to_letter(col) + "$" + format_int(row));
  if (info == "col") return Variant(int64_t{col});
  if (info == "row") return Variant(int64_t{row});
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
