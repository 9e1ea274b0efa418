/*
 * Pins the behaviour of the formula functions by evaluating formulas against small sheets and
 * comparing the debug text of each result. Each test builds its cells, then hands a table of
 * formula and expected text to run_table, or calls run for a single formula. The text carries the
 * result's type as well as its value, so Integer(2) and Float(2.0) are different answers. It also
 * separates error values such as Error(Num), which a formula can pass on, from evaluation
 * failures, shown as "fail:" and a message. Working-day arithmetic is checked a second way,
 * against a plain day-by-day count over random inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "formula/dispatch.h"
#include "formula/functions/functions.h"
#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// 45292 is Monday 2024-01-01; 45000 a Wednesday.
CellMap fn_sheet() {
  // The gaps matter as much as the values: A2 and column E are left unset to act as blanks, and D
  // stops at row 2 so that its range can differ in size from C1:C3. G1 and G2 are both Mondays,
  // used as holidays. H mixes text and an error for ranges that must skip them, and the K cells
  // hold numbers far too large for a digit count, length or weekend code.
  return sheet({{"A1", 1.5},       {"A3", "text"},   {"B1", 1},          {"B2", 2},        {"B3", 3},
                {"B4", 4},         {"C1", 1},        {"C2", 2},          {"C3", 3},        {"D1", "x"},
                {"D2", "y"},       {"F1", "a"},      {"F2", "a"},        {"F3", "b"},      {"G1", 45292},
                {"G2", 45306},     {"H1", "x"},      {"H2", ExcelError::NA}, {"J1", 1},    {"J2", 2},
                {"J3", 3},         {"J4", 4},        {"J5", 5}, {"K1", 1e300}, {"K2", 1e10}, {"K3", 1e20}});
}

}  // namespace

TEST(FormulaDispatch, NameTable) {
  EXPECT_EQ(kFuncNames.size(), 217u);
  // One bucket for each length from 0 to 16, which is why the loop asserts the length before using
  // it as an index.
  size_t by_length[17] = {};
  for (size_t i = 0; i < kFuncNames.size(); ++i) {
    ASSERT_LE(kFuncNames[i].size(), 16u);
    ++by_length[kFuncNames[i].size()];
    EXPECT_EQ(find_function(kFuncNames[i]).value(), static_cast<FuncId>(i));
  }
  // The buckets add up to 217, the size of the name list. Adding or renaming a function means
  // changing the matching bucket here as well as the total above.
  const size_t expected[17] = {0, 1, 7, 30, 41, 30, 32, 26, 12, 13, 11, 7, 4, 0, 1, 1, 1};
  for (size_t i = 0; i < 17; ++i) EXPECT_EQ(by_length[i], expected[i]) << "length " << i;
  EXPECT_FALSE(find_function("sum").has_value());
  EXPECT_FALSE(find_function("FOO").has_value());
  EXPECT_FALSE(find_function("").has_value());
  EXPECT_FALSE(find_function("NETWORKDAYS.INTLX").has_value());
  EXPECT_EQ(find_function("T.DIST").value(), FuncId::T_DIST);
}

// An error value as the condition counts as false, so IF(1/0, 1, 2) takes the third argument,
// while a range as the condition fails the whole formula. Non-empty text counts as true, even
// "FALSE". The branch not chosen is left unevaluated: IF(TRUE, 1, 1/"x") gives 1 although 1/"x"
// would fail. Leaving out the third argument yields Boolean(false).
TEST(FormulaFunctions, LogicalAndInformation) {
  run_table({
      {"=IF(1/0, 1, 2)", "Integer(2)"},
      {"=IF(TRUE, 1)", "Integer(1)"},
      {"=IF(FALSE, 1)", "Boolean(false)"},
      {"=IF(TRUE, 1, 1/\"x\")", "Integer(1)"},
      {"=IF(0, 2, 3)", "Integer(3)"},
      {"=IF(NA(), 1, 2)", "Integer(2)"},
      {"=IF(\"FALSE\", 1, 2)", "Integer(1)"},
      {"=IF(\"\", 1, 2)", "Integer(2)"},
      {"=IF(A2, 1, 2)", "Integer(2)"},
      {"=IF(TRUE, NA(), 1)", "Error(NA)"},
      {"=IF(1)", "fail: IF requires 2 or 3 arguments"},
      {"=IF(1, 2, 3, 4)", "fail: IF requires 2 or 3 arguments"},
      {"=IF(B1:B2, 1, 2)", "fail: Range cannot be used as a scalar value"},
      {"=N(\"5\")", "Integer(0)"},
      {"=N(TRUE)", "Integer(1)"},
      {"=N(NA())", "Error(NA)"},
      {"=N(2.5)", "Float(2.5)"},
      {"=N(A2)", "Integer(0)"},
      {"=N(1, 2)", "fail: N requires 1 argument"},
      {"=N(1/\"a\")", "fail: Cannot convert 'a' to a number"},
      {"=NA()", "Error(NA)"},
      {"=NA(1)", "fail: NA takes no arguments"},
  }, fn_sheet());
  // A date cell needs its own sheet; N strips the date type and leaves the serial number as an
  // integer.
  CellMap dates = sheet({{"A1", Date{45000}}});
  EXPECT_EQ(run("=N(A1)", dates), "Integer(45000)");
}

// LEFT counts characters, not bytes, so two characters of "héllo" include the two-byte é. The
// length is cut to a whole number, 2.9 acting as 2, and negative lengths act as zero, while the
// 1e300 in K1 takes the whole text. Other values are turned into text first: TRUE gives "TR", and
// NA() gives "#", the first character of its error text.
TEST(FormulaFunctions, LeftAndCounting) {
  // COUNT(1, "2", TRUE, A1:A3) is 2, for the literal 1 and the 1.5 in A1; COUNTA adds "2", TRUE
  // and the text in A3 to reach 5. In the conditional functions, ranges of different sizes give
  // Error(Value). Blank cells to be averaged count as zero, so column E averages 0.0, but text is
  // skipped, which leaves D1:D2 with no matching values.
  run_table({
      {"=LEFT(\"hello\")", "Str(\"h\")"},
      {"=LEFT(\"hello\", 10)", "Str(\"hello\")"},
      {"=LEFT(12345, 2)", "Str(\"12\")"},
      {"=LEFT(TRUE, 2)", "Str(\"TR\")"},
      {"=LEFT(\"abc\", -1)", "Str(\"\")"},
      {"=LEFT(\"abc\", 0)", "Str(\"\")"},
      {"=LEFT(\"abc\", 2.9)", "Str(\"ab\")"},
      {"=LEFT(\"héllo\", 2)", "Str(\"hé\")"},
      {"=LEFT(\"abc\", K1)", "Str(\"abc\")"},
      {"=LEFT(NA())", "Str(\"#\")"},
      {"=LEFT(A2, 3)", "Str(\"\")"},
      {"=LEFT(B1:B2)", "fail: Range cannot be used as a scalar value"},
      {"=LEFT(\"abc\", \"x\")", "fail: Cannot convert 'x' to a number"},
      {"=LEFT()", "fail: LEFT requires 1 or 2 arguments"},
      {"=COUNT(1, \"2\", TRUE, A1:A3)", "Integer(2)"},
      {"=COUNTA(1, \"2\", TRUE, A1:A3)", "Integer(5)"},
      {"=COUNT()", "Integer(0)"},
      {"=COUNTA()", "Integer(0)"},
      {"=COUNT(NA(), B1:B4)", "Integer(4)"},
      {"=COUNTA(NA(), A2)", "Integer(1)"},
      {"=COUNT(A1:A1000001)", "fail: Range too large (1000001 cells); maximum is 1,000,000"},
      {"=COUNT(1/\"a\")", "fail: Cannot convert 'a' to a number"},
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
  }, fn_sheet());
}

// ROUNDDOWN moves toward zero on both sides, so -3.999 becomes -3. PERCENTRANK divides the number
// of smaller values by the count less one, then cuts rather than rounds to three digits by
// default: for 3 in 1 to 4 that is 2/3, shown as 0.666. A value absent from the list fails, with
// no interpolation. A bad search value is reported before an empty list, as the "q" case shows.
TEST(FormulaFunctions, RoundingAndRanks) {
  run_table({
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
  }, fn_sheet());
  // These comparisons are exact, with no tolerance. 1e22 is the largest power of ten a double
  // holds exactly, so a scale built up with rounding errors could miss it, and the negative powers
  // must equal a single correctly rounded division.
  EXPECT_EQ(pow10_scale(0), 1.0);
  EXPECT_EQ(pow10_scale(22), 1e22);
  EXPECT_EQ(pow10_scale(-1), 0.1);
  EXPECT_EQ(pow10_scale(-2), 1.0 / 100.0);
}

// WORKDAY.INTL starts counting from the day after the start, or the day before it when going back.
// From Wednesday 45000, three days back passes Tuesday and Monday, skips the weekend and lands on
// Friday 44995. A shift of zero returns the start unchanged, even on Saturday 45297 or with a mask
// that has no working day. With such a mask a nonzero shift gives Error(Value).
TEST(FormulaFunctions, WorkingDays) {
  // Weekend codes are clamped to an unsigned 32-bit range, so -1 is reported as 0 and 1e20 as
  // 4294967295. The text "11" is read as code 11, Sunday off, and gives 6 working days; read as a
  // mask it would give 5. NETWORKDAYS.INTL counts both end days and turns negative when the end
  // comes first. From 45292 to 45322 there are 23 weekdays, less two Monday holidays, making 21;
  // text, errors and blanks in the holiday range are passed over.
  run_table({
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
  }, fn_sheet());
  // Masks of fewer than seven characters leave the remaining days working.
  auto m = parse_weekend_mask(Variant("1éé11"));
  ASSERT_TRUE(m.has_value());
  // Positions are characters, not bytes. The two é characters take one place each and count as
  // working, so the later ones land on places 3 and 4; counted in bytes they would land on 5 and
  // 6. Place 0 is Monday.
  EXPECT_EQ(*m, (WeekendMask{true, false, false, true, true, false, false}));
}

// The closed forms agree with the day-by-day definition.
TEST(FormulaFunctions, WorkingDaysMatchDayByDay) {
  // The seed is fixed and the numbers are reduced with % instead of a library distribution, so
  // each run and platform sees the same cases and a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 400; ++round) {
    WeekendMask mask{};
    int working = 0;
    for (auto& f : mask) {
      f = rng() % 3 == 0;
      working += f ? 0 : 1;
    }
    // With seven days off, the counting loop below would never finish for a nonzero shift, so one
    // day is made to work.
    if (working == 0) mask[0] = false;
    std::string mask_text;
    for (bool f : mask) mask_text += f ? '1' : '0';
    // Starts fall in 44990 to 45019 and shifts in -30 to 30, so zero and both directions are
    // covered.
    const int64_t start = 44990 + static_cast<int64_t>(rng() % 30);
    const int64_t days = static_cast<int64_t>(rng() % 61) - 30;
    std::set<int64_t> holidays;
    CellMap cells;
    for (uint32_t i = 1; i <= 6; ++i) {
      // Holidays are drawn from 44960 to 45059, around the start dates, so they can fall on
      // weekends or outside the span. The same day may be drawn twice: the set keeps it once while
      // the cells keep both, which makes the evaluator prove that it does not subtract a holiday
      // twice.
      int64_t h = 44960 + static_cast<int64_t>(rng() % 100);
      holidays.insert(h);
      cells[CellKey{i, 1}] = CellContent{std::nullopt, Variant(h)};
    }
    // Turns a serial number into a mask place with Monday as 0: 45292 % 7 is 2, and (2 + 12) % 7
    // is 0. Adding 12 instead of 5 keeps the sum positive even for a negative remainder, which
    // could otherwise give a negative index.
    auto is_weekend = [&](int64_t d) { return mask[static_cast<size_t>(((d % 7) + 12) % 7)]; };
    int64_t d = start, left = days < 0 ? -days : days;
    while (left > 0) {
      d += days > 0 ? 1 : -1;
      // The date moves before it is tested, so the start itself does not use up a day, and a shift
      // of zero leaves it as it was.
      if (!is_weekend(d) && !holidays.count(d)) --left;
    }
    std::string args = std::to_string(start) + ", " + std::to_string(days) + ", \"" + mask_text + "\", A1:A6";
    EXPECT_EQ(run("=WORKDAY.INTL(" + args + ")", cells), "Date(" + std::to_string(d) + ")") << args;

    // Reuses the random shift as a calendar span of up to 90 days either way, so the end may come
    // before the start.
    const int64_t end = start + days * 3;
    int64_t count = 0;
    // Both ends are included, whichever comes first.
    for (int64_t x = std::min(start, end); x <= std::max(start, end); ++x) {
      count += (!is_weekend(x) && !holidays.count(x)) ? 1 : 0;
    }
    // The count carries the direction; when start and end are the same day it stays positive.
    if (end < start) count = -count;
    std::string nargs = std::to_string(start) + ", " + std::to_string(end) + ", \"" + mask_text + "\", A1:A6";
    EXPECT_EQ(run("=NETWORKDAYS.INTL(" + nargs + ")", cells), "Integer(" + std::to_string(count) + ")") << nargs;
  }
}

// The spans here are far too long to walk one day at a time, so they check both the arithmetic and
// that the answer does not depend on stepping through the days. They also sit close to the limits
// of a 64-bit integer, where overflow has to be handled explicitly.
TEST(FormulaFunctions, HugeSpansAnswerAtOnce) {
  // A3 and A4 lie just outside the signed 64-bit range, which ends near 9.22e18, while A1 still
  // fits inside it.
  CellMap cells = sheet({{"A1", 9.2e18}, {"A2", 1e18}, {"A3", -9.3e18}, {"A4", 9.3e18}});
  // 10^12 working days ahead with Saturday and Sunday off: 2*10^11 weeks.
  EXPECT_EQ(run("=WORKDAY.INTL(45292, 1000000000000)", cells), "Date(1400000045292)");
  // The same 1.4*10^12 calendar days are taken off instead: 45292 - 1400000000000. Negative serial
  // numbers are accepted as results.
  EXPECT_EQ(run("=WORKDAY.INTL(45292, -1000000000000)", cells), "Date(-1399999954708)");
  // The start fits, but adding 1e18 working days passes the 64-bit limit, and the result is an
  // error value, not a wrapped date.
  EXPECT_EQ(run("=WORKDAY.INTL(A1, A2)", cells), "Error(Num)");
  // With no day off, the count would be about 1.86e19, so the answer is held at the largest 64-bit
  // integer.
  EXPECT_EQ(run("=NETWORKDAYS.INTL(A3, A4, \"0000000\")", cells), "Integer(9223372036854775807)");
}

// SUM treats a lone range differently from several arguments. A1:A3 alone adds up to 1, the plain
// number; with a further 0 it gives 2, as the TRUE in A2 is counted too. SUMPRODUCT also takes the
// text "5" and reaches 7. The lone form also accepts two full columns, adding the six numbers
// there to 20.5, where the longer form is refused for its size. Keep both paths in mind when
// changing either.
TEST(FormulaFunctions, SumsAndProducts) {
  CellMap cells = sheet({{"A1", 1}, {"A2", true}, {"A3", "5"}, {"B1", 2}, {"B2", 3}, {"B3", 4}, {"C1", 4},
                         {"D1", "x"}, {"A1000000", 0.5}, {"B1048576", 10}});
  // Arguments are taken from left to right: GCD(-4, D1) stops at the negative number, while
  // GCD(D1, -4) fails on the text first. A blank counts as zero, so GCD(C1:C2) is 4 and LCM(C1:C2)
  // is 0. The last LCM pair shares no factor, and its product, 9223372055222252993, is just above
  // the 64-bit maximum, so a check that is only roughly right would let it through. In SUMPRODUCT,
  // a shorter range acts as if padded with zeros: 2*2 + 3*3 + 4*0 is 13.
  const EvalCase cases[] = {
      {"=SUM()", "Integer(0)"},
      {"=SUM(1, 2)", "Integer(3)"},
      {"=SUM(0.1, 0.2)", "Float(0.30000000000000004)"},
      {"=SUM(A1:A3)", "Integer(1)"},
      {"=SUM(A1:A3, 0)", "Integer(2)"},
      {"=SUMPRODUCT(A1:A3)", "Integer(7)"},
      {"=SUM(B2:A1) = SUM(A1:B2)", "Boolean(true)"},
      {"=SUM(1, NA())", "Integer(1)"},
      {"=SUM(A1:B1048576)", "Float(20.5)"},
      {"=SUM(A1:B1048576, 1)", "fail: Range too large (2097152 cells); maximum is 1,000,000"},
      {"=SUM(1/\"a\")", "fail: Cannot convert 'a' to a number"},
      {"=PRODUCT(TRUE, 5)", "Integer(5)"},
      {"=PRODUCT(E1:E3)", "Integer(1)"},
      {"=PRODUCT()", "fail: PRODUCT requires at least 1 argument"},
      {"=SUMPRODUCT(A1:A3, B1:B2)", "Integer(5)"},
      {"=SUMPRODUCT(B1:B3, B1:B2)", "Integer(13)"},
      {"=SUMPRODUCT()", "fail: SUMPRODUCT requires at least 1 argument"},
      {"=GCD(12, 18)", "Integer(6)"},
      {"=GCD(0, 0)", "Integer(0)"},
      {"=GCD(-4, 2)", "Error(Num)"},
      {"=GCD(-4, D1)", "Error(Num)"},
      {"=GCD(D1, -4)", "fail: Cannot convert 'x' to a number"},
      {"=GCD(C1:C2)", "Integer(4)"},
      {"=GCD()", "fail: GCD requires at least 1 argument"},
      {"=LCM(4, 6)", "Integer(12)"},
      {"=LCM(0, 5)", "Integer(0)"},
      {"=LCM(4, -2)", "Error(Num)"},
      {"=LCM(C1:C2)", "Integer(0)"},
      {"=LCM(4294967296, 4294967297)", "Error(Num)"},
      {"=LCM(3037000499, 3037000507)", "Error(Num)"},
      {"=LCM()", "fail: LCM requires at least 1 argument"},
  };
  run_table(cases, cells);
}

// Several cases plant 1/"x", which fails if evaluated, to prove where evaluation stops. IFS and
// SWITCH stop at the first match, AND at the first false and OR at the first true, so OR(1, A1:A2)
// does not reach its invalid range. XOR needs each argument's truth, so the same trap makes it
// fail. IFERROR evaluates its fallback only when needed, and returns the fallback's own error as
// it is.
TEST(FormulaFunctions, LogicalFamily) {
  // IFERROR catches evaluation failures as well as error values, which is why a bare range gives
  // 5. SWITCH ignores letter case, takes an unpaired last argument as the default, and does not
  // match an error with the same error. XOR reports an odd number of true arguments, so three
  // TRUEs give true, and an error value counts as false there and in NOT.
  run_table({
      {"=IF(1, 2)", "Integer(2)"},
      {"=IF(0, 2)", "Boolean(false)"},
      {"=IF(1, 2, 1/0)", "Integer(2)"},
      {"=IFS(FALSE, 1, TRUE, 2)", "Integer(2)"},
      {"=IFS(TRUE, 1, 1/\"x\", 2)", "Integer(1)"},
      {"=IFS(FALSE, 1)", "fail: IFS: no condition matched"},
      {"=IFS(TRUE)", "fail: IFS requires an even number of arguments"},
      {"=IFS(TRUE, 1, FALSE)", "fail: IFS requires an even number of arguments"},
      {"=IFERROR(1/0, 5)", "Integer(5)"},
      {"=IFERROR(B1:B3, 5)", "Integer(5)"},
      {"=IFERROR(1/\"x\", 5)", "Integer(5)"},
      {"=IFERROR(2, 1/\"x\")", "Integer(2)"},
      {"=IFERROR(NA(), 1/0)", "Error(DivZero)"},
      {"=IFERROR(1)", "fail: IFERROR requires 2 arguments"},
      {"=SWITCH(2, 1, 10, 2, 20)", "Integer(20)"},
      {"=SWITCH(3, 1, 10, 2, 20, 99)", "Integer(99)"},
      {"=SWITCH(3, 1, 10, 2, 20)", "fail: SWITCH: no match found"},
      {"=SWITCH(1, 1)", "fail: SWITCH requires at least 3 arguments"},
      {"=SWITCH(\"a\", \"A\", 1, 2)", "Integer(1)"},
      {"=SWITCH(NA(), NA(), 1, 2)", "Integer(2)"},
      {"=SWITCH(1, 1, 10, 1/\"x\", 20)", "Integer(10)"},
      {"=AND()", "Boolean(true)"},
      {"=OR()", "Boolean(false)"},
      {"=AND(TRUE, 0, 1/\"x\")", "Boolean(false)"},
      {"=OR(1, A1:A2)", "Boolean(true)"},
      {"=AND(1, A1:A2)", "fail: Range cannot be used as a scalar value"},
      {"=NOT(NA())", "Boolean(true)"},
      {"=NOT(0)", "Boolean(true)"},
      {"=NOT()", "fail: NOT requires 1 argument"},
      {"=XOR(TRUE, TRUE, TRUE)", "Boolean(true)"},
      {"=XOR(1, 0)", "Boolean(true)"},
      {"=XOR(TRUE, 1/0)", "Boolean(true)"},
      {"=XOR(TRUE, 1/\"x\")", "fail: Cannot convert 'x' to a number"},
      {"=XOR()", "fail: XOR requires at least 1 argument"},
  }, fn_sheet());
}

// The checks differ in how they treat a failed argument. ISERR and ISERROR answer true for a bare
// range, ISNA answers false and ISNONTEXT true, whereas ISNUMBER and ISBLANK let the failure
// through. ERROR.TYPE turns the same failure into 3, and an unknown function name into 5. A date
// is not a number for ISNUMBER until N converts it, although TYPE gives 1 for both.
TEST(FormulaFunctions, InformationFamily) {
  CellMap cells = sheet({{"A2", ""}, {"B3", 3}, {"C2", "t"}, {"C3", true}, {"C4", ExcelError::Ref}, {"C5", Date{9}}});
  // CELL looks at the top-left cell of its reference, so C2:D5 gives column 3 and row 2, and
  // without a reference it uses A1. A second argument that is not a reference is not evaluated:
  // CELL("col", 1/"x") gives column 1 instead of failing. The property name is matched without
  // regard to case, and "color" shows a property that answers a fixed 0.
  const EvalCase cases[] = {
      {"=ISBLANK(A1)", "Boolean(true)"},
      {"=ISBLANK(A2)", "Boolean(false)"},
      {"=ISBLANK(A1:A2)", "fail: Range cannot be used as a scalar value"},
      {"=ISERROR(NA())", "Boolean(true)"},
      {"=ISERR(NA())", "Boolean(false)"},
      {"=ISERR(1/0)", "Boolean(true)"},
      {"=ISERR(C4)", "Boolean(true)"},
      {"=ISERR(A1:A2)", "Boolean(true)"},
      {"=ISERROR(A1:A2)", "Boolean(true)"},
      {"=ISERR(1, 2)", "fail: ISERR requires 1 argument"},
      {"=ISNA(A1:A2)", "Boolean(false)"},
      {"=ISNA(1/0)", "Boolean(false)"},
      {"=ISNA(NA())", "Boolean(true)"},
      {"=ISNONTEXT(A1:A2)", "Boolean(true)"},
      {"=ISNONTEXT(C2)", "Boolean(false)"},
      {"=ISNUMBER(C5)", "Boolean(false)"},
      {"=ISNUMBER(N(C5))", "Boolean(true)"},
      {"=ISNUMBER(\"12\")", "Boolean(false)"},
      {"=ISNUMBER(A1:A2)", "fail: Range cannot be used as a scalar value"},
      {"=ISTEXT(A2)", "Boolean(true)"},
      {"=ISLOGICAL(C3)", "Boolean(true)"},
      {"=ISLOGICAL()", "fail: ISLOGICAL requires 1 argument"},
      {"=TYPE(1.5)", "Integer(1)"},
      {"=TYPE(C5)", "Integer(1)"},
      {"=TYPE(TRUE)", "Integer(4)"},
      {"=TYPE(NA())", "Integer(16)"},
      {"=TYPE(A1)", "Integer(1)"},
      {"=TYPE(\"a\")", "Integer(2)"},
      {"=ERROR.TYPE(1/0)", "Integer(2)"},
      {"=ERROR.TYPE(NA())", "Integer(7)"},
      {"=ERROR.TYPE(C4)", "Integer(4)"},
      {"=ERROR.TYPE(FOO())", "Integer(5)"},
      {"=ERROR.TYPE(5)", "Error(NA)"},
      {"=ERROR.TYPE(A1:A2)", "Integer(3)"},
      {"=CELL(\"address\", B3)", "Str(\"$B$3\")"},
      {"=CELL(\"ADDRESS\", B3)", "Str(\"$B$3\")"},
      {"=CELL(\"col\", C2:D5)", "Integer(3)"},
      {"=CELL(\"row\", C2:D5)", "Integer(2)"},
      {"=CELL(\"address\")", "Str(\"$A$1\")"},
      {"=CELL(\"contents\", B3)", "Integer(3)"},
      {"=CELL(\"type\", A1)", "Str(\"b\")"},
      {"=CELL(\"type\", C2)", "Str(\"l\")"},
      {"=CELL(\"type\", B3)", "Str(\"v\")"},
      {"=CELL(\"type\", C4)", "Str(\"v\")"},
      {"=CELL(\"color\", B3)", "Integer(0)"},
      {"=CELL(\"\")", "Integer(0)"},
      {"=CELL(\"width\")", "Integer(8)"},
      {"=CELL(\"format\")", "Str(\"\")"},
      {"=CELL(\"col\", 1/\"x\")", "Integer(1)"},
      {"=CELL()", "fail: CELL requires 1 or 2 arguments"},
  };
  run_table(cases, cells);
}

// Booleans and numeric text are left out of averages even as direct arguments, so AVERAGE(TRUE, 2)
// is 2.0 and not 1.5. AVERAGE keeps a Float for a whole result, while MAX and MIN give an Integer,
// as MAX(1.5, 2.0) shows. With no numbers at all, these three fail instead of answering zero.
TEST(FormulaFunctions, CountingFamily) {
  CellMap cells = sheet({{"A1", 1}, {"A2", true}, {"A3", "5"}, {"B1", Date{4}}, {"B2", ExcelError::DivZero},
                         {"B3", 4}, {"C1", ""}, {"C2", " "}, {"D1", 1.5}, {"D2", 2.0}, {"E1", 1},
                         {"E1048576", 3}, {"F1", -0.5}});
  // A lone range may exceed the million-cell limit for AVERAGE and MAX: column E holds 1 and 3, so
  // its average is 2.0. A second argument brings the limit back, and COUNTBLANK has it even for a
  // lone range. The corners of a range may be given in either order.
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
}

// SUMIF and AVERAGEIF pair cells by position and accept a value range of another size. SUMIF over
// A1:A3 with B1:B2 adds 10 and 30, and the third match finds nothing to add. SUMIFS is strict and
// gives Error(Value) for a size mismatch, even when the condition range is the larger one.
TEST(FormulaFunctions, ConditionalFamily) {
  CellMap cells = sheet({{"A1", 1},   {"A2", 2},   {"A3", 3},    {"B1", 10},     {"C1", 20},        {"B2", 30},
                         {"D1", 1.5}, {"D2", 2.5}, {"E1", true}, {"E2", "7"},    {"E3", "abc"},     {"E4", ExcelError::NA},
                         {"F1", 1},   {"F2", 1},   {"F3", 1},    {"F4", 1},      {"G1", 5},         {"G2", "5"},
                         {"G3", 5.0}, {"H1", "apple"}, {"H2", "APPLE"}, {"I1", 1}, {"I2", 1},       {"I3", 1},
                         {"J1", 4},   {"J2", 2.0}, {"K1", -0.5}, {"K2", 3}});
  // Over E1:E4 the sums take TRUE as 1 and the text "7" as 7, giving 8, but MAXIFS finds no value
  // there, since it uses neither. Blank cells compare as zero, so both "<5" and ">-1" match three
  // of them. AVERAGEIF over J2:J3 counts the blank as zero too: (2 + 0) / 2 is 1.0. Text criteria
  // ignore case, and an error cell can be matched by its text, "#N/A".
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
  run_table(cases, cells);
}

// These versions take holidays as the third argument, where the INTL versions take the weekend,
// and have Saturday and Sunday off. The last two rows hold them equal to the INTL versions with
// the weekend left out, so a change to one pair must be carried over to the other. From Friday
// 45296 one working day leads to Monday 45299, or to Tuesday 45300 when that Monday is a holiday.
TEST(FormulaFunctions, FixedWeekendWorkingDays) {
  CellMap cells = sheet({{"A1", 45292}, {"A2", 45306}, {"B1", "x"}, {"B2", ExcelError::NA}});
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

TEST(FormulaFunctions, RoundingFamily) {
  // This is 2^63, one more than the largest 64-bit integer, so INT has to hold its result at the
  // maximum instead of overflowing.
  CellMap cells = sheet({{"A1", 9223372036854775808.0}});
  // Halves round away from zero, so -2.5 becomes -3. The decimal cases depend on binary fractions:
  // 1.005 times 100 comes out just under 100.5 and rounds to 1, while 2.675 times 100 comes out as
  // exactly 267.5 and rounds to 2.68. TRUNC cuts toward zero and INT goes down, giving -8 and -9
  // for -8.9. FLOOR rounds the quotient before multiplying back: 7 / -2 is -3.5, down to -4, times
  // -2 is 8. MROUND refuses a negative multiple with zero or a positive number, but a multiple of
  // zero gives 0.
  const EvalCase cases[] = {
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
}

TEST(FormulaFunctions, OrderStatisticsFamily) {
  CellMap cells = sheet({{"A1", 1}, {"A2", "9"}, {"A3", 2}, {"B1", 1}, {"B2", 3}, {"B3", 3}, {"B4", 5},
                         {"C1", 1}, {"C2", 2}, {"C3", 3}, {"C4", 4}, {"D1", "t"}, {"E1", 1}, {"E2", 5}, {"E3", 3}});
  // RANK counts the values ahead and adds one, so it also ranks a number that is not in the list:
  // 10 against 1 to 3 is first descending and fourth ascending. PERCENTILE interpolates over the
  // sorted values: for 1 to 4 at 0.5 the position is 0.5 * 3 = 1.5, halfway between 2 and 3, so
  // 2.5. Its k is checked before the list is found to be empty.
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
  run_table(cases, cells);
}

// The plain functions count characters, while those ending in B count UTF-8 bytes and drop a
// character that would be cut in half. LEFTB("aé", 2) gives "a", since é needs bytes 2 and 3, and
// MIDB("éb", 2, 2) starts inside é and gives "b". MID treats a start below 1 as 1. Arguments
// become text first, so CODE(65) is 54, the code of the digit 6.
TEST(FormulaFunctions, CharacterFamily) {
  CellMap cells = sheet({{"A1", Variant(Array{Variant(1), Variant(2), Variant(3)})}});
  // CHAR clamps its code to an unsigned 32-bit value, then refuses what is not a Unicode
  // character, such as the surrogate 55296 or 1114112, one past the last code point. REPT has to
  // reject an oversized result before building it. PROPER starts a new word after a space or an
  // apostrophe but not after a digit, hence "O'Neil" and "2nd". TRIM also reduces inner runs of
  // white space to one plain space, the ideographic space included.
  const EvalCase cases[] = {
      {"=RIGHT(\"abc\", 2)", "Str(\"bc\")"},
      {"=RIGHT(\"abc\", 5)", "Str(\"abc\")"},
      {"=RIGHT(\"héllo\")", "Str(\"o\")"},
      {"=RIGHT(\"héllo\", 4)", "Str(\"éllo\")"},
      {"=RIGHT()", "fail: RIGHT requires 1 or 2 arguments"},
      {"=MID(\"abcdef\", 0, 2)", "Str(\"ab\")"},
      {"=MID(\"abcdef\", -3, 2)", "Str(\"ab\")"},
      {"=MID(\"abcdef\", 3, 2)", "Str(\"cd\")"},
      {"=MID(\"abc\", 5, 2)", "Str(\"\")"},
      {"=MID(\"abc\", 2, -1)", "Str(\"\")"},
      {"=MID(\"aéb\", 2, 1)", "Str(\"é\")"},
      {"=MID(\"abc\", 2)", "fail: MID requires 3 arguments"},
      {"=LEN(\"héllo\")", "Integer(5)"},
      {"=LENB(\"héllo\")", "Integer(6)"},
      {"=LEN(\"\")", "Integer(0)"},
      {"=LEN(TRUE)", "Integer(4)"},
      {"=LEN(NA())", "Integer(4)"},
      {"=LEN(A1)", "Integer(7)"},
      {"=LEFTB(\"aé\", 2)", "Str(\"a\")"},
      {"=LEFTB(\"aé\", 3)", "Str(\"aé\")"},
      {"=LEFTB(\"é\")", "Str(\"\")"},
      {"=RIGHTB(\"aé\", 2)", "Str(\"é\")"},
      {"=RIGHTB(\"éa\", 2)", "Str(\"a\")"},
      {"=MIDB(\"aéb\", 2, 2)", "Str(\"é\")"},
      {"=MIDB(\"éb\", 2, 2)", "Str(\"b\")"},
      {"=MIDB(\"aéb\", 1, 2)", "Str(\"a\")"},
      {"=UPPER(\"straße\")", "Str(\"STRASSE\")"},
      {"=LOWER(\"ÀB\")", "Str(\"àb\")"},
      {"=LOWER(\"ΟΔΟΣ\")", "Str(\"οδος\")"},
      {"=PROPER(\"hello wORLD\")", "Str(\"Hello World\")"},
      {"=PROPER(\"ßa\")", "Str(\"Sa\")"},
      {"=PROPER(\"2nd place\")", "Str(\"2nd Place\")"},
      {"=PROPER(\"o'neil\")", "Str(\"O'Neil\")"},
      {"=TRIM(\"  a \t b\")", "Str(\"a b\")"},
      {"=TRIM(\"   \")", "Str(\"\")"},
      {"=TRIM(\"a\u3000b\")", "Str(\"a b\")"},
      {"=EXACT(\"a\", \"A\")", "Boolean(false)"},
      {"=EXACT(TRUE, \"TRUE\")", "Boolean(true)"},
      {"=EXACT(1, \"1\")", "Boolean(true)"},
      {"=REPT(\"ab\", 2.9)", "Str(\"abab\")"},
      {"=REPT(\"x\", 0)", "Str(\"\")"},
      {"=REPT(\"x\", -1)", "Error(Value)"},
      {"=REPT(\"\", 9223372036854775807)", "Str(\"\")"},
      {"=REPT(\"ab\", 9223372036854775807)", "fail: REPT: result longer than 10,000,000 bytes"},
      {"=CHAR(65)", "Str(\"A\")"},
      {"=CHAR(65.9)", "Str(\"A\")"},
      {"=CHAR(-1)", "Str(\"\\0\")"},
      {"=CHAR(55296)", "fail: CHAR: invalid code 55296"},
      {"=UNICHAR(1114112)", "fail: CHAR: invalid code 1114112"},
      {"=CHAR(5000000000)", "fail: CHAR: invalid code 4294967295"},
      {"=UNICHAR()", "fail: CHAR requires 1 argument"},
      {"=CODE(\"é\")", "Integer(233)"},
      {"=CODE(\"\")", "fail: CODE: empty string"},
      {"=UNICODE(12354)", "Integer(49)"},
      {"=CODE(65)", "Integer(54)"},
      {"=ASC(\"ＡＢ\u3000ア\")", "Str(\"AB ｱ\")"},
      {"=ASC(\"ガ\")", "Str(\"ガ\")"},
      {"=ASC(\"ン\")", "Str(\"ﾝ\")"},
      {"=JIS(\"A B\")", "Str(\"Ａ\\u{3000}Ｂ\")"},  // the ideographic space shows escaped
      {"=JIS(\"ｱ\")", "Str(\"ｱ\")"},
  };
  run_table(cases, cells);
}

// These functions disagree on how they report a problem, and the cases hold each to its own form:
// MOD by zero fails the evaluation, while QUOTIENT by zero returns Error(DivZero). Arguments are
// also checked in order, so LOG(-1, A1:A2) gives Error(Num) before its invalid base is looked at,
// and LOG leaves a third argument unevaluated.
TEST(FormulaFunctions, MathsFamily) {
  CellMap cells = sheet({{"B1", "2"}, {"B2", "x"}});
  // LOG(1000) is slightly under 3 where LOG10 gives 3.0, so the two must not be swapped. MOD takes
  // the sign of the divisor: -7 - 2 * floor(-3.5) is 1. FACT(20) is the last factorial that fits a
  // 64-bit integer, so 21 turns to Float, and 170 is the last that fits a double. ATAN2 takes x
  // before y, which is why (-1, 0) gives pi. The single-argument trig functions return whole
  // results as Integer, but ATAN2 and EXP stay Float.
  const EvalCase cases[] = {
      {"=ABS(NA())", "fail: #N/A"},
      {"=ABS(-2.5)", "Float(2.5)"},
      {"=ABS(-3)", "Integer(3)"},
      {"=ABS(A1:A2)", "fail: Range cannot be used as a scalar value"},
      {"=ABS(B2)", "fail: Cannot convert 'x' to a number"},
      {"=ABS(B1)", "Integer(2)"},
      {"=ABS(A1:B2, 2)", "fail: ABS requires 1 argument"},
      {"=SIGN(-0.5)", "Integer(-1)"},
      {"=SIGN(\"nan\")", "fail: Cannot convert 'nan' to a number"},
      {"=SQRT(-1)", "Error(Num)"},
      {"=SQRT(4)", "Integer(2)"},
      {"=SQRT(2)", "Float(1.4142135623730951)"},
      {"=EXP(0)", "Float(1.0)"},
      {"=LN(0)", "Error(Num)"},
      {"=LOG10(-1)", "Error(Num)"},
      {"=LOG10(1000)", "Float(3.0)"},
      {"=LOG(-1, A1:A2)", "Error(Num)"},
      {"=LOG(8, 1)", "Error(Num)"},
      {"=LOG(8, 2)", "Float(3.0)"},
      {"=LOG(100, 10, A1:A2)", "Float(2.0)"},
      {"=LOG(1000)", "Float(2.9999999999999996)"},
      {"=LOG()", "fail: LOG requires at least 1 argument"},
      {"=POWER(-8, 1/3)", "Error(Num)"},
      {"=POWER(0, -1)", "Error(DivZero)"},
      {"=POWER(2, 10)", "Integer(1024)"},
      {"=PI()", "Float(3.141592653589793)"},
      {"=PI(1)", "fail: PI takes no arguments"},
      {"=MOD(5, 0)", "fail: MOD: division by zero"},
      {"=MOD(-7, 2)", "Integer(1)"},
      {"=MOD(7, -2)", "Integer(-1)"},
      {"=MOD(5.5, 2)", "Float(1.5)"},
      {"=QUOTIENT(5, 0)", "Error(DivZero)"},
      {"=QUOTIENT(-7, 2)", "Integer(-3)"},
      {"=FACT(-1)", "Error(Num)"},
      {"=FACT(171)", "Error(Num)"},
      {"=FACT(170)", "Float(7.257415615307994e306)"},
      {"=FACT(0)", "Integer(1)"},
      {"=FACT(20)", "Integer(2432902008176640000)"},
      {"=FACT(21)", "Float(5.109094217170944e19)"},
      {"=FACT(5.9)", "Integer(120)"},
      {"=COMBIN(5, 2)", "Integer(10)"},
      {"=COMBIN(2, 5)", "Error(Num)"},
      {"=COMBIN(-1, 0)", "Error(Num)"},
      {"=COMBIN(5.9, 2.9)", "Integer(10)"},
      {"=COMBIN(9223372036854775807, 9223372036854775000)", "Error(Num)"},
      {"=COMBIN(1100, 1099)", "Integer(1100)"},
      {"=COMBIN(40, 20)", "Integer(137846528820)"},
      {"=PERMUT(5, 2)", "Integer(20)"},
      {"=PERMUT(5, 0)", "Integer(1)"},
      {"=PERMUT(9223372036854775807, 9223372036854775807)", "Error(Num)"},
      {"=ATAN2(0, 0)", "Error(DivZero)"},
      {"=ATAN2(-1, 0)", "Float(3.141592653589793)"},
      {"=ATAN2(1, 1)", "Float(0.7853981633974483)"},
      {"=ATAN2(1, 0)", "Float(0.0)"},
      {"=SIN()", "fail: Trig function requires 1 argument"},
      {"=DEGREES(1, 2)", "fail: Trig function requires 1 argument"},
      {"=SIN(0)", "Integer(0)"},
      {"=COS(0)", "Integer(1)"},
      {"=DEGREES(PI())", "Integer(180)"},
      {"=ASIN(2)", "Error(Num)"},
      {"=RADIANS(180)", "Float(3.141592653589793)"},
      {"=TAN(0)+ATAN(0)+ACOS(1)+ASIN(0)", "Integer(0)"},
  };
  run_table(cases, cells);
}
