/*
 * Checks the functions that count, add, average or pick extremes of cells meeting criteria. One
 * test runs two tables, each on its own sheet: the first mixes numbers, texts, Booleans and
 * errors, the second stresses range shapes and blanks. The rows show how a criterion reads a cell
 * and how the value range is paired with the tested range.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

// The two tables reuse addresses with different contents: D1 is 1.5 in the first sheet and "x" in
// the second. A row moved between them needs its expected text worked out again.
TEST(FormulaConditional, Table) {
  // Column L and cells H3 and J3 stay unset on purpose for the rows on blanks, so filling them
  // changes expected counts and averages.
  CellMap cells = sheet({{"A1", 1},   {"A2", 2},   {"A3", 3},    {"B1", 10},     {"C1", 20},        {"B2", 30},
                         {"D1", 1.5}, {"D2", 2.5}, {"E1", true}, {"E2", "7"},    {"E3", "abc"},     {"E4", ExcelError::NA},
                         {"F1", 1},   {"F2", 1},   {"F3", 1},    {"F4", 1},      {"G1", 5},         {"G2", "5"},
                         {"G3", 5.0}, {"H1", "apple"}, {"H2", "APPLE"}, {"I1", 1}, {"I2", 1},       {"I3", 1},
                         {"J1", 4},   {"J2", 2.0}, {"K1", -0.5}, {"K2", 3}});
  // SUMIF pairs cells by position, row by row, and drops matches with no partner: B1:C2 gives 10 +
  // 20 + 30 = 60 for three matches. SUMIFS instead wants equal sizes and gives Error(Value). Over
  // E1:E4 it adds TRUE as 1 and "7" as 7 and skips "abc" and #N/A, making 8, while MAXIFS finds no
  // value in the same cells. A blank passes both "<5" and ">-1", as zero would. AVERAGEIF counts
  // blank J3 as zero: (2 + 0) / 2 = 1.0.
  const EvalCase cases[] = {
      {"=SUMIF(A1:A3, \">1\")", "Integer(5)"},
      {"=SUMIF(D1:D2, \">1\")", "Integer(4)"},
      {"=SUMIF(A1:A3, \">5\")", "Integer(0)"},
      {"=SUMIF(A1:A3, \">0\", B1:B2)", "Integer(40)"},
      {"=SUMIF(A1:A3, \">0\", B1:C2)", "Integer(60)"},
      {"=SUMIF(F1:F4, 1, E1:E4)", "Integer(8)"},
      {"=SUMIFS(E1:E4, F1:F4, 1)", "Integer(8)"},
      {"=SUMIFS(A1:A3, I1:I2, \">0\")", "Error(Value)"},
      {"=SUMIFS(A1:A3, I1:I3, \">0\")", "Integer(6)"},
      {"=SUMIFS(A1:A3, F1:F4, 1)", "Error(Value)"},
      {"=SUMIFS(A1:A3, F1:F4)", "fail: SUMIFS requires sum_range then pairs of (range,criteria)"},
      {"=SUMIFS(A1:A3, F1:F4, 1, I1:I3)", "fail: SUMIFS requires sum_range then pairs of (range,criteria)"},
      {"=MAXIFS(E1:E4, F1:F4, 1)", "fail: MAXIFS: no matching values"},
      {"=MAXIFS(A1:A3, F1:F3, 1)", "Integer(3)"},
      {"=MINIFS(K1:K2, F1:F2, 1)", "Float(-0.5)"},
      {"=MINIFS(J1:J2, F1:F2, 1)", "Integer(2)"},
      {"=MINIFS(J1:J2, F1:F2)", "fail: MINIFS requires min_range then pairs"},
      {"=COUNTIF(G1:G3, \"5\")", "Integer(2)"},
      {"=COUNTIF(H1:H2, \"apple\")", "Integer(2)"},
      {"=COUNTIF(L1:L3, L1)", "Integer(3)"},
      {"=COUNTIF(L1:L3, \"\")", "Integer(3)"},
      {"=COUNTIF(L1:L3, \"<5\")", "Integer(3)"},
      {"=COUNTIF(L1:L3, \">-1\")", "Integer(3)"},
      {"=COUNTIF(H1:H3, \"<>apple\")", "Integer(1)"},
      {"=COUNTIF(E1:E4, \"#N/A\")", "Integer(1)"},
      {"=COUNTIF(A1:A3)", "fail: COUNTIF requires 2 arguments"},
      {"=SUMIF(A1:A3, B1:B2)", "fail: Range cannot be used as a scalar value"},
      {"=AVERAGEIF(A1:A2, \">0\")", "Float(1.5)"},
      {"=AVERAGEIF(F1:F2, 1, J2:J3)", "Float(1.0)"},
      {"=AVERAGEIF(A1:A3, \">9\")", "fail: AVERAGEIF: no matching values"},
      {"=AVERAGEIF(A1)", "fail: AVERAGEIF requires 2 or 3 arguments"},
      {"=SUMIF(A1:A3, \">0\", 1/\"x\")", "fail: Cannot convert 'x' to a number"},
  };
  // In the second table, several criteria must hold in the same row: C1 fails ">1" and D2 is not
  // "x", so that count is 0. Unequal sizes give Error(Value) whichever range is longer. Texts
  // match in any case, and "?" stands for one character. AVERAGEIFS takes the unset E cells as
  // zeros and returns 0.0, but skips texts, so D1:D2 has no matching values.
  run_table(cases, cells);
  // Rows over ranges of unequal shapes, text and blanks.
  run_table({
      {"=COUNTIFS(C1:C3, \">1\", D1:D2, \"x\")", "Error(Value)"},
      {"=COUNTIFS(C1:C3, \">1\")", "Integer(2)"},
      {"=COUNTIFS(F1:F3, \"A\", C1:C3, \"<3\")", "Integer(2)"},
      {"=COUNTIFS(D1:D2, \"x\", C1:C3, \">0\")", "Error(Value)"},
      {"=COUNTIFS(C1:C2, \">1\", D1:D2, \"x\")", "Integer(0)"},
      {"=COUNTIFS(F1:F3, \"?\")", "Integer(3)"},
      {"=COUNTIFS(A1:A3, \"\")", "Integer(1)"},
      {"=COUNTIFS(C1:C3, C2)", "Integer(1)"},
      {"=COUNTIFS(C1:C3)", "fail: COUNTIFS requires pairs of (range,criteria)"},
      {"=COUNTIFS(C1:C3, 1, D1:D2)", "fail: COUNTIFS requires pairs of (range,criteria)"},
      {"=COUNTIFS(C1:C3, B1:B2)", "fail: Range cannot be used as a scalar value"},
      {"=AVERAGEIFS(E1:E3, F1:F3, \"a\")", "Float(0.0)"},
      {"=AVERAGEIFS(C1:C3, F1:F3, \"a\")", "Float(1.5)"},
      {"=AVERAGEIFS(C1:C3, F1:F3, \"a\", C1:C3, \">1\")", "Float(2.0)"},
      {"=AVERAGEIFS(C1:C3, F1:F3, \"z\")", "fail: AVERAGEIFS: no matching values"},
      {"=AVERAGEIFS(D1:D2, F1:F3, \"a\")", "Error(Value)"},
      {"=AVERAGEIFS(D1:D2, F1:F2, \"a\")", "fail: AVERAGEIFS: no matching values"},
      {"=AVERAGEIFS(C1:C3, F1:F3)", "fail: AVERAGEIFS requires avg_range then pairs"},
      {"=AVERAGEIFS(C1:C3)", "fail: AVERAGEIFS requires avg_range then pairs"},
  }, sheet({{"A1", 1.5}, {"A3", "text"}, {"B1", 1}, {"B2", 2}, {"C1", 1}, {"C2", 2}, {"C3", 3},
            {"D1", "x"}, {"D2", "y"}, {"F1", "a"}, {"F2", "a"}, {"F3", "b"}}));
}
