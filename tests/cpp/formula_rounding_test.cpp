#include <gtest/gtest.h>

#include "formula/functions/functions.h"
#include "types/numtext.h"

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
      {"=ROUNDDOWN(5, K2)", "Integer(5)"},
      {"=ROUNDDOWN(\"nan\", 0)", "fail: Cannot convert 'nan' to a number"},
      {"=ROUNDDOWN(1)", "fail: ROUNDDOWN requires 2 arguments"},
      {"=ROUNDDOWN(\"x\", 1/\"y\")", "fail: Cannot convert 'x' to a number"},
      {"=ROUND(2.5, 0)", "Integer(3)"},
      {"=ROUND(-2.5, 0)", "Integer(-3)"},
      {"=ROUND(0.5, 0)", "Integer(1)"},
      {"=ROUND(1234.5678, 2)", "Float(1234.57)"},
      {"=ROUND(123.456, -1)", "Integer(120)"},
      {"=ROUND(15, -1)", "Integer(20)"},
      {"=ROUND(1.005, 2)", "Float(1.01)"},
      {"=ROUND(2.675, 2)", "Float(2.68)"},
      {"=ROUND(1250, -2)", "Integer(1300)"},
      {"=ROUND(3.14159, 2.9)", "Float(3.14)"},
      {"=ROUND(1234, -1.9)", "Integer(1230)"},
      {"=ROUND(1.5, 400)", "Float(1.5)"},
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
}

// Rounding acts on the decimal a user sees (the shortest text of the
// double), so a written half rounds away from zero whatever its binary
// value; ROUNDUP, ROUNDDOWN and TRUNC cut that decimal too, and TEXT and
// ROUND agree.
TEST(FormulaRounding, OnTheDecimalShown) {
  const CellMap cells = sheet({{"A1", 0.1 + 0.2}, {"A2", 1.7976931348623157e308}, {"A3", 5e-324}});
  run_table(
      {
          {"=ROUND(1.005, 2)", "Float(1.01)"},
          {"=ROUND(0.285, 2)", "Float(0.29)"},
          {"=ROUND(2.675, 2)", "Float(2.68)"},
          {"=ROUND(-1.005, 2)", "Float(-1.01)"},
          {"=ROUND(1.00499999, 2)", "Integer(1)"},
          {"=ROUND(1234.5, -2)", "Integer(1200)"},
          {"=ROUND(1250, -2)", "Integer(1300)"},
          {"=ROUND(999.5, 0)", "Integer(1000)"},
          {"=ROUND(0.5, -1)", "Integer(0)"},
          {"=ROUND(5, -1)", "Integer(10)"},
          {"=ROUND(0.004, 2)", "Integer(0)"},
          {"=ROUND(A1, 15)", "Float(0.3)"},
          {"=ROUND(A1, 17)", "Float(0.30000000000000004)"},
          {"=ROUND(A2, -308)", "Error(Num)"},
          {"=ROUND(A3, 400)", "Float(5e-324)"},
          {"=ROUND(1.5, -400)", "Integer(0)"},
          {"=ROUNDUP(1.1, 2)", "Float(1.1)"},
          {"=ROUNDUP(0.0001, 2)", "Float(0.01)"},
          {"=ROUNDUP(-0.0001, 0)", "Integer(-1)"},
          {"=ROUNDUP(9.99, 1)", "Integer(10)"},
          {"=ROUNDDOWN(4.35, 2)", "Float(4.35)"},
          {"=ROUNDDOWN(0.29, 2)", "Float(0.29)"},
          {"=ROUNDDOWN(-4.359, 2)", "Float(-4.35)"},
          {"=TRUNC(4.35, 2)", "Float(4.35)"},
          {"=TRUNC(1234.5, -2)", "Integer(1200)"},
          {"=TEXT(4.35, \"0.0\")", "Str(\"4.4\")"},
          {"=TEXT(1.005, \"0.00\")", "Str(\"1.01\")"},
          {"=TEXT(-1.005, \"0.00\")", "Str(\"-1.01\")"},
          {"=TEXT(0.285, \"0.00\")", "Str(\"0.29\")"},
          {"=TEXT(2.675, \"0.00\")", "Str(\"2.68\")"},
          {"=TEXT(0.0435, \"0.0%\")", "Str(\"4.4%\")"},
          {"=TEXT(999.95, \"0.0\")", "Str(\"1000.0\")"},
          {"=TEXT(0.5, \"0\")", "Str(\"1\")"},
          {"=TEXT(0.004, \"0.00\")", "Str(\"0.00\")"},
      },
      cells);
}

// Rounding of digit texts, the one rule under Format, TEXT and ROUND.
TEST(FormulaRounding, DecimalDigits) {
  struct Case {
    const char* digits;
    int64_t exp10;
    int64_t places;
    DecimalRounding how;
    const char* want;
    int64_t want_exp10;
  };
  using R = DecimalRounding;
  const Case cases[] = {
      {"1005", 0, 2, R::HalfAway, "101", 0},      // 1.005 -> 1.01
      {"1004", 0, 2, R::HalfAway, "1", 0},        // 1.004 -> 1
      {"9995", 0, 3, R::HalfAway, "9995", 0},     // nothing cut
      {"9995", 0, 2, R::HalfAway, "1", 1},        // 9.995 -> 10
      {"5", -3, 2, R::HalfAway, "1", -2},         // 0.005 -> 0.01
      {"5", -4, 2, R::HalfAway, "", -4},          // 0.0005 -> 0
      {"5", -4, 2, R::Away, "1", -2},             // 0.0005 -> 0.01 up
      {"5", -4, 2, R::TowardZero, "", -4},        // 0.0005 -> 0
      {"12345", 3, -2, R::HalfAway, "12", 3},     // 1234.5 -> 1200
      {"12345", 3, -2, R::Away, "13", 3},         // 1234.5 -> 1300
      {"1200", 3, 0, R::HalfAway, "12", 3},       // trailing zeros dropped
      {"", 0, 2, R::HalfAway, "", 0},             // zero stays zero
      {"1", 0, -2147483648LL, R::Away, "1", 2147483648LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + " at " + std::to_string(c.places));
    std::string digits = c.digits;
    int64_t exp10 = c.exp10;
    round_decimal_digits(digits, exp10, c.places, c.how);
    EXPECT_EQ(digits, c.want);
    if (!digits.empty()) {
      EXPECT_EQ(exp10, c.want_exp10);
    }
  }
}

