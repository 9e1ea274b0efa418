// Variance, standard deviation, covariance and correlation.
#include <cmath>

#include "formula/functions/functions.h"

namespace quorvel::formula {

// The one-list forms check how many numbers they got, not how many arguments.
constexpr FuncSpec kDispersion[] = {
    {"CORREL", 2, 2, Reads::Named},
    {"COVAR", 2, 2, Reads::Named, "COVARIANCE.P"},
    {"COVARIANCE.P", 2, 2, Reads::Named},
    {"COVARIANCE.S", 2, 2, Reads::Named},
    {"STDEV", 0, kManyArgs, Reads::Named},
    {"STDEV.P", 0, kManyArgs, Reads::Named},
    {"STDEV.S", 0, kManyArgs, Reads::Named},
    {"STDEVP", 0, kManyArgs, Reads::Named},
    {"VAR", 0, kManyArgs, Reads::Named},
    {"VAR.P", 0, kManyArgs, Reads::Named},
    {"VAR.S", 0, kManyArgs, Reads::Named},
    {"VARP", 0, kManyArgs, Reads::Named},
};

const FuncTable kDispersionFuncs = kDispersion;

namespace {

// Two-pass: the mean first, then the squared deviations from it.
double squared_deviations(const std::vector<double>& nums) {
  const double m = mean_of(nums);
  double ss = -0.0;
  for (double v : nums) ss += (v - m) * (v - m);
  return ss;
}

// The numbers of every argument, at least `need` of them.
Result<std::vector<double>> one_list(Args args, const CellMap& cells, size_t need, std::string_view name) {
  QV_TRY(std::vector<Variant> values, collect_all(args, cells));
  std::vector<double> nums = as_f64(values);
  if (nums.size() < need) {
    const std::string count = format_int(static_cast<int64_t>(need));
    return fail(std::string(name) + " requires at least " + count + (need == 1 ? " value" : " values"));
  }
  return nums;
}

struct Paired {
  double sxy = -0.0;
  double sxx = -0.0;
  double syy = -0.0;
  double n = 0.0;
};

Result<Paired> paired_sums(Args args, const CellMap& cells, std::string_view name) {
  QV_TRY(auto lists, collect_paired(args, cells, name));
  const auto& [xs, ys] = lists;
  const double mx = mean_of(xs), my = mean_of(ys);
  Paired p;
  for (size_t i = 0; i < xs.size(); ++i) {
    p.sxy += (ys[i] - my) * (xs[i] - mx);
    p.sxx += (xs[i] - mx) * (xs[i] - mx);
    p.syy += (ys[i] - my) * (ys[i] - my);
  }
  p.n = static_cast<double>(xs.size());
  return p;
}

}  // namespace

// VAR(values...) and VAR.S: the Float sample variance.
Result<Variant> func_var_s(Args args, const CellMap& cells) {
  QV_TRY(std::vector<double> nums, one_list(args, cells, 2, "VAR"));
  return Variant(squared_deviations(nums) / static_cast<double>(nums.size() - 1));
}

// VARP(values...) and VAR.P: the Float population variance.
Result<Variant> func_var_p(Args args, const CellMap& cells) {
  QV_TRY(std::vector<double> nums, one_list(args, cells, 1, "VARP"));
  return Variant(squared_deviations(nums) / static_cast<double>(nums.size()));
}

// STDEV(values...) and STDEV.S: the Float sample standard deviation.
Result<Variant> func_stdev_s(Args args, const CellMap& cells) {
  QV_TRY(std::vector<double> nums, one_list(args, cells, 2, "STDEV"));
  return Variant(std::sqrt(squared_deviations(nums) / static_cast<double>(nums.size() - 1)));
}

// STDEVP(values...) and STDEV.P: the Float population standard deviation.
Result<Variant> func_stdev_p(Args args, const CellMap& cells) {
  QV_TRY(std::vector<double> nums, one_list(args, cells, 1, "STDEVP"));
  return Variant(std::sqrt(squared_deviations(nums) / static_cast<double>(nums.size())));
}

// COVARIANCE.P(array1, array2) and COVAR: the Float population covariance.
Result<Variant> func_covariance_p(Args args, const CellMap& cells) {
  QV_TRY(Paired p, paired_sums(args, cells, "COVARIANCE.P"));
  return Variant(p.sxy / p.n);
}

// COVARIANCE.S(array1, array2): the Float sample covariance.
Result<Variant> func_covariance_s(Args args, const CellMap& cells) {
  QV_TRY(Paired p, paired_sums(args, cells, "COVARIANCE.S"));
  if (p.n < 2.0) return Variant(ExcelError::DivZero);
  return Variant(p.sxy / (p.n - 1.0));
}

// CORREL(array1, array2): the Float correlation coefficient.
Result<Variant> func_correl(Args args, const CellMap& cells) {
  QV_TRY(Paired p, paired_sums(args, cells, "CORREL"));
  // A NaN spread counts as non-zero and flows into the result.
  if (p.sxx == 0.0 || p.syy == 0.0) return Variant(ExcelError::DivZero);
  return Variant(p.sxy / (std::sqrt(p.syy) * std::sqrt(p.sxx)));
}

}  // namespace quorvel::formula
