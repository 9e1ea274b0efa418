/*
 * Checks functions that depend on the order or frequency of numbers: medians, modes, k-th values,
 * ranks and percentiles. Two tables run over separate sheets, with results compared as printed
 * text that includes the type. Besides the plain results, the rows fix how ties, positions between
 * two values, text cells and a bad k are handled.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

TEST(FormulaOrderStats, Table) {
  // The text "9" in A2 is not a number to these functions, so =LARGE(A1:A3, 1) gives 2. D1 holds
  // text and D2 and F1:F3 are unset, which gives areas without numeric values. B2 and B3 are equal
  // to test ties.
  CellMap cells = sheet({{"A1", 1}, {"A2", "9"}, {"A3", 2}, {"B1", 1}, {"B2", 3}, {"B3", 3}, {"B4", 5},
                         {"C1", 1}, {"C2", 2}, {"C3", 3}, {"C4", 4}, {"D1", "t"}, {"E1", 1}, {"E2", 5}, {"E3", 3}});
  // A percentile lies at position k * (n - 1) of the sorted values: for C1:C4 and k 0.5 that is
  // 1.5, halfway between 2 and 3, so 2.5. Equal values share a rank, one more than the count of
  // values ahead: 3 in 1, 3, 3, 5 ranks 2 from either end. LARGE cuts k to a whole number, so 2.9
  // asks for the second largest. A bad k is reported before an area without numbers.
  const EvalCase cases[] = {
      {"=MEDIAN(3, 1, 2)", "Integer(2)"},
      {"=MEDIAN(1, 2)", "Float(1.5)"},
      {"=MEDIAN(1, 2, 3, 4)", "Float(2.5)"},
      {"=MEDIAN(1, 3)", "Integer(2)"},
      {"=MEDIAN(TRUE, 4)", "Integer(4)"},
      {"=MEDIAN(D1:D2)", "fail: MEDIAN: no numeric values"},
      {"=MEDIAN()", "fail: MEDIAN requires at least 1 argument"},
      {"=MODE.MULT(1, 2, 2, 3, 3)", "Integer(2)"},
      {"=MODE.MULT(3, 2, 2, 3)", "Integer(3)"},
      {"=MODE.MULT(1.5, 1.5, 4)", "Integer(4)"},
      {"=MODE.MULT(2.0, 2, 7)", "Integer(2)"},
      {"=MODE.MULT(D1)", "fail: MODE.MULT: no numeric values"},
      {"=LARGE(E1:E3, 1)", "Integer(5)"},
      {"=LARGE(E1:E3, 2.9)", "Integer(3)"},
      {"=LARGE(E1:E3, 0.5)", "fail: LARGE: k out of range"},
      {"=LARGE(E1:E3, 4)", "fail: LARGE: k out of range"},
      {"=LARGE(D1:D2, 0)", "fail: LARGE: k out of range"},
      {"=SMALL(E1:E3, -1)", "fail: SMALL: k out of range"},
      {"=SMALL(E1:E3, 2)", "Integer(3)"},
      {"=LARGE(A1:A3, 1)", "Integer(2)"},
      {"=LARGE(E1:E3, \"k\")", "fail: Cannot convert 'k' to a number"},
      {"=RANK(3, B1:B4)", "Integer(2)"},
      {"=RANK(3, B1:B4, 1)", "Integer(2)"},
      {"=RANK(5, B1:B4, 1)", "Integer(4)"},
      {"=RANK(10, C1:C3)", "Integer(1)"},
      {"=RANK(10, C1:C3, 1)", "Integer(4)"},
      {"=RANK(1)", "fail: RANK requires 2 or 3 arguments"},
      {"=PERCENTILE(C1:C4, 0.5)", "Float(2.5)"},
      {"=PERCENTILE(C1:C4, 1)", "Integer(4)"},
      {"=PERCENTILE(C1:C4, 0)", "Integer(1)"},
      {"=PERCENTILE(C1:C4, 1/3)", "Integer(2)"},
      {"=PERCENTILE(F1:F3, 0.5)", "fail: PERCENTILE: no numeric values"},
      {"=PERCENTILE.INC(F1:F3, 1.5)", "fail: PERCENTILE: k must be 0 to 1"},
      {"=PERCENTILE.INC(F1:F3)", "fail: PERCENTILE requires 2 arguments"},
  };
  // The cells go in with the table because the PERCENTRANK rows below use another sheet, where
  // B1:B4 holds 1 to 4 instead of 1, 3, 3, 5.
  run_table(cases, cells);
  // PERCENTRANK over runs of counting numbers.
  run_table({
      {"=PERCENTRANK(B1:B4, 3)", "Float(0.666)"},
      {"=PERCENTRANK(B1:B4, 2.5)", "fail: PERCENTRANK: value not in array"},
      {"=PERCENTRANK(J1:J5, 2)", "Float(0.25)"},
      {"=PERCENTRANK(C1:C3, 2, 1)", "Float(0.5)"},
      {"=PERCENTRANK(B1:B4, 2)", "Float(0.333)"},
      {"=PERCENTRANK.INC(B1:B4, 2, 2)", "Float(0.33)"},
      {"=PERCENTRANK(B1:B4, 2, -3)", "Float(0.0)"},
      {"=PERCENTRANK(B1, 1)", "Float(1.0)"},
      {"=PERCENTRANK(D1:D2, 1)", "fail: PERCENTRANK: no values"},
      {"=PERCENTRANK(D1:D2, \"q\")", "fail: Cannot convert 'q' to a number"},
      {"=PERCENTRANK.INC(B1:B4, 1, 2, 3)", "fail: PERCENTRANK requires 2 or 3 arguments"},
  }, sheet({{"B1", 1}, {"B2", 2}, {"B3", 3}, {"B4", 4}, {"C1", 1}, {"C2", 2}, {"C3", 3}, {"D1", "x"}, {"D2", "y"},
            {"J1", 1}, {"J2", 2}, {"J3", 3}, {"J4", 4}, {"J5", 5}}));
}
