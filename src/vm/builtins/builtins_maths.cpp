// Int, Fix, Abs, Sgn, Sqr, Round.
#include <cmath>

#include "vm/builtins/builtins_internal.h"
#include "vm/core/messages.h"

namespace quorvel {

// Each handler reads its number through to_f64, passes a failed conversion on and computes in
// double. Sgn and Sqr build their result directly; the others leave the choice of result type to
// whole_or_float.
constexpr VbaBuiltinSpec kMaths[] = {
    {"abs", VbaFunc::Abs, 1, 1, "Abs"},
    {"fix", VbaFunc::Fix, 1, 1, "Fix"},
    {"int", VbaFunc::Int, 1, 1, "INT"},
    {"round", VbaFunc::Round, 1, 2, "Round", "Round requires 1 argument"},
    {"sgn", VbaFunc::Sgn, 1, 1, "Sgn"},
    {"sqr", VbaFunc::Sqr, 1, 1, "Sqr"},
};

const VbaBuiltinTable kMathsBuiltins = kMaths;

Result<Variant> builtin_int(Args args) {
  QV_TRY(double x, to_f64(args[0]));
  // Rounds down, so Int(-2.5) is -3 where Fix gives -2.
  return whole_or_float(std::floor(x));
}

Result<Variant> builtin_fix(Args args) {
  QV_TRY(double x, to_f64(args[0]));
  return whole_or_float(std::trunc(x));
}

Result<Variant> builtin_abs(Args args) {
  QV_TRY(double x, to_f64(args[0]));
  return whole_or_float(std::fabs(x));
}

Result<Variant> builtin_sgn(Args args) {
  QV_TRY(double x, to_f64(args[0]));
  // NaN fails both comparisons and gives 0, as zero does.
  return Variant(int64_t{x > 0 ? 1 : x < 0 ? -1 : 0});
}

Result<Variant> builtin_sqr(Args args) {
  QV_TRY(double x, to_f64(args[0]));
  return Variant(std::sqrt(x));
}

Result<Variant> builtin_round(Args args) {
  QV_TRY(double x, to_f64(args[0]));
  int32_t digits = 0;
  if (args.size() >= 2) {
    QV_TRY(double d, to_f64(args[1]));
    digits = to_digits(d);
    // The fraction is already dropped, so -0.5 counts as 0 digits and passes.
    if (digits < 0) return fail(std::string(msg::kInvalidCall));
  }
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return whole_or_float(round_to_digits(x, digits, true));
}

}  // namespace quorvel
