/*
 * Checks variance, standard deviation, covariance and correlation through formulas over one shared
 * sheet. Results are compared as printed doubles down to the last digit, so changing the order of
 * the arithmetic can fail a row even when the mathematics is equivalent.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

CellMap dispersion_sheet() {
  // Column C leaves only 1 and 5 as numbers, D has text between two numbers, and F is constant, so
  // its deviation is zero.
  return sheet({{"A1", 1},    {"A2", 2},    {"A3", 3},     {"B1", 1},    {"B2", 2},   {"B3", 3},
                {"C1", 1},    {"C2", true}, {"C3", "3"},   {"C4", 5},    {"D1", 1},   {"D2", "x"},
                {"D3", 3},    {"E1", 2},    {"E2", 4},     {"F1", 5.0},  {"F2", 5},   {"F3", 5}});
}

}  // namespace

TEST(FormulaDispersion, VarianceAndDeviation) {
  // The eight-value list has mean 5 and squared deviations summing to 32: 32 / 8 gives a deviation
  // of 2, while the sample form divides by 7. C1:C4 reduces to 1 and 5, so the variance is (4 + 4)
  // / 1 = 8. Errors such as NA() are skipped as well, not passed on. Aliases share one name in
  // messages: VAR.P fails as VARP.
  run_table({
      {"=VAR(1, 2, 3, 4)", "Float(1.6666666666666667)"},
      {"=VAR.S(1, 2, 3, 4)", "Float(1.6666666666666667)"},
      {"=VAR.P(1, 2, 3, 4)", "Float(1.25)"},
      {"=VARP(1, 2, 3, 4)", "Float(1.25)"},
      {"=STDEV.P(2, 4, 4, 4, 5, 5, 7, 9)", "Float(2.0)"},
      {"=STDEVP(2, 4, 4, 4, 5, 5, 7, 9)", "Float(2.0)"},
      {"=STDEV(2, 4, 4, 4, 5, 5, 7, 9)", "Float(2.138089935299395)"},
      {"=STDEV.S(1, 3)", "Float(1.4142135623730951)"},
      {"=VAR(1, 1)", "Float(0.0)"},
      {"=VAR(5)", "fail: VAR requires at least 2 values"},
      {"=VAR.S(5)", "fail: VAR requires at least 2 values"},
      {"=VARP(5)", "Float(0.0)"},
      {"=VAR.P()", "fail: VARP requires at least 1 value"},
      {"=STDEV()", "fail: STDEV requires at least 2 values"},
      {"=STDEV.P(\"1\")", "fail: STDEVP requires at least 1 value"},
      // Booleans, texts and empty cells are skipped, in ranges and directly.
      {"=VAR(C1:C4)", "Float(8.0)"},
      {"=VAR(C1:C5)", "Float(8.0)"},
      {"=VAR(1, TRUE, \"3\", 5)", "Float(8.0)"},
      {"=VAR(1, NA(), 5)", "Float(8.0)"},
      {"=VAR(A1:A3, 1/0)", "Float(1.0)"},
      {"=VARP(A1:A3, B1:B3)", "Float(0.6666666666666666)"},
      {"=VAR(A1:ZZ999999)", "fail: Range too large (701999298 cells); maximum is 1,000,000"},
  }, dispersion_sheet());
}

TEST(FormulaDispersion, CovarianceAndCorrelation) {
  // For 1, 2, 3 against itself the products sum to 2, giving 2/3 for the population form and 1 for
  // the sample form. A single pair makes the sample divisor zero, hence DivZero, while the
  // population form gives 0. A constant column fails CORREL the same way.
  run_table({
      {"=COVARIANCE.P(A1:A3, B1:B3)", "Float(0.6666666666666666)"},
      {"=COVARIANCE.S(A1:A3, B1:B3)", "Float(1.0)"},
      {"=COVAR(A1:A3, B1:B3)", "Float(0.6666666666666666)"},
      {"=COVARIANCE.S(1, 2)", "Error(DivZero)"},
      {"=COVARIANCE.P(1, 2)", "Float(0.0)"},
      {"=COVAR(A1:A3, B1:B3, 1)", "fail: COVARIANCE.P requires 2 arguments"},
      {"=COVARIANCE.P(A1:A3)", "fail: COVARIANCE.P requires 2 arguments"},
      {"=CORREL(A1:A3)", "fail: CORREL requires 2 arguments"},
      {"=CORREL(A1:A3, F1:F3)", "Error(DivZero)"},
      {"=CORREL(F1:F3, A1:A3)", "Error(DivZero)"},
      // Positions pair first; a pair with a non-number on either side is dropped.
      {"=CORREL(D1:D3, E1:E2)", "fail: CORREL: arrays must have equal length"},
      {"=CORREL(A1:A3, E1:E2)", "fail: CORREL: arrays must have equal length"},
      {"=CORREL(D2, D2)", "fail: CORREL: arrays must have equal length"},
      {"=COVARIANCE.S(A1:A3, E1:E2)", "fail: COVARIANCE.S: arrays must have equal length"},
      {"=COVARIANCE.P(\"x\", \"y\")", "fail: COVARIANCE.P: arrays must have equal length"},
      {"=CORREL(A1:A3, D1:D3)", "Float(0.9999999999999998)"},
      {"=COVARIANCE.P(A1:A3, D1:D3)", "Float(1.0)"},
  }, dispersion_sheet());
}

TEST(FormulaDispersion, CorrelationOfScaledList) {
  // 4 / (sqrt(8) * sqrt(2)) in 64-bit floats.
  CellMap cells = sheet({{"A1", 1}, {"A2", 2}, {"A3", 3}, {"B1", 2}, {"B2", 4}, {"B3", 6}});
  // Taking one root of the product, sqrt(16), would give exactly 1, so this pins two separate
  // roots. Swapping the lists must not change the result.
  EXPECT_EQ(run("=CORREL(A1:A3, B1:B3)", cells), "Float(0.9999999999999998)");
  EXPECT_EQ(run("=CORREL(B1:B3, A1:A3)", cells), "Float(0.9999999999999998)");
}
