// SUBTOTAL and AGGREGATE: one statistic chosen by a function number.
#include "formula/dispatch.h"
#include "formula/functions/functions.h"

namespace quorvel::formula {

// clang-format off
constexpr FuncSpec kSubtotal[] = {
    {"AGGREGATE", 3, kManyArgs},
    {"SUBTOTAL", 2, kManyArgs},
};
// clang-format on

const FuncTable kSubtotalFuncs = kSubtotal;

namespace {

// The function number: truncated, saturated to 0..4294967295, modulo 100,
// so the hidden-row forms 101..111 act as 1..11.
Result<uint32_t> function_number(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(double d, arg_number(arg, cells));
  return saturate<uint32_t>(d) % 100;
}

std::string unsupported(std::string_view name, uint32_t n) {
  return std::string(name) + ": unsupported function_num " + format_int(n);
}

}  // namespace

// SUBTOTAL(function_num, values...): the chosen statistic's own handler over the values.
Result<Variant> func_subtotal(Args args, const CellMap& cells) {
  QV_TRY(uint32_t n, function_number(args[0], cells));
  Args rest = args.subspan(1);
  switch (n) {
    case 1: return func_average(rest, cells);
    case 2: return func_count(rest, cells);
    case 3: return func_counta(rest, cells);
    case 4: return func_max(rest, cells);
    case 5: return func_min(rest, cells);
    case 6: return func_product(rest, cells);
    case 9: return func_sum(rest, cells);
    default: return fail(unsupported("SUBTOTAL", n));
  }
}

// AGGREGATE(function_num, options, values...): the chosen statistic of the numbers.
Result<Variant> func_aggregate(Args args, const CellMap& cells) {
  QV_TRY(uint32_t n, function_number(args[0], cells));
  // Options are read for their failures only: error values are never
  // numbers, and a handler sees no hidden rows.
  QV_TRY_VOID(arg_number(args[1], cells));
  Args data = args.subspan(2);
  QV_TRY(std::vector<Variant> values, collect_all(data, cells));
  std::vector<double> nums = as_f64(values);
  const bool needs_numbers = n == 1 || n == 4 || n == 5 || n == 12 || n == 14 || n == 15;
  if (needs_numbers && nums.empty()) return fail("AGGREGATE: no values");
  switch (n) {
    case 1: return Variant(mean_of(nums));
    case 2: return Variant(static_cast<int64_t>(nums.size()));
    case 3: return func_counta(data, cells);
    case 4: return whole_or_float(extreme_of(nums, true));
    case 5: return whole_or_float(extreme_of(nums, false));
    case 6: return whole_or_float(product_of(nums));
    case 9: return whole_or_float(sum_of(nums));
    case 12: return whole_or_float(median_of(std::move(nums)));
    // A fourth argument is more data, not a rank: the first of the sorted copy.
    case 14: return whole_or_float(kth_of(std::move(nums), 1, true));
    case 15: return whole_or_float(kth_of(std::move(nums), 1, false));
    case 16: return eval_func("PERCENTILE", data, cells);
    default: return fail(unsupported("AGGREGATE", n));
  }
}

}  // namespace quorvel::formula
