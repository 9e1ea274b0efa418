// Time value of money over a level annuity. Each formula keeps its written
// operation order, which fixes the last bits of the results.
#include <cmath>

#include "formula/functions/functions.h"

namespace quorvel::formula {

constexpr FuncSpec kAnnuity[] = {
    {"FV", 3, 5, Reads::Named},
    {"IPMT", 4, 6, Reads::Named},
    {"NPER", 3, 5, Reads::Named},
    {"PMT", 3, 5, Reads::Named},
    {"PPMT", 4, 6, Reads::Named},
    {"PV", 3, 5, Reads::Named},
    {"RATE", 3, 6, Reads::Named},
};

const FuncTable kAnnuityFuncs = kAnnuity;

namespace {

// Reads args[from..] into out in order; absent ones stay at their defaults.
Result<bool> read_numbers(Args args, const CellMap& cells, size_t from, double* out) {
  for (size_t i = from; i < args.size(); ++i) {
    QV_TRY(out[i], arg_number(args[i], cells));
  }
  return true;
}

double payment(double r, double n, double pv, double fv, double t) {
  if (r == 0.0) return -(pv + fv) / n;
  const double g = std::pow(r + 1, n);
  return (-(pv * g + fv) * r) / ((t * r + 1) * (g - 1));
}

// IPMT and PPMT: the interest part and the whole payment, or an error value.
Result<Variant> interest_and_payment(Args args, const CellMap& cells, bool principal) {
  double v[6] = {0, 0, 0, 0, 0, 0};
  QV_TRY(v[0], arg_number(args[0], cells));
  QV_TRY(v[1], arg_number(args[1], cells));
  // A fraction, an infinity or NaN: the rest is never evaluated.
  if (v[1] - std::trunc(v[1]) != 0.0 || std::isnan(v[1])) return Variant(ExcelError::Value);
  QV_TRY_VOID(read_numbers(args, cells, 2, v));
  const double r = v[0], n = v[2], pv = v[3], fv = v[4], t = v[5];
  const int64_t k = saturate<int64_t>(v[1]);
  if (k <= 0 || static_cast<double>(k) > n) return Variant(ExcelError::Num);
  const double p = payment(r, n, pv, fv, t);
  const double j = static_cast<double>(k - 1);
  double interest;
  if (r == 0.0) {
    interest = -(pv + p * j) * r;
  } else {
    const double b = std::pow(r + 1, j);
    interest = -((b - 1) * ((r * t + 1) * p) / r + pv * b) * r;
  }
  if (t == 1.0) interest = k == 1 ? 0.0 : interest / (r + 1);
  return Variant(principal ? p - interest : interest);
}

}  // namespace

// FV(rate, nper, pmt, [pv], [type]): the Float future value.
Result<Variant> func_fv(Args args, const CellMap& cells) {
  double v[5] = {0, 0, 0, 0, 0};
  QV_TRY_VOID(read_numbers(args, cells, 0, v));
  const double r = v[0], n = v[1], p = v[2], pv = v[3], t = v[4];
  if (r == 0.0) return Variant(-(n * p + pv));
  const double g = std::pow(r + 1, n);
  return Variant(-((g - 1) * (p * (t * r + 1)) / r + pv * g));
}

// PV(rate, nper, pmt, [fv], [type]): the Float present value.
Result<Variant> func_pv(Args args, const CellMap& cells) {
  double v[5] = {0, 0, 0, 0, 0};
  QV_TRY_VOID(read_numbers(args, cells, 0, v));
  const double r = v[0], n = v[1], p = v[2], fv = v[3], t = v[4];
  if (r == 0.0) return Variant(-(n * p + fv));
  const double g = std::pow(r + 1, n);
  return Variant(-((1 - 1 / g) * (p * (t * r + 1)) / r + fv / g));
}

// PMT(rate, nper, pv, [fv], [type]): the Float payment per period.
Result<Variant> func_pmt(Args args, const CellMap& cells) {
  double v[5] = {0, 0, 0, 0, 0};
  QV_TRY_VOID(read_numbers(args, cells, 0, v));
  if (v[1] == 0.0) return fail("PMT: nper cannot be 0");
  return Variant(payment(v[0], v[1], v[2], v[3], v[4]));
}

// NPER(rate, pmt, pv, [fv], [type]): the Float number of periods.
Result<Variant> func_nper(Args args, const CellMap& cells) {
  double v[5] = {0, 0, 0, 0, 0};
  QV_TRY_VOID(read_numbers(args, cells, 0, v));
  const double r = v[0], p = v[1], pv = v[2], fv = v[3], t = v[4];
  if (r == 0.0) {
    if (p == 0.0) return Variant(ExcelError::DivZero);
    return Variant(-(pv + fv) / p);
  }
  const double z = p * (t * r + 1) / r;
  const double d = pv + z;
  if (d == 0.0) return Variant(ExcelError::Num);
  const double q = (z - fv) / d;
  if (q <= 0.0) return Variant(ExcelError::Num);
  return Variant(std::log(q) / std::log(r + 1));
}

// IPMT(rate, per, nper, pv, [fv], [type]): the interest part of one payment.
Result<Variant> func_ipmt(Args args, const CellMap& cells) {
  return interest_and_payment(args, cells, false);
}

// PPMT(rate, per, nper, pv, [fv], [type]): the principal part of one payment.
Result<Variant> func_ppmt(Args args, const CellMap& cells) {
  return interest_and_payment(args, cells, true);
}

// RATE(nper, pmt, pv, [fv], [type], [guess]): the Float rate by Newton steps, or #NUM!.
Result<Variant> func_rate(Args args, const CellMap& cells) {
  double v[6] = {0, 0, 0, 0, 0, 0.1};
  QV_TRY_VOID(read_numbers(args, cells, 0, v));
  const double n = v[0], p = v[1], pv = v[2], fv = v[3], t = v[4];
  double x = v[5];
  const double m = n - 1;
  for (int step_no = 0; step_no < 100; ++step_no) {
    const double big_p = std::pow(x + 1, n);
    const double q = std::pow(x + 1, m);
    const double f = (t * x + 1) * p * (big_p - 1) / x + pv * big_p + fv;
    const double df =
        p * ((q * n * x - (big_p - 1)) * (t * x + 1) / (x * x) + t * (big_p - 1) / x) + pv * (q * n);
    const double step = f / df;
    x = x - step;
    if (std::fabs(step) < 1e-10) return Variant(x);
  }
  return Variant(ExcelError::Num);
}

}  // namespace quorvel::formula
