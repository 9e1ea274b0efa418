// Order statistics.
#include <cmath>

#include "formula/functions/functions.h"

namespace quorvel::formula {

// PERCENTRANK(array, x, [significance]): share of values below x, cut (not
// rounded) to the significance's decimals. x must occur in the data.
Result<Variant> func_percentrank(Args args, const CellMap& cells) {
  if (args.size() != 2 && args.size() != 3) return fail(requires_either("PERCENTRANK", 2, 3));
  QV_TRY(std::vector<Variant> values, collect_values(args[0], cells));
  std::vector<double> nums = as_f64(values);
  QV_TRY(double x, arg_number(args[1], cells));
  double factor = 1000.0;
  if (args.size() == 3) {
    QV_TRY(double sig, arg_number(args[2], cells));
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
  const double rank = static_cast<double>(below) / static_cast<double>(nums.size() - 1);
  return Variant(std::floor(rank * factor) / factor);
}

}  // namespace quorvel::formula
