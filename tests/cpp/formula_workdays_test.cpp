/*
 * Tests working-day arithmetic in three ways: fixed tables of formulas, a randomized comparison
 * with a day-by-day walk, and spans too long to walk. Dates are serial day numbers, and a weekend
 * is given as a number or as a seven-flag mask starting at Monday, where 1 means a day off. The
 * formulas are evaluated through run or run_table, while one check calls parse_weekend_mask
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "formula/functions/functions.h"
#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

// 45292 is Monday 2024-01-01; 45000 a Wednesday.
TEST(FormulaWorkdays, Table) {
  // A2 is left out so that it reads as weekend 0, and K3 is too large for a 32-bit weekend number,
  // which is why its message shows 4294967295.
  CellMap cells =
      sheet({{"B1", 1}, {"B2", 2}, {"G1", 45292}, {"G2", 45306}, {"H1", "x"}, {"H2", ExcelError::NA}, {"K3", 1e20}});
  // Zero days returns the start even if it is a day off or no day is working. The text "11" is
  // read as weekend number 11 and gives 6; as a mask it would take out two days and give 5.
  // January 2024 has 23 weekdays, and the two Monday holidays in G1:G2 leave 21.
  const EvalCase cases[] = {
      {"=WORKDAY.INTL(45000, 1)", "Date(45001)"},
      {"=WORKDAY.INTL(45002, 1)", "Date(45005)"},
      {"=WORKDAY.INTL(45000, -3)", "Date(44995)"},
      {"=WORKDAY.INTL(45297, 0)", "Date(45297)"},
      {"=WORKDAY.INTL(45000, 1.9)", "Date(45001)"},
      {"=WORKDAY.INTL(45296, 1, 7)", "Date(45298)"},
      {"=WORKDAY.INTL(45296, 1, 1, 45299)", "Date(45300)"},
      {"=WORKDAY.INTL(45299, -1, 1, 45296)", "Date(45295)"},
      {"=WORKDAY.INTL(45000, 1, \"0000011\")", "Date(45001)"},
      {"=WORKDAY.INTL(45000, 1, A2)", "fail: NETWORKDAYS.INTL: invalid weekend 0"},
      {"=WORKDAY.INTL(45000, 1, 8)", "fail: NETWORKDAYS.INTL: invalid weekend 8"},
      {"=WORKDAY.INTL(45000, 1, -1)", "fail: NETWORKDAYS.INTL: invalid weekend 0"},
      {"=WORKDAY.INTL(45000, 1, K3)", "fail: NETWORKDAYS.INTL: invalid weekend 4294967295"},
      {"=WORKDAY.INTL(45000, 1, \"abc\")", "fail: Cannot convert 'abc' to a number"},
      {"=WORKDAY.INTL(45000, 1, B1:B2)", "fail: Range cannot be used as a scalar value"},
      {"=WORKDAY.INTL(45000, 1, \"1111111\")", "Error(Value)"},
      {"=WORKDAY.INTL(45000, 0, \"1111111\")", "Date(45000)"},
      {"=WORKDAY.INTL(45000)", "fail: WORKDAY.INTL requires 2 to 4 arguments"},
      {"=WORKDAY.INTL(\"x\", 1/\"y\")", "fail: Cannot convert 'x' to a number"},
      {"=NETWORKDAYS.INTL(45000, 45006)", "Integer(5)"},
      {"=NETWORKDAYS.INTL(45006, 45000)", "Integer(-5)"},
      {"=NETWORKDAYS.INTL(45000, 45006, 11)", "Integer(6)"},
      {"=NETWORKDAYS.INTL(45292, 45298, \"0000011\")", "Integer(5)"},
      {"=NETWORKDAYS.INTL(45292, 45298, \"0000000\")", "Integer(7)"},
      {"=NETWORKDAYS.INTL(45292, 45298, \"11\")", "Integer(6)"},
      {"=NETWORKDAYS.INTL(45292, 45298, \"1111111\")", "Error(Value)"},
      {"=NETWORKDAYS.INTL(45292, 45292)", "Integer(1)"},
      {"=NETWORKDAYS.INTL(45297, 45297)", "Integer(0)"},
      {"=NETWORKDAYS.INTL(45292, 45322, 1, G1:G2)", "Integer(21)"},
      {"=NETWORKDAYS.INTL(45292, 45322, 1, G1:H3)", "Integer(21)"},
      {"=NETWORKDAYS.INTL(0, 1000000000000)", "Integer(714285714285)"},
      {"=NETWORKDAYS.INTL(1, 2, 3, 4, 5)", "fail: NETWORKDAYS.INTL requires 2 to 4 arguments"},
  };
  run_table(cases, cells);
  // Masks of fewer than seven characters leave the remaining days working.
  auto m = parse_weekend_mask(Variant("1éé11"));
  ASSERT_TRUE(m.has_value());
  // Each é is one character though two bytes in UTF-8, so the five characters fill Monday to
  // Friday and the last two flags stay false.
  EXPECT_EQ(*m, (WeekendMask{true, false, false, true, true, false, false}));
}

TEST(FormulaWorkdays, FixedWeekend) {
  // Text, an error and blank cells inside a holiday range are passed over: A1:B3 must give the
  // same 21 as A1:A2.
  CellMap cells = sheet({{"A1", 45292}, {"A2", 45306}, {"B1", "x"}, {"B2", ExcelError::NA}});
  // Here the third argument is the holidays, not a weekend. From Friday 45296 one day ahead is
  // Monday 45299, or 45300 when that Monday is a holiday.
  const EvalCase cases[] = {
      {"=NETWORKDAYS(45292, 45298)", "Integer(5)"},
      {"=NETWORKDAYS(45298, 45292)", "Integer(-5)"},
      {"=NETWORKDAYS(45292, 45292)", "Integer(1)"},
      {"=NETWORKDAYS(45297, 45297)", "Integer(0)"},
      {"=NETWORKDAYS(45292, 45322, A1:A2)", "Integer(21)"},
      {"=NETWORKDAYS(45292, 45322, A1:B3)", "Integer(21)"},
      {"=NETWORKDAYS(45292)", "fail: NETWORKDAYS requires 2 or 3 arguments"},
      {"=WORKDAY(45296, 1)", "Date(45299)"},
      {"=WORKDAY(45299, -1)", "Date(45296)"},
      {"=WORKDAY(45297, 0)", "Date(45297)"},
      {"=WORKDAY(45292, 1.9)", "Date(45293)"},
      {"=WORKDAY(45296, 1, 45299)", "Date(45300)"},
      {"=WORKDAY(45296, 1, 2, 3)", "fail: WORKDAY requires 2 or 3 arguments"},
      {"=NETWORKDAYS.INTL(45292, 45322) = NETWORKDAYS(45292, 45322)", "Boolean(true)"},
      {"=WORKDAY.INTL(45296, 7) = WORKDAY(45296, 7)", "Boolean(true)"},
  };
  run_table(cases, cells);
}

// The closed forms agree with the day-by-day definition.
TEST(FormulaWorkdays, MatchDayByDay) {
  // The fixed seed repeats the same 400 rounds on every run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 400; ++round) {
    WeekendMask mask{};
    int working = 0;
    for (auto& f : mask) {
      f = rng() % 3 == 0;
      working += f ? 0 : 1;
    }
    // With every day off the walk below would never count down, so Monday is made a working day.
    if (working == 0) mask[0] = false;
    std::string mask_text;
    for (bool f : mask) mask_text += f ? '1' : '0';
    const int64_t start = 44990 + static_cast<int64_t>(rng() % 30);
    const int64_t days = static_cast<int64_t>(rng() % 61) - 30;
    std::set<int64_t> holidays;
    CellMap cells;
    for (uint32_t i = 1; i <= 6; ++i) {
      int64_t h = 44960 + static_cast<int64_t>(rng() % 100);
      // The set holds a repeated day once while the cells keep both copies, so a holiday listed
      // twice must still be taken out only once.
      holidays.insert(h);
      cells[CellKey{i, 1}] = CellContent{std::nullopt, Variant(h)};
    }
    // Maps a serial day to its mask index with Monday at 0: 45292 % 7 is 2, and (2 + 12) % 7 is 0.
    // Adding 12 also keeps the index from going negative for a negative day.
    auto is_weekend = [&](int64_t d) { return mask[static_cast<size_t>(((d % 7) + 12) % 7)]; };
    int64_t d = start, left = days < 0 ? -days : days;
    // The step comes before the check, so the start day itself is never counted and zero days
    // stays on it.
    while (left > 0) {
      d += days > 0 ? 1 : -1;
      if (!is_weekend(d) && !holidays.count(d)) --left;
    }
    std::string args = std::to_string(start) + ", " + std::to_string(days) + ", \"" + mask_text + "\", A1:A6";
    EXPECT_EQ(run("=WORKDAY.INTL(" + args + ")", cells), "Date(" + std::to_string(d) + ")") << args;

    // Tripling the offset stretches the counted span to as much as 90 days on either side of the
    // start.
    const int64_t end = start + days * 3;
    int64_t count = 0;
    // Both ends are counted, unlike in the walk above; a reversed span has the same count with its
    // sign flipped.
    for (int64_t x = std::min(start, end); x <= std::max(start, end); ++x) {
      count += (!is_weekend(x) && !holidays.count(x)) ? 1 : 0;
    }
    if (end < start) count = -count;
    std::string nargs = std::to_string(start) + ", " + std::to_string(end) + ", \"" + mask_text + "\", A1:A6";
    EXPECT_EQ(run("=NETWORKDAYS.INTL(" + nargs + ")", cells), "Integer(" + std::to_string(count) + ")") << nargs;
  }
}

TEST(FormulaWorkdays, HugeSpansAnswerAtOnce) {
  // A3 and A4 lie outside the signed 64-bit range, while A1 fits but has too little room left
  // above it for A2 more days.
  CellMap cells = sheet({{"A1", 9.2e18}, {"A2", 1e18}, {"A3", -9.3e18}, {"A4", 9.3e18}});
  // 10^12 working days ahead with Saturday and Sunday off: 2*10^11 weeks.
  EXPECT_EQ(run("=WORKDAY.INTL(45292, 1000000000000)", cells), "Date(1400000045292)");
  EXPECT_EQ(run("=WORKDAY.INTL(45292, -1000000000000)", cells), "Date(-1399999954708)");
  // A date past the 64-bit range is an error, but the count in the next check stops at the 64-bit
  // maximum instead.
  EXPECT_EQ(run("=WORKDAY.INTL(A1, A2)", cells), "Error(Num)");
  EXPECT_EQ(run("=NETWORKDAYS.INTL(A3, A4, \"0000000\")", cells), "Integer(9223372036854775807)");
}
