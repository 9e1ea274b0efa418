// Counting, averaging and extremes.
#include <cmath>

#include "formula/column_cache.h"
#include "formula/functions/functions.h"

namespace quorvel::formula {

constexpr FuncSpec kCounting[] = {
    {"AVERAGE", 0, kManyArgs, Reads::Named},
    {"COUNT", 0, kManyArgs, Reads::Named},
    {"COUNTA", 0, kManyArgs, Reads::Named},
    {"COUNTBLANK", 0, kManyArgs, Reads::Named},
    {"MAX", 0, kManyArgs, Reads::Named},
    {"MIN", 0, kManyArgs, Reads::Named},
};

const FuncTable kCountingFuncs = kCounting;

namespace {

// The numbers of AVERAGE, MAX and MIN. One range is read straight from its
// grid (no size cap), in row-major order as the additions need.
Result<std::vector<double>> list_numbers(Args args, const CellMap& cells) {
  if (args.size() == 1) {
    if (auto* r = args[0].get_if<FormulaExpr::Range>()) {
      std::vector<double> nums;
      const Rect rect = ordered_rect(r->row1, r->col1, r->row2, r->col2);
      visit_grid(cells, rect, rect, every_cell, [&] [[gnu::always_inline]] (uint32_t, uint32_t, const Variant& v) {
        if (auto d = stored_number(v)) nums.push_back(*d);
      });
      return nums;
    }
  }
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  return as_f64(values);
}

}  // namespace

double mean_of(std::span<const double> nums) {
  double sum = -0.0;
  for (double d : nums) sum += d;
  return sum / static_cast<double>(nums.size());
}

double extreme_of(std::span<const double> nums, bool largest) {
  double best = nums.front();
  for (size_t i = 1; i < nums.size(); ++i) {
    const double x = nums[i];
    if (std::isnan(best) || (largest ? x > best : x < best)) best = x;
  }
  return best;
}

// COUNT(values...): Integer count of the collected Integer and Float values.
Result<Variant> func_count(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  int64_t n = 0;
  for (const Variant& v : values) n += v.is_number() ? 1 : 0;
  return Variant(n);
}

// COUNTA(values...): Integer count of the collected values that are not Empty.
Result<Variant> func_counta(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  int64_t n = 0;
  for (const Variant& v : values) n += v.is_empty() ? 0 : 1;
  return Variant(n);
}

// COUNTBLANK(values...): Integer count of Empty values and empty texts.
Result<Variant> func_countblank(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  int64_t n = 0;
  for (const Variant& v : values) {
    auto* s = v.get_if<std::string>();
    n += (v.is_empty() || (s && s->empty())) ? 1 : 0;
  }
  return Variant(n);
}

// AVERAGE(values...): the Float mean of the numbers.
Result<Variant> func_average(Args args, const CellMap& cells) {
  QV_TRY(std::vector<double> nums, list_numbers(args, cells));
  if (nums.empty()) return fail("AVERAGE: no numeric values");
  return Variant(mean_of(nums));
}

// MAX(values...): the largest number, by the whole-number rule.
Result<Variant> func_max(Args args, const CellMap& cells) {
  QV_TRY(std::vector<double> nums, list_numbers(args, cells));
  if (nums.empty()) return fail("MAX: no numeric values");
  return whole_or_float(extreme_of(nums, true));
}

// MIN(values...): the smallest number, by the whole-number rule.
Result<Variant> func_min(Args args, const CellMap& cells) {
  QV_TRY(std::vector<double> nums, list_numbers(args, cells));
  if (nums.empty()) return fail("MIN: no numeric values");
  return whole_or_float(extreme_of(nums, false));
}

}  // namespace quorvel::formula
