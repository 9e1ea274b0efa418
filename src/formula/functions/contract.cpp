/*
 * Builds the error texts for wrong argument counts and oversized results, reads single arguments
 * as numbers or text, and packs value lists into one Variant. The count check picks its wording
 * from the limits in a FuncSpec and returns it as a plain string, while argument reading and size
 * checks report failure through Result. Nothing here keeps state between calls.
 */
#include "formula/functions/contract.h"

#include <algorithm>

#include "formula/functions/family.h"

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

std::string count_failure(const FuncSpec& spec, size_t count) {
  // An empty string means the count is accepted; both limits are inclusive.
  if (count >= spec.min_args && count <= spec.max_args) return {};
  if (!spec.count_message.empty()) return std::string(spec.count_message);
  std::string_view name = spec.speaks_as.empty() ? spec.name : spec.speaks_as;
  // The order of these tests matters: kManyArgs must be caught before it could be printed as a
  // number, and a maximum of 0 before the equal-limits case words it as "requires 0 arguments".
  // Limits 2 and 3 give "2 or 3", 3 and 6 give "3 to 6".
  if (spec.max_args == kManyArgs) return requires_at_least(name, spec.min_args);
  if (spec.max_args == 0) return takes_none(name);
  if (spec.min_args == spec.max_args) return requires_exactly(name, spec.min_args);
  if (spec.max_args == spec.min_args + 1) return requires_either(name, spec.min_args, spec.max_args);
  return requires_range(name, spec.min_args, spec.max_args);
}

std::string text_too_long(std::string_view name) {
  return std::string(name) + ": result longer than 10,000,000 bytes";
}

std::string result_too_large(std::string_view name, unsigned __int128 count) {
  // The maximum is spelled out here, so it has to change together with kMaxResultValues.
  return std::string(name) + ": result too large (" + u128_text(count) + " values); maximum is 1,000,000";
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

Variant shaped_result(std::vector<Variant> values, uint64_t height, uint64_t width) {
  // A single value stays bare even when a 1 x 1 shape is passed.
  if (values.size() < 2) return list_result(std::move(values));
  Array out(std::move(values));
  const bool lists = std::any_of(out.begin(), out.end(), [](const Variant& v) { return v.is<Array>(); });
  // The product is taken in 128 bits because 2^32 x 2^32 would wrap to 0 in 64. Six values with 2
  // x 3 get the shape; with 2 x 2 they stay a plain list. The UINT32_MAX tests keep the casts
  // below lossless.
  if (!lists && static_cast<unsigned __int128>(height) * width == out.size() && height <= UINT32_MAX && width <= UINT32_MAX) {
    out.height = static_cast<uint32_t>(height);
    out.width = static_cast<uint32_t>(width);
  }
  return Variant(std::move(out));
}

Result<size_t> result_size(std::string_view name, unsigned __int128 count) {
  if (count > kMaxResultValues) return fail(result_too_large(name, count));
  return static_cast<size_t>(count);
}

}  // namespace quorvel::formula
