// Rounding functions.
#include <cmath>

#include "formula/functions/functions.h"

namespace quorvel::formula {

double pow10_scale(int32_t d) {
  uint32_t e = d < 0 ? 0U - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
  double r = 1.0, a = 10.0;
  while (e != 0) {
    if (e & 1U) r *= a;
    a *= a;
    e >>= 1;
  }
  return d < 0 ? 1.0 / r : r;
}

// ROUNDDOWN(number, digits): toward zero at 10^digits.
Result<Variant> func_rounddown(Args args, const CellMap& cells) {
  if (args.size() != 2) return fail(requires_exactly("ROUNDDOWN", 2));
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(double digits, arg_number(args[1], cells));
  const double s = pow10_scale(saturate<int32_t>(digits));
  const double scaled = x * s;
  return whole_or_float((x >= 0 ? std::floor(scaled) : std::ceil(scaled)) / s);
}

}  // namespace quorvel::formula
