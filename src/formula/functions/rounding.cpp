// Rounding functions.
#include <cmath>

#include "formula/functions/functions.h"

namespace quorvel::formula {

constexpr FuncSpec kRounding[] = {
    {"CEILING", 1, kManyArgs, Reads::Named},
    {"CEILING.MATH", 1, kManyArgs, Reads::Named, "CEILING"},
    {"FLOOR", 1, kManyArgs, Reads::Named},
    {"FLOOR.MATH", 1, kManyArgs, Reads::Named, "FLOOR"},
    {"INT", 1, 1, Reads::Named},
    {"MROUND", 2, 2, Reads::Named},
    {"ROUND", 2, 2, Reads::Named},
    {"ROUNDDOWN", 2, 2, Reads::Named},
    {"ROUNDUP", 2, 2, Reads::Named},
    {"TRUNC", 1, 2, Reads::Named},
};

const FuncTable kRoundingFuncs = kRounding;

namespace {

// Number and digits of ROUND, ROUNDUP and ROUNDDOWN, read in that order.
Result<std::pair<double, double>> number_and_scale(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(double digits, arg_number(args[1], cells));
  return std::pair{x, pow10_scale(saturate<int32_t>(digits))};
}

// FLOOR and CEILING: significance 1 by default; a third argument is never read.
Result<Variant> to_multiple(Args args, const CellMap& cells, bool up) {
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
  QV_TRY(auto xs, number_and_scale(args, cells));
  const double scaled = xs.first * xs.second;
  return whole_or_float((xs.first >= 0 ? std::floor(scaled) : std::ceil(scaled)) / xs.second);
}

// ROUND(number, digits): halves away from zero at 10^digits.
Result<Variant> func_round(Args args, const CellMap& cells) {
  QV_TRY(auto xs, number_and_scale(args, cells));
  return whole_or_float(std::round(xs.first * xs.second) / xs.second);
}

// ROUNDUP(number, digits): away from zero at 10^digits.
Result<Variant> func_roundup(Args args, const CellMap& cells) {
  QV_TRY(auto xs, number_and_scale(args, cells));
  const double scaled = xs.first * xs.second;
  return whole_or_float((xs.first >= 0 ? std::ceil(scaled) : std::floor(scaled)) / xs.second);
}

// TRUNC(number, [digits]): toward zero at 10^digits.
Result<Variant> func_trunc(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  double s = 1.0;
  if (args.size() == 2) {
    QV_TRY(double digits, arg_number(args[1], cells));
    s = pow10_scale(saturate<int32_t>(digits));
  }
  const double sign = std::isnan(x) ? x : x < 0 ? -1.0 : 1.0;
  return whole_or_float((std::floor(std::fabs(x) * s) * sign) / s);
}

// INT(number): the largest whole number not above it.
Result<Variant> func_int(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  return whole_or_float(std::floor(x));
}

// MROUND(number, multiple): the nearest multiple; #NUM! when the signs differ.
Result<Variant> func_mround(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(double m, arg_number(args[1], cells));
  if (m == 0.0) return Variant(int64_t{0});
  if ((x < 0) != (m < 0)) return Variant(ExcelError::Num);
  return whole_or_float(std::round(x / m) * m);
}

// FLOOR(number, [significance]) and FLOOR.MATH: down to a multiple.
Result<Variant> func_floor(Args args, const CellMap& cells) { return to_multiple(args, cells, false); }

// CEILING(number, [significance]) and CEILING.MATH: up to a multiple.
Result<Variant> func_ceiling(Args args, const CellMap& cells) { return to_multiple(args, cells, true); }

}  // namespace quorvel::formula
