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

namespace quorvel::formula {

namespace {

// Number and digits of ROUND, ROUNDUP and ROUNDDOWN, read in that order.
Result<std::pair<double, double>> number_and_scale(Args args, const CellMap& cells, std::string_view name) {
  if (args.size() != 2) return fail(requires_exactly(name, 2));
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(double digits, arg_number(args[1], cells));
  return std::pair{x, pow10_scale(saturate<int32_t>(digits))};
}

// FLOOR and CEILING: significance 1 by default; a third argument is never read.
Result<Variant> to_multiple(Args args, const CellMap& cells, std::string_view name, bool up) {
  if (args.empty()) return fail(requires_at_least(name, 1));
  QV_TRY(double x, arg_number(args[0], cells));
  double g = 1.0;
  if (args.size() >= 2) {
    QV_TRY(g, arg_number(args[1], cells));
  }
  if (g == 0.0) return Variant(int64_t{0});
  const double q = x / g;
  return whole_or_float((up ? std::ceil(q) : std::floor(q)) * g);
}

}  // namespace

Result<Variant> func_round(Args args, const CellMap& cells) {
  QV_TRY(auto xs, number_and_scale(args, cells, "ROUND"));
  return whole_or_float(std::round(xs.first * xs.second) / xs.second);
}

Result<Variant> func_roundup(Args args, const CellMap& cells) {
  QV_TRY(auto xs, number_and_scale(args, cells, "ROUNDUP"));
  const double scaled = xs.first * xs.second;
  return whole_or_float((xs.first >= 0 ? std::ceil(scaled) : std::floor(scaled)) / xs.second);
}

// TRUNC(number, [digits]).
Result<Variant> func_trunc(Args args, const CellMap& cells) {
  if (args.size() != 1 && args.size() != 2) return fail(requires_either("TRUNC", 1, 2));
  QV_TRY(double x, arg_number(args[0], cells));
  double s = 1.0;
  if (args.size() == 2) {
    QV_TRY(double digits, arg_number(args[1], cells));
    s = pow10_scale(saturate<int32_t>(digits));
  }
  const double sign = std::isnan(x) ? x : x < 0 ? -1.0 : 1.0;
  return whole_or_float((std::floor(std::fabs(x) * s) * sign) / s);
}

Result<Variant> func_int(Args args, const CellMap& cells) {
  if (args.size() != 1) return fail(requires_exactly("INT", 1));
  QV_TRY(double x, arg_number(args[0], cells));
  return whole_or_float(std::floor(x));
}

// MROUND(number, multiple): #NUM! when the two differ in sign.
Result<Variant> func_mround(Args args, const CellMap& cells) {
  if (args.size() != 2) return fail(requires_exactly("MROUND", 2));
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(double m, arg_number(args[1], cells));
  if (m == 0.0) return Variant(int64_t{0});
  if ((x < 0) != (m < 0)) return Variant(ExcelError::Num);
  return whole_or_float(std::round(x / m) * m);
}

Result<Variant> func_floor(Args args, const CellMap& cells) { return to_multiple(args, cells, "FLOOR", false); }

Result<Variant> func_ceiling(Args args, const CellMap& cells) { return to_multiple(args, cells, "CEILING", true); }

}  // namespace quorvel::formula
