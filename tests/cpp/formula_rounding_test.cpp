/*
 * Checks rounding from the outside in. Formula tables fix the results of the rounding functions
 * and of TEXT; then round_decimal_digits and shown_digits, which work on decimal digits, are
 * tested directly. The last test runs round_shown twice on a large set of values, with the binary
 * path switched on and off, and demands identical bits. The switch is a global that QuickPath sets
 * and restores, and the random generators have fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "formula/functions/functions.h"
#include "types/numtext.h"

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

TEST(FormulaRounding, Table) {
  // A1 is 2^63, one more than the largest 64-bit integer, so =INT(A1) stops at that largest
  // integer. K2 is a count of places too big for 32 bits, and =ROUNDDOWN(5, K2) must leave 5
  // unchanged.
  CellMap cells = sheet({{"A1", 9223372036854775808.0}, {"K2", 1e10}});
  // A fractional count of places is cut toward zero: -1.9 becomes -1, so 1234 rounds to 1230.
  // FLOOR and CEILING round the quotient and multiply back: 7 / -2 is -3.5, whose floor -4 gives 8
  // and whose ceiling -3 gives 6. Arguments convert from left to right, so =ROUNDDOWN("x", 1/"y")
  // complains about x.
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

// Rounding acts on the decimal a spreadsheet shows (15 significant digits
// of the double), so a written half rounds away from zero whatever its
// binary value; ROUNDUP, ROUNDDOWN and TRUNC cut that decimal too, and TEXT and
// ROUND agree.
TEST(FormulaRounding, OnTheDecimalShown) {
  // A1 is 0.30000000000000004 as a double, yet rounds to 0.3 even at 17 places. A2 is the largest
  // double: at -308 places it would become 2e308, which no double holds, hence Error(Num). A3 is
  // the smallest positive double.
  const CellMap cells = sheet({{"A1", 0.1 + 0.2}, {"A2", 1.7976931348623157e308}, {"A3", 5e-324}});
  // Binary values lie slightly off the written ones: 4.35 is stored a little below, so cutting the
  // stored value at two places would give 4.34, and 1.1 is stored a little above, so rounding it
  // up would give 1.11.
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
          {"=ROUND(A1, 17)", "Float(0.3)"},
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
  // The digits stand for a number with its point after the first digit, times ten to exp10:
  // "12345" with 3 is 1234.5.
  struct Case {
    const char* digits;
    int64_t exp10;
    int64_t places;
    DecimalRounding how;
    const char* want;
    int64_t want_exp10;
  };
  using R = DecimalRounding;
  // A carry through nines shortens the digits and raises the exponent, as 9.995 to 10 shows. The
  // last row rounds 1 up to 10^2147483648, an exponent that no longer fits 32 bits.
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
    // Digits and exponent are rewritten in place, so the loop works on copies of the row.
    round_decimal_digits(digits, exp10, c.places, c.how);
    EXPECT_EQ(digits, c.want);
    // No digits means zero, and zero has no leading digit for the exponent to place, so the
    // exponent is not compared.
    if (!digits.empty()) {
      EXPECT_EQ(exp10, c.want_exp10);
    }
  }
}


// The digits shown are the shortest ones rounded half away at the 15th
// significant digit, as round_decimal_digits rounds.
TEST(FormulaRounding, ShownDigitsAreTheShortestAtFifteen) {
  struct Case {
    double d;
    const char* want;
    int want_exp10;
  };
  // The digits carry no sign, as the negative row shows: its 17 digits are cut to 15, and the 67
  // behind them rounds the last 5 up to 6.
  const Case cases[] = {
      {3 * 1.005, "3015", 0},                   // 3.0149999999999997
      {0.7 + 0.1, "8", -1},                     // 0.7999999999999999
      {0.1 + 0.2, "3", -1},                     // 0.30000000000000004
      {1.005, "1005", 0},                       // short texts stay
      {9.9999999999999982, "1", 1},             // the carry moves the point
      {-123456789012345.67, "123456789012346", 14},
      {5e-324, "5", -324},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    char digits[kShortestDigitsRoom];
    int e = 0;
    const size_t n = shown_digits(c.d, digits, e);
    // The text is built from the returned length, so the test does not rely on a terminator in the
    // buffer.
    EXPECT_EQ(std::string(digits, n), c.want);
    EXPECT_EQ(e, c.want_exp10);
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // The shift clears the sign bit, so the random patterns are positive.
    const double d = std::bit_cast<double>(rng() >> 1);
    // Infinities and NaN have no decimal digits, and zero has no first significant digit.
    if (!std::isfinite(d) || d == 0) continue;
    char digits[kShortestDigitsRoom];
    int e = 0;
    const size_t n = shown_digits(d, digits, e);
    std::string want;
    int we = 0;
    shortest_decimal(d, want, we);
    int64_t wexp = we;
    // One digit stands at the exponent we, so fifteen significant digits end 14 - we places after
    // the point: 14 places for 3.0149999999999997, where we is 0, and none for 123456789012345.67,
    // where it is 14.
    round_decimal_digits(want, wexp, static_cast<int64_t>(kShownDigits) - 1 - we, DecimalRounding::HalfAway);
    ASSERT_EQ(std::string(digits, n), want) << d;
    ASSERT_EQ(e, wexp) << d;
  }
}

namespace {

// Values where the binary path and the digits could part: decimals of few
// digits at every scale and their exact halves, each with neighbours a few
// ulps away; products of quantities and rates; random bit patterns; the
// edges of the double range.
std::vector<double> rounding_stress_values() {
  std::mt19937_64 rng(2024);
  std::vector<double> out;
  // Adds the value and three doubles on either side, seven in all, because a value one step off a
  // half must round differently from the half itself unless the shown digits hide the difference.
  auto with_neighbours = [&](double d) {
    double up = d, down = d;
    out.push_back(d);
    for (int i = 0; i < 3; ++i) {
      up = std::nextafter(up, HUGE_VAL);
      down = std::nextafter(down, -HUGE_VAL);
      out.push_back(up);
      out.push_back(down);
    }
  };
  for (int p = -24; p <= 24; ++p) {
    for (int i = 0; i < 40; ++i) {
      // Drawing the size of the bound first, from 2^1 to 2^50, makes short numbers as likely as
      // long ones; a plain draw would give nearly always long ones.
      const uint64_t k = rng() % (uint64_t{1} << (rng() % 50 + 1));
      // The numbers are parsed from text because multiplying k by a power of ten could round a
      // second time and miss the nearest double.
      const std::string k_text = std::to_string(k);
      // k at 10^-p, and k and a half there.
      with_neighbours(*parse_float_text(k_text + "e" + std::to_string(-p)));
      // With k 12 and p 2 the call above parses 12e-2, which is 0.12, and this one 125e-3, which
      // is 0.125, the half between 0.12 and 0.13.
      with_neighbours(*parse_float_text(k_text + "5e" + std::to_string(-p - 1)));
    }
  }
  const double rates[] = {1.005, 0.015, 2.675, 1.115, 0.0125, 1.07, 0.285, 4.35, 8.345, 19.99, 0.3333, 1.1};
  for (double r : rates) {
    for (int q = 1; q <= 400; ++q) {
      // These products carry the usual error of binary arithmetic: 3 * 1.005 gives
      // 3.0149999999999997, which is shown as 3.015.
      out.push_back(q * r);
      out.push_back(q * r * 1.1);
      out.push_back(q / r);
    }
  }
  for (int i = 0; i < 4000; ++i) {
    const double magnitude = std::ldexp(1.0, static_cast<int>(rng() % 200) - 100);
    // Raw bit patterns include NaN, infinities and subnormal numbers, so the code that uses this
    // list has to cope with them.
    out.push_back(std::bit_cast<double>(rng()));
    out.push_back(std::uniform_real_distribution<double>(-1, 1)(rng) * magnitude);
  }
  for (double d : {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                   std::numeric_limits<double>::denorm_min(), 4.5e15, 9007199254740993.0, 5e13, 0.5, 0.0}) {
    // Stepping up from the largest double gives infinity, which enters the list as well.
    with_neighbours(d);
  }
  // The size is taken before the loop because the loop appends to the same vector and would
  // otherwise never reach its end. Negating 0.0 adds -0.0, which the comparison of bits tells
  // apart.
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i) out.push_back(-out[i]);
  return out;
}

struct QuickPath {
  // The member initializer runs before the constructor's body, so it keeps the old setting, which
  // the destructor puts back on any way out of the scope.
  bool was = round_quick_path;
  explicit QuickPath(bool on) { round_quick_path = on; }
  ~QuickPath() { round_quick_path = was; }
};

double round_on(bool quick, double d, int64_t places, DecimalRounding how) {
  // The guard needs a name: an unnamed temporary would restore the switch before round_shown runs.
  QuickPath path(quick);
  return round_shown(d, places, how);
}

}  // namespace

// The binary path gives bit for bit what its plain twin, the digits, gives:
// every value at the places around its digits and a few further away, in
// the three ways of rounding.
TEST(FormulaRounding, BinaryPathMatchesTheDigits) {
  const std::vector<double> values = rounding_stress_values();
  std::mt19937_64 rng(11);
  size_t binary = 0, total = 0;
  for (double d : values) {
    // The decimal exponent of the first digit, 3 for 1234.5. Zero, NaN and infinity have no
    // logarithm that converts to an int, so they use 0.
    const int e = d != 0 && std::isfinite(d) ? static_cast<int>(std::floor(std::log10(std::fabs(d)))) : 0;
    std::vector<int64_t> places;
    // Here k is the number of significant digits kept: for 1234.5 and k 2 the places are 2 - 3 - 1
    // = -2, which rounds to 1200. k 0 cuts just before the first digit, and k 17 goes beyond the
    // fifteen shown.
    for (int k = 0; k <= 17; ++k) places.push_back(k - e - 1);
    // Four more places from -30 to 30, mostly far from the digits, where the result is zero, a
    // lone power of ten or the value as shown.
    for (int k = 0; k < 4; ++k) places.push_back(static_cast<int64_t>(rng() % 61) - 30);
    for (int64_t p : places) {
      for (DecimalRounding how : {DecimalRounding::HalfAway, DecimalRounding::Away, DecimalRounding::TowardZero}) {
        const double plain = round_on(false, d, p, how);
        const double quick = round_on(true, d, p, how);
        ++total;
        // An empty result means the binary path gave no answer for this value, so the sum counts
        // the roundings it decided.
        binary += round_shown_binary(d, p, how).has_value();
        // Comparing bits tells 0.0 from -0.0, which == treats as equal, and lets a NaN match the
        // same NaN, which == never does.
        if (std::bit_cast<uint64_t>(plain) != std::bit_cast<uint64_t>(quick)) {
          // One report with the value, places and way of rounding is enough to repeat the case;
          // going on could print a great many.
          ADD_FAILURE() << "value " << format_debug_float(d) << " places " << p << " how "
                        << static_cast<int>(how) << ": digits " << format_debug_float(plain) << ", binary "
                        << format_debug_float(quick);
          return;
        }
      }
    }
  }
  // Most roundings take the binary path, so the comparison above is no formality.
  EXPECT_GT(binary * 3, total);
}
