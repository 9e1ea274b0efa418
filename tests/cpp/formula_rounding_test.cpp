#include <gtest/gtest.h>

#include "formula/functions/functions.h"

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

TEST(FormulaRounding, Table) {
  CellMap cells = sheet({{"A1", 9223372036854775808.0}, {"K2", 1e10}});
  const EvalCase cases[] = {
      {"=ROUNDDOWN(-2.567, 2)", "Float(-2.56)"},
      {"=ROUNDDOWN(1234, -2)", "Integer(1200)"},
      {"=ROUNDDOWN(2.5, 0)", "Integer(2)"},
      {"=ROUNDDOWN(3.999, 0)", "Integer(3)"},
      {"=ROUNDDOWN(-3.999, 0)", "Integer(-3)"},
      {"=ROUNDDOWN(3.14159, 3)", "Float(3.141)"},
      {"=ROUNDDOWN(3.14159, 2.9)", "Float(3.14)"},
      {"=ROUNDDOWN(5, K2)", "Error(Num)"},
      {"=ROUNDDOWN(\"nan\", 0)", "fail: Cannot convert 'nan' to a number"},
      {"=ROUNDDOWN(1)", "fail: ROUNDDOWN requires 2 arguments"},
      {"=ROUNDDOWN(\"x\", 1/\"y\")", "fail: Cannot convert 'x' to a number"},
      {"=ROUND(2.5, 0)", "Integer(3)"},
      {"=ROUND(-2.5, 0)", "Integer(-3)"},
      {"=ROUND(0.5, 0)", "Integer(1)"},
      {"=ROUND(1234.5678, 2)", "Float(1234.57)"},
      {"=ROUND(123.456, -1)", "Integer(120)"},
      {"=ROUND(15, -1)", "Integer(20)"},
      {"=ROUND(1.005, 2)", "Integer(1)"},
      {"=ROUND(2.675, 2)", "Float(2.68)"},
      {"=ROUND(1250, -2)", "Integer(1300)"},
      {"=ROUND(3.14159, 2.9)", "Float(3.14)"},
      {"=ROUND(1234, -1.9)", "Integer(1230)"},
      {"=ROUND(1.5, 400)", "Error(Num)"},
      {"=ROUND(1, \"x\")", "fail: Cannot convert 'x' to a number"},
      {"=ROUND(NA(), 1)", "fail: #N/A"},
      {"=ROUND(1)", "fail: ROUND requires 2 arguments"},
      {"=ROUNDUP(3.2, 0)", "Integer(4)"},
      {"=ROUNDUP(-3.14159, 2)", "Float(-3.15)"},
      {"=ROUNDUP(31415, -2)", "Integer(31500)"},
      {"=ROUNDUP(1, 2, 3)", "fail: ROUNDUP requires 2 arguments"},
      {"=TRUNC(-8.9)", "Integer(-8)"},
      {"=TRUNC(8.97, 1)", "Float(8.9)"},
      {"=TRUNC(5, 2, 3)", "fail: TRUNC requires 1 or 2 arguments"},
      {"=INT(-8.9)", "Integer(-9)"},
      {"=INT(8.9)", "Integer(8)"},
      {"=INT(A1)", "Integer(9223372036854775807)"},
      {"=INT()", "fail: INT requires 1 argument"},
      {"=MROUND(10, 3)", "Integer(9)"},
      {"=MROUND(-10, -3)", "Integer(-9)"},
      {"=MROUND(5, -2)", "Error(Num)"},
      {"=MROUND(0, -2)", "Error(Num)"},
      {"=MROUND(7, 0)", "Integer(0)"},
      {"=MROUND(-5, 0)", "Integer(0)"},
      {"=MROUND(7.5, 5)", "Integer(10)"},
      {"=MROUND(1.3, 0.2)", "Float(1.4000000000000001)"},
      {"=FLOOR(2.5)", "Integer(2)"},
      {"=FLOOR(7, 2)", "Integer(6)"},
      {"=FLOOR(-7, 2)", "Integer(-8)"},
      {"=FLOOR(7, -2)", "Integer(8)"},
      {"=FLOOR(7, 0)", "Integer(0)"},
      {"=FLOOR.MATH(7, 2, 1/\"x\")", "Integer(6)"},
      {"=FLOOR.MATH()", "fail: FLOOR requires at least 1 argument"},
      {"=CEILING(7, 2)", "Integer(8)"},
      {"=CEILING(-7, 2)", "Integer(-6)"},
      {"=CEILING(7, -2)", "Integer(6)"},
      {"=CEILING.MATH()", "fail: CEILING requires at least 1 argument"},
  };
  run_table(cases, cells);
  EXPECT_EQ(pow10_scale(0), 1.0);
  EXPECT_EQ(pow10_scale(22), 1e22);
  EXPECT_EQ(pow10_scale(-1), 0.1);
  EXPECT_EQ(pow10_scale(-2), 1.0 / 100.0);
}
