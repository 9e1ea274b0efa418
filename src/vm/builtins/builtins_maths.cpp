// Int, Fix, Abs, Sgn, Sqr, Round.
#include <cmath>

#include "vm/builtins/builtins_internal.h"
#include "vm/core/messages.h"

namespace quorvel {

namespace {

std::string_view too_few(VbaFunc f) {
  switch (f) {
    case VbaFunc::Int: return "INT requires 1 argument";
    case VbaFunc::Fix: return "Fix requires 1 argument";
    case VbaFunc::Abs: return "Abs requires 1 argument";
    case VbaFunc::Sgn: return "Sgn requires 1 argument";
    case VbaFunc::Sqr: return "Sqr requires 1 argument";
    default: return "Round requires 1 argument";
  }
}

}  // namespace

Result<Variant> builtin_maths(VbaFunc f, Args args) {
  if (args.empty()) return fail(std::string(too_few(f)));
  QV_TRY(double x, to_f64(args[0]));
  switch (f) {
    case VbaFunc::Int: return whole_or_float(std::floor(x));
    case VbaFunc::Fix: return whole_or_float(std::trunc(x));
    case VbaFunc::Abs: return whole_or_float(std::fabs(x));
    case VbaFunc::Sgn: return Variant(int64_t{x > 0 ? 1 : x < 0 ? -1 : 0});
    case VbaFunc::Sqr: return Variant(std::sqrt(x));
    case VbaFunc::Round: {
      int32_t digits = 0;
      if (args.size() >= 2) {
        QV_TRY(double d, to_f64(args[1]));
        digits = to_digits(d);
        if (digits < 0) return fail(std::string(msg::kInvalidCall));
      }
      return whole_or_float(round_to_digits(x, digits, true));
    }
    default:
      return fail(std::string(msg::kUnknownFunction));
  }
}

}  // namespace quorvel
