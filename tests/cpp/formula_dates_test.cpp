/*
 * Checks the conversion between calendar dates and day serials, then the date and time functions
 * built on serials. The conversion helpers are called directly, while the functions run as
 * formulas over a shared sheet of awkward inputs. The helper and the DATE function treat months
 * past the end of the year differently, so their tables are not interchangeable. NOW and TODAY can
 * only be checked for shape and a lower bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formula/functions/functions.h"
#include "formula_test_util.h"
#include "types/serial.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// A1 and A3 name the same day, once as a date and once as text, to show which functions read text.
// B1 to B3 lie outside the range of any integer type and exercise the limits of the conversions.
CellMap date_sheet() {
  return sheet({{"A1", Date{45306}}, {"A2", ExcelError::NA}, {"A3", "2024-01-15"}, {"A4", true},
                {"B1", 1e300},       {"B2", -1e300},         {"B3", std::numeric_limits<double>::infinity()}});
}

TEST(FormulaDates, DateToSerial) {
  struct Case {
    int32_t y;
    uint32_t m, d;
    int64_t serial;
  };
  // Serial 1 is 1900-01-01, and 1900 takes up 366 serials, so 1901-01-01 is 367. February 29 and
  // March 1 of 1900 both give 61; 60 is reached only as day 0 of March. Excess days run on, so
  // 2020-02-30 is 43862 + 29 = 43891. Excess months do not: month 14 gives the same 44197 as month
  // 13. Years before 1900 add no days, so 1899-12-31 is 334 + 31 = 365.
  const Case cases[] = {
      {1900, 1, 1, 1},        {1900, 2, 28, 59},      {1900, 2, 29, 61},   {1900, 3, 1, 61},
      {1900, 3, 0, 60},       {1900, 1, 0, 0},        {2024, 1, 15, 45306}, {1899, 12, 31, 365},
      {1900, 0, 1, 1},        {2020, 13, 1, 44197},   {2020, 14, 1, 44197}, {2020, 2, 30, 43891},
      {2020, 1, 32, 43862},   {1901, 1, 1, 367},      {2000, 3, 1, 36586},  {1, 15, 2024, 2389},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_to_serial(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
  }
  // The closed form agrees with the walk both ways over a wide span.
  for (int64_t s = 61; s < 3'000'000; s += 997) {
    // Starting at 61 matters: serial 60 also reads as March 1, 1900, which converts back to 61, so
    // the round trip would fail there.
    Ymd ymd = serial_to_ymd(s);
    EXPECT_EQ(date_to_serial(ymd.year, ymd.month, ymd.day), s) << s;
  }
  // Extremes end without overflow.
  EXPECT_GT(date_to_serial(std::numeric_limits<int32_t>::max(), UINT32_MAX, UINT32_MAX), 0);
  // Index 0 is Sunday: 45306 is Monday, 2024-01-15, and gives 1. Serials of zero and below must
  // still land in 0 to 6, whereas a bare C++ remainder would turn negative.
  EXPECT_EQ(weekday_index(1), 0);
  EXPECT_EQ(weekday_index(0), 6);
  EXPECT_EQ(weekday_index(-6), 0);
  EXPECT_EQ(weekday_index(45306), 1);
  // Subtracting even 1 from the smallest 64-bit value would overflow. The check compares it with
  // the serial a week later, which must fall on the same weekday.
  EXPECT_EQ(weekday_index(std::numeric_limits<int64_t>::min()), weekday_index(std::numeric_limits<int64_t>::min() + 7));
}

TEST(FormulaDates, DateAndTime) {
  // DATE carries months both ways, unlike the helper above: month 14 of 2020 is February 2021
  // (44228), and month -3 is September 2019, so day 5 is 43713. Fractions are cut, so month 1.9 is
  // January. The first bad argument decides the message, as "x" does before 1/0. TIME neither
  // wraps nor clamps: 24 hours give 1.0 and -6 hours give -0.25.
  run_table({
      {"=DATE(1900, 1, 1)", "Date(1)"},
      {"=N(DATE(1900, 2, 29))", "Integer(61)"},
      {"=N(DATE(1900, 3, 0))", "Integer(60)"},
      {"=N(DATE(1900, 1, 0))", "Integer(0)"},
      {"=N(DATE(1899, 12, 31))", "Integer(365)"},
      {"=DATE(2020, 13, 1)", "Date(44197)"},
      {"=DATE(2020, 14, 1)", "Date(44228)"},
      {"=DATE(2020, 0, 1)", "Date(43800)"},
      {"=DATE(2020, 1, 32)", "Date(43862)"},
      {"=DATE(2020, -3, 5)", "Date(43713)"},
      {"=DATE(2020, 2, 30)", "Date(43891)"},
      {"=DATE(2020, 1.9, 1)", "Date(43831)"},
      {"=DATE(2024, 1, 15)", "Date(45306)"},
      {"=DATE(TRUE, 1, 1)", "Date(1)"},
      {"=DATE(1/0, 1, 1)", "fail: #DIV/0!"},
      {"=DATE(\"x\", 1/0, 1)", "fail: Cannot convert 'x' to a number"},
      {"=DATE(A2, 1, 1)", "fail: #N/A"},
      {"=DATE(2020, 1)", "fail: DATE requires 3 arguments"},
      {"=TIME(0, 0, 0)", "Float(0.0)"},
      {"=TIME(12, 0, 0)", "Float(0.5)"},
      {"=TIME(24, 0, 0)", "Float(1.0)"},
      {"=TIME(-6, 0, 0)", "Float(-0.25)"},
      {"=TIME(0, 90, 0)", "Float(0.0625)"},
      {"=TIME(1, 2)", "fail: TIME requires 3 arguments"},
      {"=TIME(B1:B2, 0, 0)", "fail: Range cannot be used as a scalar value"},
  }, date_sheet());
}

TEST(FormulaDates, DateParts) {
  // A serial is cut toward zero before its sign is checked, so -0.5 is day 0 while -1 is an error.
  // A huge serial stops at the largest 32-bit year. The clock functions ignore the sign:
  // HOUR(-0.25) is 6, not 18. SECOND does not round up, so 14.99999 seconds stay 14, yet a time
  // built from 15 seconds must read back as 15.
  run_table({
      {"=YEAR(0)", "Integer(1900)"},
      {"=MONTH(0)", "Integer(1)"},
      {"=DAY(0)", "Integer(0)"},
      {"=DAY(-1)", "Error(Num)"},
      {"=DAY(-0.5)", "Integer(0)"},
      {"=DAY(B2)", "Error(Num)"},
      {"=YEAR(60)", "Integer(1900)"},
      {"=MONTH(60)", "Integer(3)"},
      {"=DAY(60)", "Integer(1)"},
      {"=DAY(61)", "Integer(1)"},
      {"=MONTH(59)", "Integer(2)"},
      {"=DAY(45306.9)", "Integer(15)"},
      {"=YEAR(A1)", "Integer(2024)"},
      {"=MONTH(A1)", "Integer(1)"},
      {"=YEAR(A4)", "Integer(1900)"},
      {"=YEAR(A3)", "fail: Cannot convert '2024-01-15' to a number"},
      {"=YEAR(DATEVALUE(A3))", "Integer(2024)"},
      {"=YEAR(B1)", "Integer(2147483647)"},
      {"=YEAR()", "fail: YEAR requires 1 argument"},
      {"=MONTH(1, 2)", "fail: MONTH requires 1 argument"},
      {"=DAY(A2)", "fail: #N/A"},
      {"=HOUR(0.5)", "Integer(12)"},
      {"=HOUR(-0.25)", "Integer(6)"},
      {"=HOUR(1)", "Integer(0)"},
      {"=HOUR(B3)", "Integer(0)"},
      {"=MINUTE(TIME(10, 30, 0))", "Integer(30)"},
      {"=MINUTE(0.75)", "Integer(0)"},
      {"=SECOND(TIME(10, 30, 15))", "Integer(15)"},
      {"=SECOND(14.99999/86400)", "Integer(14)"},
      {"=SECOND(-TIME(0, 0, 20))", "Integer(20)"},
      {"=HOUR()", "fail: HOUR requires 1 argument"},
      {"=MINUTE()", "fail: MINUTE requires 1 argument"},
      {"=SECOND()", "fail: SECOND requires 1 argument"},
      {"=DAY()", "fail: DAY requires 1 argument"},
  }, date_sheet());
}

TEST(FormulaDates, Days) {
  // The difference of the two huge cells stops at the 64-bit limits instead of overflowing.
  // Date-like text is refused here; it has to go through DATEVALUE first.
  run_table({
      {"=DAYS(45306, 45306 - 14)", "Integer(14)"},
      {"=DAYS(10.9, 1.1)", "Integer(9)"},
      {"=DAYS(1, 10)", "Integer(-9)"},
      {"=DAYS(A1, 45292)", "Integer(14)"},
      {"=DAYS(\"2024-01-15\", 1)", "fail: Cannot convert '2024-01-15' to a number"},
      {"=DAYS(B1, B2)", "Integer(9223372036854775807)"},
      {"=DAYS(B2, B1)", "Integer(-9223372036854775808)"},
      {"=DAYS(1)", "fail: DAYS requires 2 arguments"},
  }, date_sheet());
}

TEST(FormulaDates, DateValueAndTimeValue) {
  // DATEVALUE works on the argument's text: a date cell passes because it displays as 2024-01-15,
  // the number 45306 does not, and an error is quoted in the message rather than passed on.
  // Two-digit years split between centuries: 24 is 2024 and 99 is 1999. Month 13 carries to
  // January 2025. TIMEVALUE needs a colon, allows more than 24 hours, and reads "10:30:xx" the
  // same as "10:30".
  run_table({
      {"=DATEVALUE(\"2024/1/15\")", "Date(45306)"},
      {"=DATEVALUE(\"2024-01-15\")", "Date(45306)"},
      {"=DATEVALUE(\" 2024 / 1 / 15 \")", "Date(45306)"},
      {"=DATEVALUE(\"2024-13-01\")", "Date(45658)"},
      {"=N(DATEVALUE(\"01/15/2024\"))", "Integer(45306)"},
      {"=DATEVALUE(\"1/15/24\")", "Date(45306)"},
      {"=DATEVALUE(\"1/15/99\")", "Date(36175)"},
      {"=DATEVALUE(\"Jan 15, 2024\")", "Date(45306)"},
      {"=DATEVALUE(\"15 January 2024\")", "Date(45306)"},
      {"=DATEVALUE(\"+2024-+1-+15\")", "Date(45306)"},
      {"=DATEVALUE(A1)", "Date(45306)"},
      {"=DATEVALUE(DATE(2024, 1, 15))", "Date(45306)"},
      {"=DATEVALUE(45306)", "fail: DATEVALUE: cannot parse '45306'"},
      {"=DATEVALUE(\"2024-01-15 10:30\")", "fail: DATEVALUE: cannot parse '2024-01-15 10:30'"},
      {"=DATEVALUE(\"2024/01-15\")", "fail: DATEVALUE: cannot parse '2024/01-15'"},
      {"=DATEVALUE(\"2024/1/2/3\")", "fail: DATEVALUE: cannot parse '2024/1/2/3'"},
      {"=DATEVALUE(\"2024-1-\")", "fail: DATEVALUE: cannot parse '2024-1-'"},
      {"=DATEVALUE(\"2024/-1/5\")", "fail: DATEVALUE: cannot parse '2024/-1/5'"},
      {"=DATEVALUE(\"2024/+/5\")", "fail: DATEVALUE: cannot parse '2024/+/5'"},
      {"=DATEVALUE(\"9999999999/1/1\")", "fail: DATEVALUE: cannot parse '9999999999/1/1'"},
      {"=DATEVALUE(\"2024/1/4294967296\")", "fail: DATEVALUE: cannot parse '2024/1/4294967296'"},
      {"=DATEVALUE(A2)", "fail: DATEVALUE: cannot parse '#N/A'"},
      {"=DATEVALUE(Z9)", "fail: DATEVALUE: cannot parse ''"},
      {"=DATEVALUE(1/0)", "fail: DATEVALUE: cannot parse '#DIV/0!'"},
      {"=DATEVALUE()", "fail: DATEVALUE requires 1 argument"},
      {"=TIMEVALUE(\"12:30\")", "Float(0.5208333333333334)"},
      {"=TIMEVALUE(\"12:00:00\")", "Float(0.5)"},
      {"=TIMEVALUE(\" 6 : 0 \")", "Float(0.25)"},
      {"=TIMEVALUE(\"25:00\")", "Float(1.0416666666666667)"},
      {"=TIMEVALUE(\"10:30:xx\") = TIMEVALUE(\"10:30\")", "Boolean(true)"},
      {"=TIMEVALUE(\"0:0:1.5E1\") * 86400", "Integer(15)"},
      {"=TIMEVALUE(\"12\")", "fail: TIMEVALUE: cannot parse '12'"},
      {"=TIMEVALUE(12)", "fail: TIMEVALUE: cannot parse '12'"},
      {"=TIMEVALUE(\"2024-01-15 10:30\")", "fail: TIMEVALUE: cannot parse '2024-01-15 10:30'"},
      {"=TIMEVALUE(\"10:30 PM\")", "fail: TIMEVALUE: cannot parse '10:30 PM'"},
      {"=TIMEVALUE(\"a:1\")", "fail: TIMEVALUE: cannot parse 'a:1'"},
      {"=TIMEVALUE(1, 2)", "fail: TIMEVALUE requires 1 argument"},
  }, date_sheet());
}

TEST(FormulaDates, Clock) {
  CellMap cells;
  auto now = evaluate(*parse_formula("=NOW()"), cells);
  ASSERT_TRUE(now.has_value());
  const double* v = now->get_if<double>();
  ASSERT_NE(v, nullptr);
  // The current time cannot be fixed, so the test only requires it to be after 2024-01-15.
  EXPECT_GT(*v, 45306.0);
  // The fraction counts whole seconds.
  const double secs = (*v - std::floor(*v)) * 86400;
  // A double near 45000 days resolves roughly a microsecond, so the seconds are not exactly whole;
  // the tolerance is far above that error and far below one second.
  EXPECT_NEAR(secs, std::round(secs), 1e-3);
  auto today = evaluate(*parse_formula("=TODAY()"), cells);
  ASSERT_TRUE(today.has_value());
  ASSERT_TRUE(today->is<Date>());
  EXPECT_GT(today->as<Date>().serial, 45306);
  EXPECT_EQ(run("=NOW(1)", cells), "fail: NOW takes no arguments");
  // The argument count is reported, not the division error inside the argument.
  EXPECT_EQ(run("=TODAY(1/0)", cells), "fail: TODAY takes no arguments");
}

}  // namespace
