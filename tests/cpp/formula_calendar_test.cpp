/*
 * Checks the date functions that step by months, measure spans and number weeks, mostly through
 * formulas with their expected texts. Many rows compare a result with DATE(...) and expect true,
 * which keeps serial numbers out of the table; the rows wrapped in N expose the serial itself. A
 * huge cell value drives the range limits, and one direct call reaches the ISO week code without a
 * formula.
 */
#include <gtest/gtest.h>

#include <limits>

#include "formula/functions/functions.h"
#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// 1e300 is far beyond any integer type, so a plain cast to a day or month count would be
// undefined; the rows using A1 and -A1 need range handling before the conversion.
CellMap calendar_sheet() { return sheet({{"A1", 1e300}}); }

// The day is cut to the length of the target month: January 31 plus one month is February 29 in
// 2024 and February 28 in 2023. Month counts lose their fraction, so 1.9 moves one month. Serial
// 60 is read as March 1, 1900, whose own serial is 61, so even a move of 0 months changes it.
// Oversized input ends at year 2147483647, the largest 32-bit signed value, instead of failing.
TEST(FormulaCalendar, EdateAndEomonth) {
  run_table({
      {"=EDATE(DATE(2024, 1, 31), 1) = DATE(2024, 2, 29)", "Boolean(true)"},
      {"=EDATE(DATE(2023, 1, 31), 1) = DATE(2023, 2, 28)", "Boolean(true)"},
      {"=EDATE(DATE(2024, 3, 31), -1) = DATE(2024, 2, 29)", "Boolean(true)"},
      {"=EDATE(DATE(2024, 5, 15), -17) = DATE(2022, 12, 15)", "Boolean(true)"},
      {"=EDATE(DATE(2024, 5, 15), 0) = DATE(2024, 5, 15)", "Boolean(true)"},
      {"=EDATE(DATE(2024, 5, 15), 1.9) = DATE(2024, 6, 15)", "Boolean(true)"},
      {"=N(EDATE(60, 0))", "Integer(61)"},
      {"=N(EDATE(1, -1))", "Integer(335)"},
      {"=EOMONTH(DATE(2024, 1, 15), 0) = DATE(2024, 1, 31)", "Boolean(true)"},
      {"=EOMONTH(DATE(2024, 3, 10), -1) = DATE(2024, 2, 29)", "Boolean(true)"},
      {"=EOMONTH(DATE(2100, 1, 1), 1) = DATE(2100, 2, 28)", "Boolean(true)"},
      {"=YEAR(EDATE(A1, A1))", "Integer(2147483647)"},
      {"=YEAR(EOMONTH(1, -A1))", "Integer(1900)"},
      {"=EDATE(1)", "fail: EDATE requires 2 arguments"},
      {"=EOMONTH(1, 2, 3)", "fail: EOMONTH requires 2 arguments"},
      {"=EDATE(\"x\", 1/0)", "fail: Cannot convert 'x' to a number"},
  }, calendar_sheet());
}

// From May 10, 2020 to May 9, 2024 the last anniversary is not reached, so Y is 3, M is 47 and YM
// is 11; YD counts from May 10, 2023 and gives 365. Fractions go before the order check, so 9.9 to
// 9.1 is 0 days. The order check comes before the unit check, as the "bad" row shows. Units are
// upper-cased but not trimmed.
TEST(FormulaCalendar, Datedif) {
  run_table({
      {"=DATEDIF(DATE(2024, 1, 31), DATE(2024, 3, 1), \"MD\")", "Integer(1)"},
      {"=DATEDIF(DATE(2024, 1, 15), DATE(2024, 3, 10), \"MD\")", "Integer(26)"},
      {"=DATEDIF(DATE(2020, 5, 10), DATE(2024, 5, 9), \"Y\")", "Integer(3)"},
      {"=DATEDIF(DATE(2020, 5, 10), DATE(2024, 5, 9), \"M\")", "Integer(47)"},
      {"=DATEDIF(DATE(2020, 5, 10), DATE(2024, 5, 9), \"YM\")", "Integer(11)"},
      {"=DATEDIF(DATE(2020, 5, 10), DATE(2024, 5, 9), \"YD\")", "Integer(365)"},
      {"=DATEDIF(DATE(2020, 5, 10), DATE(2024, 5, 9), \"D\")", "Integer(1460)"},
      {"=DATEDIF(DATE(2024, 1, 31), DATE(2024, 3, 1), \"md\")", "Integer(1)"},
      {"=DATEDIF(1, 2, \" D\")", "fail: DATEDIF: unknown unit ' D'"},
      {"=DATEDIF(1, 2, \"x\")", "fail: DATEDIF: unknown unit 'X'"},
      {"=DATEDIF(10, 9, \"D\")", "fail: DATEDIF: start_date > end_date"},
      {"=DATEDIF(10, 9, \"bad\")", "fail: DATEDIF: start_date > end_date"},
      {"=DATEDIF(9.9, 9.1, \"D\")", "Integer(0)"},
      {"=DATEDIF(-A1, A1, \"D\")", "Error(Num)"},
      {"=DATEDIF(1, 2)", "fail: DATEDIF requires 3 arguments"},
  }, calendar_sheet());
}

// January 1, 2024 is a Monday: 2 when weeks count from Sunday, 1 under type 2. In WEEKNUM the type
// picks the day that opens a new week, so under type 12 Tuesday January 2 already falls in week 2.
// Type 21 follows ISO weeks, where January 1, 2021, a Friday, still belongs to week 53 of 2020,
// and December 30, 2019 to week 1 of 2020.
TEST(FormulaCalendar, WeekdayAndWeeks) {
  run_table({
      {"=WEEKDAY(1)", "Integer(1)"},
      {"=WEEKDAY(0)", "Integer(7)"},
      {"=WEEKDAY(DATE(2024, 1, 1))", "Integer(2)"},
      {"=WEEKDAY(DATE(2024, 1, 1), 2)", "Integer(1)"},
      {"=WEEKDAY(DATE(2024, 1, 7), 3)", "Integer(6)"},
      {"=WEEKDAY(DATE(2024, 1, 1), 2.9)", "Integer(1)"},
      {"=WEEKDAY(1, 11)", "fail: WEEKDAY: unsupported return_type 11"},
      {"=WEEKDAY(1, -1)", "fail: WEEKDAY: unsupported return_type 0"},
      {"=WEEKDAY(-A1)", "Error(Num)"},
      {"=WEEKDAY(-1, 2)", "Error(Num)"},
      {"=WEEKDAY()", "fail: WEEKDAY requires 1 or 2 arguments"},
      {"=WEEKNUM(DATE(2024, 1, 6))", "Integer(1)"},
      {"=WEEKNUM(DATE(2024, 1, 7))", "Integer(2)"},
      {"=WEEKNUM(DATE(2024, 1, 7), 2)", "Integer(1)"},
      {"=WEEKNUM(DATE(2024, 1, 7), 11)", "Integer(1)"},
      {"=WEEKNUM(DATE(2024, 1, 2), 12)", "Integer(2)"},
      {"=WEEKNUM(DATE(2024, 1, 1), 3)", "Error(Num)"},
      {"=WEEKNUM(DATE(2024, 1, 1), 22)", "Error(Num)"},
      {"=WEEKNUM(DATE(2021, 1, 1), 21)", "Integer(53)"},
      {"=WEEKNUM(1, 2, 3)", "fail: WEEKNUM requires 1 or 2 arguments"},
      {"=ISOWEEKNUM(DATE(2024, 1, 1))", "Integer(1)"},
      {"=ISOWEEKNUM(DATE(2021, 1, 1))", "Integer(53)"},
      {"=ISOWEEKNUM(DATE(2020, 12, 31))", "Integer(53)"},
      {"=ISOWEEKNUM(DATE(2019, 12, 30))", "Integer(1)"},
      {"=ISOWEEKNUM(1)", "Integer(52)"},
      {"=ISOWEEKNUM(-A1)", "Error(Num)"},
      {"=WEEKNUM(-1)", "Error(Num)"},
      {"=N(EOMONTH(-1, 0))", "Error(Num)"},
      {"=ISOWEEKNUM()", "fail: ISOWEEKNUM requires 1 argument"},
  }, calendar_sheet());
  // The largest int64_t leaves no room for adding to the day number, so arithmetic that wraps
  // could yield a week below 1. Only this lower bound is checked.
  EXPECT_GE(iso_weeknum_impl(std::numeric_limits<int64_t>::max()), 1);
}

}  // namespace
