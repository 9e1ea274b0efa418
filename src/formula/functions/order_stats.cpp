// Order statistics.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "formula/functions/functions.h"

namespace quorvel::formula {

// Medians, k-th values and percentiles are read by position from a sorted list of doubles, while
// ranks and the mode come from counting passes that need no order. The func_ entry points gather
// their arguments into Variants, reject bad input and then hand the numbers to median_of, kth_of
// or percentile_of. Those helpers take the vector by value, so sorting never disturbs the caller's
// list. median_of and kth_of index without checking, so their callers must check first.
constexpr FuncSpec kOrderStats[] = {
    {"LARGE", 2, 2, Reads::Named},
    {"MEDIAN", 1, kManyArgs, Reads::Named},
    {"MODE.MULT", 1, kManyArgs, Reads::Named},
    {"PERCENTILE", 2, 2, Reads::Named},
    {"PERCENTILE.INC", 2, 2, Reads::Named, "PERCENTILE"},
    {"PERCENTRANK", 2, 3, Reads::Named},
    {"PERCENTRANK.INC", 2, 3, Reads::Named, "PERCENTRANK"},
    {"RANK", 2, 3, Reads::Named},
    {"SMALL", 2, 2, Reads::Named},
};

const FuncTable kOrderStatsFuncs = kOrderStats;

namespace {

// Strict weak ordering with NaN last, for stable sorts.
bool nan_last_less(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }
// NaN goes last here too, so a descending sort is not simply an ascending one reversed.
bool nan_last_greater(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

// LARGE and SMALL: the k-th number of the sorted copy.
Result<Variant> kth(Args args, const CellMap& cells, std::string_view name, bool largest) {
  QV_TRY(std::vector<Variant> values, collect_values(args[0], cells));
  std::vector<double> nums = as_f64(values);
  QV_TRY(double k, arg_number(args[1], cells));
  const uint64_t pos = to_count(k);
  // Keeps the k - 1 index in kth_of within bounds; an empty list fails here as well, since any pos
  // exceeds its size of 0.
  if (pos == 0 || pos > nums.size()) return fail(std::string(name) + ": k out of range");
  return whole_or_float(kth_of(std::move(nums), static_cast<size_t>(pos), largest));
}

}  // namespace

// A plain < or > is not a valid sort order once NaN is present, and the sort would then be
// undefined.
void sort_nan_last(std::vector<double>& nums, bool descending) {
  std::stable_sort(nums.begin(), nums.end(), descending ? nan_last_greater : nan_last_less);
}

// nums must not be empty, or n / 2 - 1 wraps around. For 1, 2, 3, 4 the result is (2 + 3) * 0.5 =
// 2.5.
double median_of(std::vector<double> nums) {
  sort_nan_last(nums, false);
  const size_t n = nums.size();
  if (n % 2 == 1) return nums[(n - 1) / 2];
  return (nums[n / 2 - 1] + nums[n / 2]) * 0.5;
}

// k counts from 1 and must not exceed the size.
double kth_of(std::vector<double> nums, size_t k, bool largest) {
  sort_nan_last(nums, largest);
  return nums[k - 1];
}

// PERCENTRANK(array, x, [significance]): the share below x, cut to the significance.
Result<Variant> func_percentrank(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_values(args[0], cells));
  std::vector<double> nums = as_f64(values);
  QV_TRY(double x, arg_number(args[1], cells));
  double factor = 1000.0;
  if (args.size() == 3) {
    QV_TRY(double sig, arg_number(args[2], cells));
    // A significance of 2.7 gives a factor of 100; NaN or a negative one gives 1, which leaves
    // only ranks 0 and 1.
    factor = std::pow(10.0, std::trunc(std::isnan(sig) || sig < 0 ? 0.0 : sig));
  }
  if (nums.empty()) return fail("PERCENTRANK: no values");
  int64_t below = 0, equal = 0;
  for (double v : nums) {
    below += v < x ? 1 : 0;
    equal += v == x ? 1 : 0;
  }
  if (equal == 0) return fail("PERCENTRANK: value not in array");
  // A single value equal to x ranks at 1 rather than 0/0.
  if (nums.size() == 1) return Variant(1.0);
  // At least one value equals x, so below is at most size - 1 and the rank at most 1. For x = 2 in
  // 1, 2, 3, 4 it is 1 / 3, cut to 0.333.
  const double rank = static_cast<double>(below) / static_cast<double>(nums.size() - 1);
  return Variant(std::floor(rank * factor) / factor);
}

// MEDIAN(values...): the middle number, by the whole-number rule.
Result<Variant> func_median(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  std::vector<double> nums = as_f64(values);
  if (nums.empty()) return fail("MEDIAN: no numeric values");
  return whole_or_float(median_of(std::move(nums)));
}

// MODE.MULT(values...): the first most frequent whole number, as one Integer.
Result<Variant> func_mode_mult(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  std::vector<int64_t> whole;
  for (const Variant& v : values) {
    if (auto* i = v.get_if<int64_t>()) {
      whole.push_back(*i);
    } else if (auto* d = v.get_if<double>(); d && *d - std::trunc(*d) == 0.0) {
      // NaN and the infinities fail the test above, because infinity minus itself is NaN. A Float
      // 3.0 is counted together with an Integer 3.
      whole.push_back(saturate<int64_t>(*d));
    }
  }
  if (whole.empty()) return fail("MODE.MULT: no numeric values");
  std::unordered_map<int64_t, size_t> counts;
  size_t best = 0;
  for (int64_t w : whole) best = std::max(best, ++counts[w]);
  // Walks the input rather than the map, whose order is unspecified, so ties go to the earliest
  // value: 4, 7, 7, 4 gives 4.
  for (int64_t w : whole) {
    if (counts[w] == best) return Variant(w);
  }
  return Variant(whole.front());
}

// LARGE(array, k): the k-th largest number.
Result<Variant> func_large(Args args, const CellMap& cells) { return kth(args, cells, "LARGE", true); }

// SMALL(array, k): the k-th smallest number.
Result<Variant> func_small(Args args, const CellMap& cells) { return kth(args, cells, "SMALL", false); }

// RANK(number, ref, [order]): Integer rank; equal numbers share a rank.
Result<Variant> func_rank(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(std::vector<Variant> values, collect_values(args[1], cells));
  std::vector<double> nums = as_f64(values);
  bool ascending = false;
  if (args.size() == 3) {
    QV_TRY(double order, arg_number(args[2], cells));
    ascending = order != 0.0;
  }
  // The rank is one more than the count of numbers ahead of x: in 9, 7, 7, 5 both sevens rank 2
  // and the 5 ranks 4.
  int64_t rank = 1;
  for (double v : nums) rank += (ascending ? v < x : v > x) ? 1 : 0;
  return Variant(rank);
}

Result<Variant> percentile_of(std::vector<double> nums, double k) {
  // Written as a negation so that a NaN k fails too.
  if (!(k >= 0.0 && k <= 1.0)) return fail("PERCENTILE: k must be 0 to 1");
  if (nums.empty()) return fail("PERCENTILE: no numeric values");
  sort_nan_last(nums, false);
  // With k from 0 to 1, f stays between 0 and size - 1, so both neighbours exist. For 10, 20, 30,
  // 40 and k = 0.5, f is 1.5 and the result (30 - 20) * 0.5 + 20 = 25.
  const double f = k * static_cast<double>(nums.size() - 1);
  const double lo = std::floor(f), hi = std::ceil(f);
  const double vlo = nums[static_cast<size_t>(lo)];
  // An exact position skips the interpolation, where an infinite value minus itself would turn
  // into NaN.
  if (lo == hi) return whole_or_float(vlo);
  return whole_or_float((nums[static_cast<size_t>(hi)] - vlo) * (f - lo) + vlo);
}

// PERCENTILE(array, k): interpolated between sorted neighbours.
Result<Variant> func_percentile(Args args, const CellMap& cells) {
  QV_TRY(std::vector<Variant> values, collect_values(args[0], cells));
  QV_TRY(double k, arg_number(args[1], cells));
  return percentile_of(as_f64(values), k);
}

}  // namespace quorvel::formula
