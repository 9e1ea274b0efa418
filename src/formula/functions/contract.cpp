#include "formula/functions/contract.h"

namespace quorvel::formula {

namespace {

std::string num(size_t n) { return format_int(static_cast<int64_t>(n)); }

}  // namespace

std::string requires_exactly(std::string_view name, size_t n) {
  return std::string(name) + " requires " + num(n) + (n == 1 ? " argument" : " arguments");
}

std::string requires_either(std::string_view name, size_t n, size_t m) {
  return std::string(name) + " requires " + num(n) + " or " + num(m) + " arguments";
}

std::string requires_range(std::string_view name, size_t n, size_t m) {
  return std::string(name) + " requires " + num(n) + " to " + num(m) + " arguments";
}

std::string requires_at_least(std::string_view name, size_t n) {
  return std::string(name) + " requires at least " + num(n) + (n == 1 ? " argument" : " arguments");
}

std::string takes_none(std::string_view name) { return std::string(name) + " takes no arguments"; }

Result<double> arg_number(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(arg, cells));
  return to_float(v);
}

Variant list_result(std::vector<Variant> values) {
  if (values.empty()) return Variant();
  if (values.size() == 1) return std::move(values.front());
  return Variant(Array(std::move(values)));
}

}  // namespace quorvel::formula
