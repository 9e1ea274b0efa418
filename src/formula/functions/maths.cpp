// Scalar maths and trigonometric functions.
#include <algorithm>
#include <cmath>
#include <limits>

#include "formula/functions/functions.h"

namespace quorvel::formula {

namespace {

// The one scalar argument of a single-number function.
Result<double> one_number(Args args, const CellMap& cells, std::string_view name) {
  if (args.size() != 1) return fail(requires_exactly(name, 1));
  return arg_number(args[0], cells);
}

Result<std::pair<double, double>> two_numbers(Args args, const CellMap& cells, std::string_view name) {
  if (args.size() != 2) return fail(requires_exactly(name, 2));
  QV_TRY(double a, arg_number(args[0], cells));
  QV_TRY(double b, arg_number(args[1], cells));
  return std::pair{a, b};
}

// n and k of COMBIN and PERMUT as whole numbers.
Result<std::pair<int64_t, int64_t>> n_and_k(Args args, const CellMap& cells, std::string_view name) {
  QV_TRY(auto nk, two_numbers(args, cells, name));
  return std::pair{saturate<int64_t>(nk.first), saturate<int64_t>(nk.second)};
}

}  // namespace

Result<Variant> func_abs(Args args, const CellMap& cells) {
  QV_TRY(double x, one_number(args, cells, "ABS"));
  return whole_or_float(std::fabs(x));
}

Result<Variant> func_sign(Args args, const CellMap& cells) {
  QV_TRY(double x, one_number(args, cells, "SIGN"));
  return Variant(int64_t{x > 0 ? 1 : x < 0 ? -1 : 0});
}

Result<Variant> func_sqrt(Args args, const CellMap& cells) {
  QV_TRY(double x, one_number(args, cells, "SQRT"));
  if (x < 0) return Variant(ExcelError::Num);
  return whole_or_float(std::sqrt(x));
}

Result<Variant> func_exp(Args args, const CellMap& cells) {
  QV_TRY(double x, one_number(args, cells, "EXP"));
  return Variant(std::exp(x));
}

Result<Variant> func_ln(Args args, const CellMap& cells) {
  QV_TRY(double x, one_number(args, cells, "LN"));
  if (x <= 0) return Variant(ExcelError::Num);
  return Variant(std::log(x));
}

Result<Variant> func_log10(Args args, const CellMap& cells) {
  QV_TRY(double x, one_number(args, cells, "LOG10"));
  if (x <= 0) return Variant(ExcelError::Num);
  return Variant(std::log10(x));
}

// LOG(number, [base = 10]): ln(x) / ln(base); a third argument is never read.
Result<Variant> func_log(Args args, const CellMap& cells) {
  if (args.empty()) return fail(requires_at_least("LOG", 1));
  QV_TRY(double x, arg_number(args[0], cells));
  if (x <= 0) return Variant(ExcelError::Num);
  double base = 10.0;
  if (args.size() >= 2) {
    QV_TRY(base, arg_number(args[1], cells));
    if (base <= 0 || base == 1.0) return Variant(ExcelError::Num);
  }
  return Variant(std::log(x) / std::log(base));
}

Result<Variant> func_power(Args args, const CellMap& cells) {
  QV_TRY(auto be, two_numbers(args, cells, "POWER"));
  // A negative power of zero divides by zero.
  if (be.first == 0.0 && be.second < 0) return Variant(ExcelError::DivZero);
  return whole_or_float(std::pow(be.first, be.second));
}

Result<Variant> func_pi(size_t count) {
  if (count != 0) return fail(takes_none("PI"));
  return Variant(3.141592653589793);
}

Result<Variant> func_mod(Args args, const CellMap& cells) {
  QV_TRY(auto nd, two_numbers(args, cells, "MOD"));
  const double n = nd.first, d = nd.second;
  if (d == 0.0) return fail("MOD: division by zero");
  return whole_or_float(n - std::floor(n / d) * d);
}

Result<Variant> func_quotient(Args args, const CellMap& cells) {
  QV_TRY(auto nd, two_numbers(args, cells, "QUOTIENT"));
  if (nd.second == 0.0) return Variant(ExcelError::DivZero);
  return Variant(saturate<int64_t>(nd.first / nd.second));
}

// FACT(n): the float product 2 x 3 x ... x n.
Result<Variant> func_fact(Args args, const CellMap& cells) {
  QV_TRY(double x, one_number(args, cells, "FACT"));
  const int64_t n = saturate<int64_t>(x);
  if (n < 0 || n > 170) return Variant(ExcelError::Num);
  double f = 1.0;
  for (int64_t i = 2; i <= n; ++i) f *= static_cast<double>(i);
  return whole_or_float(f);
}

// COMBIN(n, k): min(k, n - k) steps, each value C(n - j + i, i) exact
// where it fits, so no step overflows before the result does. The values
// grow at least twofold per step, which bounds the loop for huge k.
Result<Variant> func_combin(Args args, const CellMap& cells) {
  QV_TRY(auto nk, n_and_k(args, cells, "COMBIN"));
  const int64_t n = nk.first, k = nk.second;
  if (n < 0 || k < 0 || k > n) return Variant(ExcelError::Num);
  const int64_t j = std::min(k, n - k);
  double c = 1.0;
  for (int64_t i = 1; i <= j && !std::isinf(c); ++i) {
    const double top = static_cast<double>(n - j + i), step = static_cast<double>(i);
    // c * top could overflow by the factor i although the quotient fits.
    c = c <= std::numeric_limits<double>::max() / top ? (c * top) / step : (c / step) * top;
  }
  return whole_or_float(std::round(c));
}

// PERMUT(n, k): the product of n - k + 1 .. n, ascending.
Result<Variant> func_permut(Args args, const CellMap& cells) {
  QV_TRY(auto nk, n_and_k(args, cells, "PERMUT"));
  const int64_t n = nk.first, k = nk.second;
  if (n < 0 || k < 0 || k > n) return Variant(ExcelError::Num);
  double p = 1.0;
  for (int64_t i = n - k + 1; i <= n && i > 0 && !std::isinf(p); ++i) {
    p *= static_cast<double>(i);
    if (i == INT64_MAX) break;
  }
  return whole_or_float(p);
}

// ATAN2(x, y): the angle of the point (x, y).
Result<Variant> func_atan2(Args args, const CellMap& cells) {
  QV_TRY(auto xy, two_numbers(args, cells, "ATAN2"));
  if (xy.first == 0.0 && xy.second == 0.0) return Variant(ExcelError::DivZero);
  return Variant(std::atan2(xy.second, xy.first));
}

Result<Variant> func_trig1(Args args, const CellMap& cells, Trig1 fn) {
  if (args.size() != 1) return fail("Trig function requires 1 argument");
  QV_TRY(double x, arg_number(args[0], cells));
  return whole_or_float(apply_trig1(fn, x));
}

}  // namespace quorvel::formula
