// Normal and Student t distributions, with their own closed-form
// approximations (not the library's erf or lgamma) so results match exactly.
#include <cmath>

#include "formula/functions/functions.h"

namespace quorvel::formula {

// Computes cumulative probabilities, densities and the normal quantile from number arguments. The
// normal cdf is one polynomial formula, and the quantile inverts that same formula by Newton
// steps, so the two functions agree with each other. The t cdf goes through the regularized
// incomplete beta function, which in turn needs log-gamma; the t density needs log-gamma alone.
// The handlers check sd, df and probability ranges before calling the helpers, which mostly assume
// valid input.
constexpr FuncSpec kDistributions[] = {
    {"NORM.DIST", 4, 4, Reads::Named},
    {"NORM.INV", 3, 3, Reads::Named},
    {"NORMDIST", 4, 4, Reads::Named, "NORM.DIST"},
    {"NORMINV", 3, 3, Reads::Named, "NORM.INV"},
    {"T.DIST", 3, 3, Reads::Named},
};

const FuncTable kDistributionsFuncs = kDistributions;

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kPi = 3.141592653589793;

// Abramowitz and Stegun 7.1.26 for Phi with z already scaled by sqrt(2).
double cdf_scaled(double z) {
  const double t = 1.0 / (1.0 + 0.3275911 * std::fabs(z));
  const double p =
      t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  // The polynomial is fitted for non-negative z, so it gets the absolute value and the sign is
  // restored below. Its coefficients sum to 0.999999999, so z = 0 gives 0.5000000005, not exactly
  // 0.5.
  const double y = 1.0 - p * std::exp(z * (-z));
  const double erf = z < 0 ? -y : y;
  return (erf + 1.0) * 0.5;
}

// Reflection below 0.5 recurses once at most: 1 - x is then above 0.5.
double lgamma_approx(double x) {
  if (x < 0.5) return 1.1447298858494002 - std::log(std::sin(kPi * x)) - lgamma_approx(1.0 - x);
  double s = 0.0;
  // The series below is accurate only for large x, so smaller values are shifted up by lgamma(x) =
  // lgamma(x + 1) - log(x): 5 subtracts log 5 and log 6, then uses 7.
  while (x < 7.0) {
    s -= std::log(x);
    x += 1.0;
  }
  double r = std::log(x) * (x - 0.5) + s - x + 0.9189385332046727;
  r += 1.0 / (12.0 * x);
  r -= 1.0 / (360.0 * x * x * x);
  r += 1.0 / (1260.0 * x * x * x * x * x);
  return r;
}

// Keeps Lentz's divisors away from zero; a tiny negative value also becomes +1e-300.
double tiny_floor(double v) { return std::fabs(v) < 1e-300 ? 1e-300 : v; }

// Continued fraction by modified Lentz; the symmetry swap is taken once.
double reg_inc_beta(double x, double a, double b, bool swapped = false) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  // The fraction converges quickly below this bound. For x = 2/3, a = 1, b = 0.5 the bound is
  // 2/3.5 = 0.571, so it evaluates 1 - I(1/3; 0.5, 1).
  if (!swapped && x > (a + 1.0) / (a + b + 2.0)) return 1.0 - reg_inc_beta(1.0 - x, b, a, true);
  const double front = std::exp(std::log(x) * a + std::log(1.0 - x) * b + lgamma_approx(a + b) -
                                lgamma_approx(a) - lgamma_approx(b));
  double c = 1.0;
  double d = 1.0 / tiny_floor(1.0 - (a + b) * x / (a + 1.0));
  double h = d;
  // Each pass applies the even and then the odd coefficient. If 100 passes don't settle, the last
  // value is used.
  for (int i = 1; i <= 100; ++i) {
    const double m = i;
    double e = m * (b - m) * x / ((a - 1.0 + 2.0 * m) * (a + 2.0 * m));
    d = 1.0 / tiny_floor(1.0 + e * d);
    c = tiny_floor(1.0 + e / c);
    h = h * d * c;
    e = -(a + m) * (a + b + m) * x / ((a + 2.0 * m) * (a + 1.0 + 2.0 * m));
    d = 1.0 / tiny_floor(1.0 + e * d);
    c = tiny_floor(1.0 + e / c);
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 3e-10) break;
  }
  return front * h / a;
}

double norm_ppf(double p) {
  if (p <= 0.0 || p >= 1.0) return std::nan("");
  // The starting estimate works on the smaller tail and yields a positive x, negated for p below
  // 0.5.
  const double q = p < 0.5 ? p : 1.0 - p;
  const double t = std::sqrt(std::log(q) * (-2.0));
  double x = t - (2.515517 + t * (0.802853 + t * 0.010328)) / (1.0 + t * (1.432788 + t * (0.189269 + t * 0.001308)));
  if (p < 0.5) x = -x;
  for (int i = 0; i < 3; ++i) {
    const double phi = std::exp(-0.5 * x * x) / kSqrt2Pi;
    // Newton step: the density is the slope of the cdf.
    x = x - (cdf_scaled(x / kSqrt2) - p) / phi;
  }
  return x;
}

Result<bool> arg_flag(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(arg, cells));
  return is_truthy(v);
}

}  // namespace

// NORM.DIST(x, mean, sd, cumulative) and NORMDIST: the normal cdf or density.
Result<Variant> func_norm_dist(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(double mean, arg_number(args[1], cells));
  QV_TRY(double sd, arg_number(args[2], cells));
  QV_TRY(bool cumulative, arg_flag(args[3], cells));
  if (sd <= 0.0) return Variant(ExcelError::Num);
  if (cumulative) return Variant(cdf_scaled((x - mean) / (sd * kSqrt2)));
  const double z = (x - mean) / sd;
  // The density divides by sd as well: x = 110, mean = 100, sd = 10 gives 0.24197 / 10.
  return Variant(std::exp(-0.5 * z * z) / (sd * kSqrt2Pi));
}

// NORM.INV(probability, mean, sd) and NORMINV: the normal quantile.
Result<Variant> func_norm_inv(Args args, const CellMap& cells) {
  QV_TRY(double p, arg_number(args[0], cells));
  QV_TRY(double mean, arg_number(args[1], cells));
  QV_TRY(double sd, arg_number(args[2], cells));
  if (p <= 0.0 || p >= 1.0 || sd <= 0.0) return Variant(ExcelError::Num);
  return Variant(mean + sd * norm_ppf(p));
}

// T.DIST(x, df, cumulative): Student's t cdf or density.
Result<Variant> func_t_dist(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(double df, arg_number(args[1], cells));
  QV_TRY(bool cumulative, arg_flag(args[2], cells));
  if (df < 1.0) return Variant(ExcelError::Num);
  if (cumulative) {
    // This is the two-tailed probability, halved below. At x = 0 it is 1, giving 0.5; x = 1, df =
    // 2 gives 0.4226, so 0.7887.
    const double t = reg_inc_beta(df / (x * x + df), 0.5 * df, 0.5);
    return Variant(x >= 0.0 ? 1.0 - 0.5 * t : 0.5 * t);
  }
  // Subtracting logarithms before exp avoids overflowing gammas at large df.
  const double head = std::exp(lgamma_approx(0.5 * (df + 1.0)) - lgamma_approx(0.5 * df)) / std::sqrt(kPi * df);
  return Variant(head * std::pow(x * x / df + 1.0, (df + 1.0) * (-0.5)));
}

}  // namespace quorvel::formula
