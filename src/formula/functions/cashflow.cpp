// Net present value and internal rate of return over cash-flow series.
#include <cmath>
#include <optional>

#include "formula/collect.h"
#include "formula/functions/functions.h"

namespace quorvel::formula {

// Values a series of cash flows at a given rate, or searches for the rate at which that value is
// zero. The periodic functions take a flow's time from its position in the list, while XNPV and
// XIRR take it from the days since the first date divided by 365. IRR and XIRR share one scheme,
// Newton's method from a guess of 0.1 unless the caller gives one. Unusable input and a search
// that does not settle come back as error values inside a successful Result, whereas a failure to
// read an argument is passed on by QV_TRY.
constexpr FuncSpec kCashflow[] = {
    {"IRR", 1, 2, Reads::Named, {}, "IRR requires 1 to 2 arguments"},
    {"MIRR", 3, 3, Reads::Named},
    {"NPV", 2, kManyArgs, Reads::Named},
    {"XIRR", 2, 3, Reads::Named, {}, "XIRR requires 2 to 3 arguments"},
    {"XNPV", 3, 3, Reads::Named},
};

const FuncTable kCashflowFuncs = kCashflow;

namespace {

// Accepts Integer and Float without converting anything else. On nullopt XNPV gives up with
// #VALUE!, while XIRR leaves the pair out.
std::optional<double> numeric(const Variant& v) {
  if (const auto* i = v.get_if<int64_t>()) return static_cast<double>(*i);
  if (const auto* d = v.get_if<double>()) return *d;
  return std::nullopt;
}

// Values and dates of XNPV and XIRR: equally long and not empty.
Result<std::optional<std::pair<std::vector<Variant>, std::vector<Variant>>>> dated_lists(
    const FormulaExpr& values, const FormulaExpr& dates, const CellMap& cells) {
  QV_TRY(auto vs, collect_values(values, cells));
  QV_TRY(auto ds, collect_values(dates, cells));
  // The callers turn nullopt into #VALUE!, and rely on the lists not being empty when they read
  // ds[0].
  if (vs.empty() || vs.size() != ds.size()) return std::nullopt;
  return std::pair{std::move(vs), std::move(ds)};
}

}  // namespace

// NPV(rate, values...): the Float value of the flows discounted from period 1.
Result<Variant> func_npv(Args args, const CellMap& cells) {
  QV_TRY(double rate, arg_number(args[0], cells));
  QV_TRY(auto all, collect_all(args.subspan(1), cells));
  const double base = rate + 1;
  // Every term divides by a power of zero.
  if (base == 0.0) return Variant(ExcelError::DivZero);
  double sum = -0.0;
  double k = 0;
  for (double x : as_f64(all)) {
    // Counting up before the division puts the first flow one period away: at rate 0.1, flows 110
    // and 121 give 100 + 100 = 200.
    k += 1;
    sum += x / std::pow(base, k);
  }
  return Variant(sum);
}

// IRR(values, [guess]): the Float rate that zeroes the flows' value, or #NUM!.
Result<Variant> func_irr(Args args, const CellMap& cells) {
  QV_TRY(auto list, collect_values(args[0], cells));
  const std::vector<double> nums = as_f64(list);
  if (nums.empty()) return Variant(ExcelError::Num);
  double x = 0.1;
  if (args.size() == 2) {
    QV_TRY(x, arg_number(args[1], cells));
  }
  for (int iter = 0; iter < 100; ++iter) {
    const double base = x + 1;
    double f = -0.0, d = -0.0;
    for (size_t i = 0; i < nums.size(); ++i) {
      const double k = static_cast<double>(i);
      f += nums[i] / std::pow(base, k);
      // The derivative of a / base^k with respect to the rate is -k * a / base^(k + 1).
      d += -(k * nums[i]) / std::pow(base, k + 1);
    }
    // A flat slope gives no next step. A single flow always ends here, since its k is 0.
    if (d == 0.0) return Variant(ExcelError::Num);
    const double step = f / d;
    x = x - step;
    if (std::fabs(step) < 1e-10) return Variant(x);
  }
  return Variant(ExcelError::Num);
}

// MIRR(values, finance_rate, reinvest_rate): the Float modified internal rate.
Result<Variant> func_mirr(Args args, const CellMap& cells) {
  QV_TRY(auto list, collect_values(args[0], cells));
  const std::vector<double> nums = as_f64(list);
  // With one flow the root 1 / (n - 1) below would divide by zero.
  if (nums.size() < 2) return Variant(ExcelError::Num);
  QV_TRY(double finance, arg_number(args[1], cells));
  QV_TRY(double reinvest, arg_number(args[2], cells));
  const double n = static_cast<double>(nums.size());
  double negative = -0.0, positive = -0.0;
  for (size_t i = 0; i < nums.size(); ++i) {
    const double k = static_cast<double>(i);
    // Outflows are discounted to the first period and inflows compounded to the last, so both sums
    // must be nonzero for the ratio.
    negative += nums[i] < 0 ? nums[i] / std::pow(finance + 1, k) : 0.0;
    positive += nums[i] > 0 ? nums[i] * std::pow(reinvest + 1, n - 1 - k) : 0.0;
  }
  if (negative == 0.0 || positive == 0.0) return Variant(ExcelError::DivZero);
  // Flows -100, 0, 121 give (121 / 100)^(1 / 2) - 1 = 0.1.
  return Variant(std::pow(positive / -negative, 1 / (n - 1)) - 1);
}

// XNPV(rate, values, dates): the Float value of dated flows.
Result<Variant> func_xnpv(Args args, const CellMap& cells) {
  QV_TRY(double rate, arg_number(args[0], cells));
  QV_TRY(auto lists, dated_lists(args[1], args[2], cells));
  if (!lists) return Variant(ExcelError::Value);
  const auto& [vs, ds] = *lists;
  const auto first = numeric(ds[0]);
  if (!first) return Variant(ExcelError::Value);
  const double base = rate + 1;
  double sum = 0.0;
  for (size_t i = 0; i < vs.size(); ++i) {
    const auto v = numeric(vs[i]);
    if (!v) return Variant(ExcelError::Value);
    const auto d = numeric(ds[i]);
    if (!d) return Variant(ExcelError::Value);
    // A flow of 110 dated 365 days after the first is worth 100 at rate 0.1; one dated before the
    // first has a negative exponent.
    sum += *v / std::pow(base, (*d - *first) / 365);
  }
  return Variant(sum);
}

// XIRR(values, dates, [guess]): the Float rate that zeroes XNPV, or #NUM!.
Result<Variant> func_xirr(Args args, const CellMap& cells) {
  QV_TRY(auto lists, dated_lists(args[0], args[1], cells));
  if (!lists) return Variant(ExcelError::Value);
  double x = 0.1;
  if (args.size() == 3) {
    QV_TRY(x, arg_number(args[2], cells));
  }
  const auto& [vs, ds] = *lists;
  const auto first = numeric(ds[0]);
  if (!first) return Variant(ExcelError::Value);
  std::vector<std::pair<double, double>> pairs;  // amount, time in years
  for (size_t i = 0; i < vs.size(); ++i) {
    const auto v = numeric(vs[i]);
    const auto d = numeric(ds[i]);
    if (v && d) pairs.emplace_back(*v, (*d - *first) / 365);
  }
  if (pairs.empty()) return Variant(ExcelError::Value);
  for (int iter = 0; iter < 100; ++iter) {
    const double base = x + 1;
    double f = -0.0, d = -0.0;
    for (const auto& [a, t] : pairs) {
      f += a / std::pow(base, t);
      d += -(a * t) / std::pow(base, t + 1);
    }
    if (d == 0.0) return Variant(ExcelError::Num);
    const double step = f / d;
    x = x - step;
    // NaN, as from a negative base raised to a fractional power, fails this test and the zero test
    // above, so the loop runs out and the answer is #NUM!.
    if (std::fabs(step) < 1e-10) return Variant(x);
  }
  return Variant(ExcelError::Num);
}

}  // namespace quorvel::formula
