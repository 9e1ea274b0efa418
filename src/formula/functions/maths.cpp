// Scalar maths and trigonometric functions.
#include <algorithm>
#include <cmath>
#include <limits>

#include "formula/functions/functions.h"

namespace quorvel::formula {

// The eight names of func_trig1 share one count text.
constexpr std::string_view kTrigCount = "Trig function requires 1 argument";

constexpr FuncSpec kMaths[] = {
    {"ABS", 1, 1, Reads::Named},
    {"ACOS", 1, 1, Reads::Named, {}, kTrigCount},
    {"ASIN", 1, 1, Reads::Named, {}, kTrigCount},
    {"ATAN", 1, 1, Reads::Named, {}, kTrigCount},
    {"ATAN2", 2, 2, Reads::Named},
    {"COMBIN", 2, 2, Reads::Named},
    {"COS", 1, 1, Reads::Named, {}, kTrigCount},
    {"DEGREES", 1, 1, Reads::Named, {}, kTrigCount},
    {"EXP", 1, 1, Reads::Named},
    {"FACT", 1, 1, Reads::Named},
    {"LN", 1, 1, Reads::Named},
    {"LOG", 1, kManyArgs, Reads::Named},
    {"LOG10", 1, 1, Reads::Named},
    {"MOD", 2, 2, Reads::Named},
    {"PERMUT", 2, 2, Reads::Named},
    {"PI", 0, 0, Reads::Named},
    {"POWER", 2, 2, Reads::Named},
    {"QUOTIENT", 2, 2, Reads::Named},
    {"RADIANS", 1, 1, Reads::Named, {}, kTrigCount},
    {"SIGN", 1, 1, Reads::Named},
    {"SIN", 1, 1, Reads::Named, {}, kTrigCount},
    {"SQRT", 1, 1, Reads::Named},
    {"TAN", 1, 1, Reads::Named, {}, kTrigCount},
};

const FuncTable kMathsFuncs = kMaths;

namespace {

Result<std::pair<double, double>> two_numbers(Args args, const CellMap& cells) {
  QV_TRY(double a, arg_number(args[0], cells));
  QV_TRY(double b, arg_number(args[1], cells));
  return std::pair{a, b};
}

// n and k of COMBIN and PERMUT as whole numbers.
Result<std::pair<int64_t, int64_t>> n_and_k(Args args, const CellMap& cells) {
  QV_TRY(auto nk, two_numbers(args, cells));
  return std::pair{saturate<int64_t>(nk.first), saturate<int64_t>(nk.second)};
}

}  // namespace

double apply_trig1(Trig1 fn, double x) {
  switch (fn) {
    case Trig1::Sin: return std::sin(x);
    case Trig1::Cos: return std::cos(x);
    case Trig1::Tan: return std::tan(x);
    case Trig1::Asin: return std::asin(x);
    case Trig1::Acos: return std::acos(x);
    case Trig1::Atan: return std::atan(x);
    case Trig1::Degrees: return x * 57.29577951308232;
    case Trig1::Radians: return x * 0.017453292519943295;
  }
  return x;
}

// ABS(number): the magnitude, by the whole-number rule.
Result<Variant> func_abs(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  return whole_or_float(std::fabs(x));
}

// SIGN(number): Integer -1, 0 or 1.
Result<Variant> func_sign(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  return Variant(int64_t{x > 0 ? 1 : x < 0 ? -1 : 0});
}

// SQRT(number): the square root; #NUM! below zero.
Result<Variant> func_sqrt(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  if (x < 0) return Variant(ExcelError::Num);
  return whole_or_float(std::sqrt(x));
}

// EXP(number): e to the power, as a Float.
Result<Variant> func_exp(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  return Variant(std::exp(x));
}

// LN(number): the natural logarithm; #NUM! from zero down.
Result<Variant> func_ln(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  if (x <= 0) return Variant(ExcelError::Num);
  return Variant(std::log(x));
}

// LOG10(number): the decimal logarithm; #NUM! from zero down.
Result<Variant> func_log10(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  if (x <= 0) return Variant(ExcelError::Num);
  return Variant(std::log10(x));
}

// LOG(number, [base = 10]): ln(x) / ln(base); a third argument is never read.
Result<Variant> func_log(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  if (x <= 0) return Variant(ExcelError::Num);
  double base = 10.0;
  if (args.size() >= 2) {
    QV_TRY(base, arg_number(args[1], cells));
    if (base <= 0 || base == 1.0) return Variant(ExcelError::Num);
  }
  return Variant(std::log(x) / std::log(base));
}

// POWER(base, exponent): the power, by the whole-number rule.
Result<Variant> func_power(Args args, const CellMap& cells) {
  QV_TRY(auto be, two_numbers(args, cells));
  // A negative power of zero divides by zero.
  if (be.first == 0.0 && be.second < 0) return Variant(ExcelError::DivZero);
  return whole_or_float(std::pow(be.first, be.second));
}

// PI(): the Float 3.141592653589793.
Result<Variant> func_pi() {
  return Variant(3.141592653589793);
}

// MOD(number, divisor): the remainder with the divisor's sign.
Result<Variant> func_mod(Args args, const CellMap& cells) {
  QV_TRY(auto nd, two_numbers(args, cells));
  const double n = nd.first, d = nd.second;
  if (d == 0.0) return fail("MOD: division by zero");
  return whole_or_float(n - std::floor(n / d) * d);
}

// QUOTIENT(numerator, denominator): the Integer quotient toward zero.
Result<Variant> func_quotient(Args args, const CellMap& cells) {
  QV_TRY(auto nd, two_numbers(args, cells));
  if (nd.second == 0.0) return Variant(ExcelError::DivZero);
  return Variant(saturate<int64_t>(nd.first / nd.second));
}

// FACT(n): the float product 2 x 3 x ... x n.
Result<Variant> func_fact(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  const int64_t n = saturate<int64_t>(x);
  if (n < 0 || n > 170) return Variant(ExcelError::Num);
  double f = 1.0;
  for (int64_t i = 2; i <= n; ++i) f *= static_cast<double>(i);
  return whole_or_float(f);
}

// COMBIN(n, k): the number of k-subsets of n, in min(k, n - k) steps, each
// value C(n - j + i, i) exact where it fits, so no step overflows before the
// result does.
Result<Variant> func_combin(Args args, const CellMap& cells) {
  // The values grow at least twofold per step and stay infinite once they
  // are, which bounds the loop for huge k.
  QV_TRY(auto nk, n_and_k(args, cells));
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
  QV_TRY(auto nk, n_and_k(args, cells));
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
  QV_TRY(auto xy, two_numbers(args, cells));
  if (xy.first == 0.0 && xy.second == 0.0) return Variant(ExcelError::DivZero);
  return Variant(std::atan2(xy.second, xy.first));
}

// SIN(number), COS, TAN, ASIN, ACOS, ATAN, DEGREES, RADIANS: fn of the number.
Result<Variant> func_trig1(Args args, const CellMap& cells, Trig1 fn) {
  QV_TRY(double x, arg_number(args[0], cells));
  return whole_or_float(apply_trig1(fn, x));
}

}  // namespace quorvel::formula
