/*
 * Checks the normal and Student t distribution functions, whose results are approximations and are
 * pinned as such. Numeric values are compared within a tolerance per row, while invalid parameters
 * and argument errors are compared as text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// Yields NaN when parsing or evaluation fails or the result is not a double. NaN is within no
// tolerance, so the near checks then fail instead of crashing.
double value_of(const std::string& text) {
  auto tree = parse_formula(text);
  if (!tree) return std::nan("");
  auto v = evaluate(*tree, CellMap{});
  if (!v || !v->is<double>()) return std::nan("");
  return v->as<double>();
}

struct NearCase {
  const char* formula;
  double expected;
  // Zero demands the exact double.
  double tolerance;
};

}  // namespace

TEST(FormulaDistributions, ApproximatedValues) {
  // The text "FALSE" still selects the cumulative form, as non-empty text counts as true. With 2.5
  // degrees of freedom the result lies between those for 2 and 3, so the fraction is kept.
  const NearCase cases[] = {
      // The approximations show in the tenth decimal; the exact values differ.
      {"=NORM.DIST(0, 0, 1, TRUE)", 0.5000000005, 1e-13},
      {"=NORM.DIST(1, 0, 1, TRUE)", 0.8413447362, 5e-11},
      {"=NORMDIST(1, 0, 1, \"FALSE\")", 0.8413447362, 5e-11},
      {"=NORM.DIST(0, 0, 1, FALSE)", 0.3989422804014327, 0},
      {"=NORM.INV(0.975, 0, 1)", 1.9599628033, 5e-11},
      {"=NORMINV(0.025, 0, 1)", -1.9599628033, 5e-11},
      {"=NORM.INV(0.975, 10, 2)", 10 + 2 * 1.9599628033, 2e-10},
      {"=T.DIST(0, 5, TRUE)", 0.5, 0},
      {"=T.DIST(1, 1, TRUE)", 0.75000000005, 5e-12},
      {"=T.DIST(-1, 1, TRUE)", 0.24999999995, 5e-12},
      {"=T.DIST(0, 1, FALSE)", 0.3183098863, 5e-11},
      {"=T.DIST(2, 2.5, TRUE)", 0.9213042521, 1e-7},
      {"=T.DIST(1.5, 10, FALSE)", 0.1274447943, 1e-8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_NEAR(value_of(c.formula), c.expected, c.tolerance);
  }
  // These are the exact values; switching to a more precise algorithm would fail here.
  EXPECT_NE(value_of("=NORM.DIST(1, 0, 1, TRUE)"), 0.8413447460685429);
  EXPECT_NE(value_of("=T.DIST(0, 1, FALSE)"), 1 / 3.141592653589793);
}

TEST(FormulaDistributions, DomainAndFailures) {
  const CellMap cells;
  const EvalCase cases[] = {
      {"=NORM.DIST(1, 0, 0, TRUE)", "Error(Num)"},
      {"=NORM.DIST(1, 0, -1, FALSE)", "Error(Num)"},
      {"=NORMDIST(1, 0, 1)", "fail: NORM.DIST requires 4 arguments"},
      {"=NORM.INV(0, 0, 1)", "Error(Num)"},
      {"=NORM.INV(1, 0, 1)", "Error(Num)"},
      {"=NORM.INV(0.5, 0, 0)", "Error(Num)"},
      {"=NORMINV(0.5, 0)", "fail: NORM.INV requires 3 arguments"},
      {"=T.DIST(1, 0.5, TRUE)", "Error(Num)"},
      {"=T.DIST(1, 1)", "fail: T.DIST requires 3 arguments"},
      {"=T.DIST(0, 5, TRUE)", "Float(0.5)"},
  };
  run_table(cases, cells);
  // rfind with position 0 tests for a prefix, so the wording of the message is left open.
  EXPECT_EQ(run("=NORM.DIST(\"x\", 0, 1, TRUE)", cells).rfind("fail: ", 0), 0u);
  EXPECT_EQ(run("=T.DIST(1, NA(), TRUE)", cells).rfind("fail: ", 0), 0u);
}
