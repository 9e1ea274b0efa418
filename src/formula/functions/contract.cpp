#include "formula/functions/contract.h"

#include "formula/functions/family.h"

namespace quorvel::formula {

namespace {

std::string num(size_t n) { return format_int(static_cast<int64_t>(n)); }

std::string u128_text(unsigned __int128 v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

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

std::string count_failure(const FuncSpec& spec, size_t count) {
  if (count >= spec.min_args && count <= spec.max_args) return {};
  if (!spec.count_message.empty()) return std::string(spec.count_message);
  std::string_view name = spec.speaks_as.empty() ? spec.name : spec.speaks_as;
  if (spec.max_args == kManyArgs) return requires_at_least(name, spec.min_args);
  if (spec.max_args == 0) return takes_none(name);
  if (spec.min_args == spec.max_args) return requires_exactly(name, spec.min_args);
  if (spec.max_args == spec.min_args + 1) return requires_either(name, spec.min_args, spec.max_args);
  return requires_range(name, spec.min_args, spec.max_args);
}

Result<double> arg_number(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(arg, cells));
  return to_float(v);
}

Result<std::string> arg_text(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(arg, cells));
  return to_str(v);
}

Variant list_result(std::vector<Variant> values) {
  if (values.empty()) return Variant();
  if (values.size() == 1) return std::move(values.front());
  return Variant(Array(std::move(values)));
}

Result<size_t> result_size(std::string_view name, unsigned __int128 count) {
  static_assert(kMaxResultValues == 10'000'000, "the message below spells the limit");
  if (count > kMaxResultValues) {
    return fail(std::string(name) + ": result too large (" + u128_text(count) + " values); maximum is 10,000,000");
  }
  return static_cast<size_t>(count);
}

}  // namespace quorvel::formula
