/*
 * Runs formula strings for the counting, averaging and extreme-value functions over two small
 * sheets and compares the text of each outcome. A result appears as its type and value, such as
 * Integer(3), and a failed evaluation as its message after "fail: ".
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

TEST(FormulaCounting, Table) {
  // A1:A3 mixes a number, a boolean and numeric text, so COUNT sees 1 cell there while COUNTA sees
  // 3. C1 holds empty text and C2 a space: COUNTBLANK(C1:C3) is 2 because it counts C1 and the
  // absent C3.
  CellMap cells = sheet({{"A1", 1}, {"A2", true}, {"A3", "5"}, {"B1", Date{4}}, {"B2", ExcelError::DivZero},
                         {"B3", 4}, {"C1", ""}, {"C2", " "}, {"D1", 1.5}, {"D2", 2.0}, {"E1", 1},
                         {"E1048576", 3}, {"F1", -0.5}});
  // Over the whole E column AVERAGE gives (1 + 3) / 2 = 2.0 when the range is the sole argument,
  // but a second argument brings back the cell cap, as the failing row shows.
  const EvalCase cases[] = {
      {"=AVERAGE(A1:A3)", "Float(1.0)"},
      {"=COUNT(A1:A3)", "Integer(1)"},
      {"=COUNTA(A1:A3)", "Integer(3)"},
      {"=MAX(A1:A3)", "Integer(1)"},
      {"=AVERAGE(TRUE, 2)", "Float(2.0)"},
      {"=AVERAGE(\"4\", 2)", "Float(2.0)"},
      {"=AVERAGE(2, 4)", "Float(3.0)"},
      {"=AVERAGE(1, 2)", "Float(1.5)"},
      {"=MAX(1.5, 2.0)", "Integer(2)"},
      {"=MIN(-0.5, 3)", "Float(-0.5)"},
      {"=MIN(D1:D2, F1)", "Float(-0.5)"},
      {"=AVERAGE(B1:B3)", "Float(4.0)"},
      {"=COUNTA(B1:B3)", "Integer(3)"},
      {"=MAX(G1:G3)", "fail: MAX: no numeric values"},
      {"=MIN()", "fail: MIN: no numeric values"},
      {"=AVERAGE()", "fail: AVERAGE: no numeric values"},
      {"=COUNTBLANK(G1:G3)", "Integer(3)"},
      {"=COUNTBLANK(C1:C3)", "Integer(2)"},
      {"=AVERAGE(C5:A1) = AVERAGE(A1:C5)", "Boolean(true)"},
      {"=AVERAGE(E1:E1048576)", "Float(2.0)"},
      {"=MAX(E1:E1048576)", "Integer(3)"},
      {"=AVERAGE(E1:E1048576, 1)", "fail: Range too large (1048576 cells); maximum is 1,000,000"},
      {"=COUNTBLANK(E1:E1048576)", "fail: Range too large (1048576 cells); maximum is 1,000,000"},
  };
  run_table(cases, cells);
  // Rows over a sheet of numbers, text and blanks.
  run_table({
      {"=COUNT(1, \"2\", TRUE, A1:A3)", "Integer(2)"},
      {"=COUNTA(1, \"2\", TRUE, A1:A3)", "Integer(5)"},
      {"=COUNT()", "Integer(0)"},
      {"=COUNTA()", "Integer(0)"},
      {"=COUNT(NA(), B1:B4)", "Integer(4)"},
      {"=COUNTA(NA(), A2)", "Integer(1)"},
      {"=COUNT(A1:A1000001)", "fail: Range too large (1000001 cells); maximum is 1,000,000"},
      {"=COUNT(1/\"a\")", "fail: Cannot convert 'a' to a number"},
  }, sheet({{"A1", 1.5}, {"A3", "text"}, {"B1", 1}, {"B2", 2}, {"B3", 3}, {"B4", 4}}));
}
