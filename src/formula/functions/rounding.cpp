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

// ROUND, ROUNDUP, ROUNDDOWN and TRUNC: the number and then the digits read,
// and the number rounded on the decimal a spreadsheet shows (15 significant
// digits), so ROUND(1.005, 2) and ROUND(3 * 1.005, 2) are 1.01 and 3.02, and
// ROUNDDOWN(4.35, 2) is 4.35, whatever their binary values.
Result<Variant> round_at(Args args, const CellMap& cells, DecimalRounding how) {
  QV_TRY(double x, arg_number(args[0], cells));
  double digits = 0;
  if (args.size() >= 2) {
    QV_TRY(digits, arg_number(args[1], cells));
  }
  return whole_or_float(round_shown(x, saturate<int32_t>(digits), how));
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

// ROUNDDOWN(number, digits): toward zero at 10^-digits.
Result<Variant> func_rounddown(Args args, const CellMap& cells) {
  return round_at(args, cells, DecimalRounding::TowardZero);
}

// ROUND(number, digits): halves away from zero at 10^-digits.
Result<Variant> func_round(Args args, const CellMap& cells) {
  return round_at(args, cells, DecimalRounding::HalfAway);
}

// ROUNDUP(number, digits): away from zero at 10^-digits.
Result<Variant> func_roundup(Args args, const CellMap& cells) {
  return round_at(args, cells, DecimalRounding::Away);
}

// TRUNC(number, [digits]): toward zero at 10^-digits, as ROUNDDOWN.
Result<Variant> func_trunc(Args args, const CellMap& cells) {
  return round_at(args, cells, DecimalRounding::TowardZero);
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
