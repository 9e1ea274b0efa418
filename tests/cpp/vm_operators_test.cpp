/*
 * Tables pin what the value operators, numeric conversions, truth tests, ordering and text
 * formatting give for mixed kinds of value. Operator outcomes are compared as debug text, so the
 * kind counts as well as the number: Integer(3) does not match a Float. Failures join the same
 * comparison through a prefix, which lets one row state either a value or an exact message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "parser/ast.h"
#include "vm/core/format.h"
#include "vm/core/operators.h"

using namespace quorvel;
using vba::BinOp;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Expected outcome: a value (compared by debug text) or a failure message.
struct OpCase {
  BinOp op;
  Variant lhs;
  Variant rhs;
  std::string expect;  // debug text of the value, or "!" + failure
};

std::string outcome(const Result<Variant>& r) { return r ? debug_text(*r) : "!" + r.error(); }

}  // namespace

TEST(Operators, BinopTable) {
  // A whole result comes back as Integer even from Floats, so 1.5 + 1.5 is Integer(3), while 2^40
  // * 2^40 outgrows 64 bits and becomes a Float. True counts as -1: True + 1 is 0, and True And 5
  // keeps the bits of 5. A Date plus a whole number stays a Date, adding 0.5 makes it a Float, and
  // the gap between two Dates is an Integer. Equality folds letter case and matches Empty with 0,
  // "" and False, but NaN and #N/A do not equal themselves.
  const OpCase cases[] = {
      {BinOp::Add, Null{}, 1, "Null"},
      {BinOp::Eq, Null{}, Null{}, "Null"},
      {BinOp::Concat, "a", Null{}, debug_text(Variant("a"))},
      {BinOp::Concat, Null{}, Null{}, "Null"},
      {BinOp::And, false, Null{}, "Boolean(false)"},
      {BinOp::And, true, Null{}, "Null"},
      {BinOp::Or, true, Null{}, "Boolean(true)"},
      {BinOp::Or, false, Null{}, "Null"},
      {BinOp::Xor, Null{}, true, "Null"},
      {BinOp::Add, "abc", 1, "!Type mismatch"},
      {BinOp::Mod, "abc", 2, "!Cannot convert 'abc' to number"},
      {BinOp::Add, " 5", 1, "!Type mismatch"},
      {BinOp::Add, "1e3", 0, "Integer(1000)"},
      {BinOp::Div, 1, 0, "!Division by zero"},
      {BinOp::Div, 1, -0.0, "!Division by zero"},
      {BinOp::Pow, 0, -1, "!Overflow"},
      {BinOp::Pow, 2, 63, "Integer(9223372036854775807)"},
      {BinOp::Pow, 2, 64, debug_text(Variant(18446744073709551616.0))},
      {BinOp::Add, 0.1, 0.2, debug_text(Variant(0.30000000000000004))},
      {BinOp::Add, 1.5, 1.5, "Integer(3)"},
      {BinOp::Div, 7, 2, debug_text(Variant(3.5))},
      {BinOp::Div, 6, 2, "Integer(3)"},
      {BinOp::Add, true, 1, "Integer(0)"},
      {BinOp::Add, Date{45000}, 1, "Date(45001)"},
      {BinOp::Sub, 1, Date{45000}, "Date(-44999)"},
      {BinOp::Sub, Date{45000}, Date{44990}, "Integer(10)"},
      {BinOp::Add, Date{45000}, 0.5, debug_text(Variant(45000.5))},
      {BinOp::Mul, Date{45000}, 2, "Integer(90000)"},
      {BinOp::Add, Empty{}, 1, "Integer(1)"},
      {BinOp::Mul, "2", "3", "Integer(6)"},
      {BinOp::Mul, int64_t{1} << 40, int64_t{1} << 40, debug_text(Variant(1208925819614629174706176.0))},
      {BinOp::IntDiv, 7.5, 2, "Integer(4)"},
      {BinOp::Mod, 2.5, 10, "Integer(2)"},
      {BinOp::IntDiv, 5, 0.4, "!Division by zero"},
      {BinOp::IntDiv, -7, 2, "Integer(-3)"},
      {BinOp::Mod, -7, 2, "Integer(-1)"},
      {BinOp::Mod, 7, -2, "Integer(1)"},
      {BinOp::Mod, 5.5, 3, "Integer(0)"},
      {BinOp::IntDiv, std::numeric_limits<int64_t>::min(), -1, "!Integer division overflow"},
      {BinOp::Mod, std::numeric_limits<int64_t>::min(), -1, "!Integer division overflow"},
      {BinOp::Eq, 1, true, "Boolean(false)"},
      {BinOp::Eq, Empty{}, 0, "Boolean(true)"},
      {BinOp::Eq, Empty{}, "", "Boolean(true)"},
      {BinOp::Eq, Empty{}, false, "Boolean(true)"},
      {BinOp::Eq, "ABC", "abc", "Boolean(true)"},
      {BinOp::Eq, "straße", "STRASSE", "Boolean(true)"},
      {BinOp::Eq, ExcelError::NA, ExcelError::NA, "Boolean(false)"},
      {BinOp::Eq, Empty{}, Null{}, "Null"},
      {BinOp::Eq, 5, "5", "Boolean(true)"},
      {BinOp::Eq, Date{1}, 1.0, "Boolean(true)"},
      {BinOp::Eq, Date{1}, 1, "Boolean(true)"},
      {BinOp::Ne, kNaN, kNaN, "Boolean(true)"},
      {BinOp::Lt, 10, 9, "Boolean(false)"},
      {BinOp::Lt, "10", 9, "Boolean(false)"},
      {BinOp::Gt, "b", "A", "Boolean(true)"},
      {BinOp::Lt, 5, "abc", "Boolean(true)"},
      {BinOp::Lt, Empty{}, "abc", "Boolean(true)"},
      {BinOp::Lt, kNaN, 1, "!Cannot compare NaN values"},
      {BinOp::Ge, 3, 3, "Boolean(true)"},
      {BinOp::Concat, 1, 2.5, debug_text(Variant("12.5"))},
      {BinOp::Concat, true, Empty{}, debug_text(Variant("True"))},
      {BinOp::And, true, 5, "Integer(5)"},
      {BinOp::And, 1.5, 3, "Integer(2)"},
      {BinOp::Or, "3", 4, "Integer(7)"},
      {BinOp::Xor, true, false, "Boolean(true)"},
      {BinOp::And, "x", 1, "!Cannot convert 'x' to number"},
      {BinOp::Add, ExcelError::DivZero, 1, "!#DIV/0!"},
      {BinOp::Add, Array{}, 1, "!Cannot convert array to number"},
      {BinOp::Add, Record{}, 1, "!Cannot convert record to number"},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(debug_text(c.lhs) + " op" + std::to_string(static_cast<int>(c.op)) + " " + debug_text(c.rhs));
    EXPECT_EQ(outcome(eval_binop(c.op, c.lhs, c.rhs)), c.expect);
  }
}

TEST(Operators, Conversions) {
  // Halves go to the even neighbour: 2.5 to 2 and 3.5 to 4. The number patterns of format_vba
  // round halves away from zero instead.
  EXPECT_EQ(round_sat(2.5), 2);
  EXPECT_EQ(round_sat(3.5), 4);
  EXPECT_EQ(round_sat(-2.5), -2);
  // Casting NaN or an out-of-range double to int64_t is undefined in C++, so these give 0 or the
  // nearest limit.
  EXPECT_EQ(round_sat(kNaN), 0);
  EXPECT_EQ(round_sat(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(trunc_sat(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(trunc_sat(-2.9), -2);
  EXPECT_EQ(to_f64(Variant(Null{})).error(), "Invalid use of Null");
  EXPECT_EQ(*to_f64(Variant(true)), -1.0);
  EXPECT_EQ(to_f64(Variant("-inf")).error(), "Cannot convert '-inf' to number");
  // Bitwise operands are rounded like those of IntDiv; True becomes -1, which has every bit set.
  EXPECT_EQ(*to_i64_bitwise(Variant(1.5)), 2);
  EXPECT_EQ(*to_i64_bitwise(Variant(true)), -1);
}

TEST(Operators, Truth) {
  // The text "0" is true and is not judged by the number it spells. An array goes by its length,
  // so one holding just 0 is true and an empty one is false, yet an empty Record is true.
  EXPECT_TRUE(is_truthy(Variant("0")));
  EXPECT_TRUE(is_truthy(Variant(kNaN)));
  EXPECT_FALSE(is_truthy(Variant(ExcelError::NA)));
  EXPECT_FALSE(is_truthy(Variant(Array{})));
  EXPECT_TRUE(is_truthy(Variant(Array{Variant(0)})));
  EXPECT_TRUE(is_truthy(Variant(Record{})));
  EXPECT_FALSE(is_truthy(Variant(Null{})));
  // A Null operand makes vba_eq a plain false, where BinOp::Eq gives Null.
  EXPECT_FALSE(vba_eq(Variant(Null{}), Variant(Null{})));
  EXPECT_FALSE(vba_eq(Variant(Empty{}), Variant(Null{})));
}

TEST(Operators, SortComparator) {
  std::vector<Variant> v{Variant(), Variant(3), Variant("b"), Variant("A"), Variant(2.5)};
  // std::stable_sort needs a strict weak order from its comparator. NaN is kept out of this list,
  // because cmp_variants calls it Equal to 1, which gives it no place among the numbers.
  std::stable_sort(v.begin(), v.end(),
                   [](const Variant& a, const Variant& b) { return cmp_variants(a, b) == Ordering::Less; });
  std::string got;
  for (const Variant& x : v) got += debug_text(x) + " ";
  EXPECT_EQ(got, "Empty Float(2.5) Integer(3) Str(\"A\") Str(\"b\") ");
  // Ordering goes by kind here, so the number 10 precedes the text "9"; BinOp::Lt instead reads
  // "10" as a number when it meets 9.
  EXPECT_EQ(cmp_variants(Variant(10), Variant("9")), Ordering::Less);
  // False sorts before True although True converts to -1.
  EXPECT_EQ(cmp_variants(Variant(false), Variant(true)), Ordering::Less);
  EXPECT_EQ(cmp_variants(Variant(kNaN), Variant(1)), Ordering::Equal);
}

TEST(Format, VbaText) {
  EXPECT_EQ(vba_to_str(Variant(Null{})), "");
  EXPECT_EQ(vba_to_str(Variant(Array{Variant(1), Variant("a"), Variant(true)})), "1, a, True");
  EXPECT_EQ(vba_to_str(Variant(Array{Variant(1), Variant(Array{Variant(2), Variant(3)})})), "1, 2, 3");
  EXPECT_EQ(vba_to_str(Variant(Record{})), "[Record]");
  EXPECT_EQ(vba_to_str(Variant(2.0)), "2");
  EXPECT_EQ(vba_to_str(Variant(Date{45306})), "2024-01-15");
  EXPECT_EQ(vba_to_str(Variant(ExcelError::NA)), "#N/A");
}

// Times are rounded with a carry into the date: 45306.999999 is about 86399.9 seconds into its
// day, so it shows as 00:00 on the 16th. An m beside hours or seconds means minutes, so m:ss gives
// 12:00 for 0.3, which is 7:12:00, and in mm/dd it is the month. A negative serial uses the size
// of its fraction for the time, so -0.25 is 06:00. General Date leaves out the time for a whole
// day and the date for 0.5.
TEST(Format, Patterns) {
  struct Case {
    Variant value;
    const char* pattern;
    const char* expect;
  };
  // Halves round by the decimal digits as written: 2.5 gives 3, and 1.005 gives 1.01 although the
  // stored double lies slightly below it. Text holding a number is formatted as one; 1e400 is too
  // large for a double and comes back unchanged. A section is picked from the value before
  // rounding, so -0.001 uses the negative one and shows (0.00). Three whole placeholders step the
  // exponent by threes, so 12345 becomes 12.3E+3.
  const Case cases[] = {
      {2.5, "", "2.5"},
      {2.5, "General", "2.5"},
      {2.5, "GENERAL NUMBER", "2.5"},
      {2.5, " general", "error: Format: unsupported pattern ' general'"},
      {1234, "#,##0", "1,234"},
      {999, "#,##0", "999"},
      {1000, "#,##0", "1,000"},
      {-1000, "#,##0", "-1,000"},
      {1234567, "#,##0", "1,234,567"},
      {-1234, "#,##0.00", "-1,234.00"},
      {std::numeric_limits<int64_t>::min(), "#,##0", "-9,223,372,036,854,775,808"},
      {5, "0.00", "5.00"},
      {1234.5678, "#,##0.00", "1,234.57"},
      {-1234.5, "#,##0", "-1,235"},
      {1234.9, "#,##0", "1,235"},
      {1234.9, "0", "1235"},
      {1234.5, "#,##0.00", "1,234.50"},
      {-0.25, "#,##0.0", "-0.3"},
      {0.999, "#,##0.00", "1.00"},
      {3.14159, "0.00", "3.14"},
      {2.5, "0", "3"},
      {3.5, "0", "4"},
      {3.7, "#", "4"},
      {0.125, "0.00", "0.13"},
      {1.005, "0.00", "1.01"},
      {7, "0.000", "7.000"},
      {7.0, "0.000", "7.000"},
      {"12", "0.00", "12.00"},
      {" 12 ", "0.00", "12.00"},
      {"1e400", "0.00", "1e400"},
      {"12 apples", "0.00", "12 apples"},
      {true, "0", "True"},
      {Date{45306}, "yyyy-mm-dd", "2024-01-15"},
      {1234.0, "$#,##0.00", "$1,234.00"},
      {0.256, "0%", "26%"},
      {1234, "Currency", "$1,234.00"},
      {1.0, "0.0#0", "1.000"},
      {1.0, "0.00 %", "100.00 %"},
      // Beyond the 64-bit range the digits come from the float itself.
      {1e20, "#,##0", "100,000,000,000,000,000,000"},
      {-1e19, "#,##0.0", "-10,000,000,000,000,000,000.0"},
      // Sections: positive; negative (no sign of its own); zero.
      {-0.001, "0.00;(0.00)", "(0.00)"},
      {0.0, "0;(0)", "0"},
      {-5, "0;;\"z\"", "-5"},
      {"0", "0;(0);\"zero\"", "zero"},
      {5, ";0", "error: Format: unsupported pattern ';0'"},
      {5, "0;0;0;0", "error: Format: unsupported pattern '0;0;0;0'"},
      {5, "\"a;b\"0", "a;b5"},
      // Exponents: the mantissa keeps the whole placeholders' digits.
      {123, "0E+0", "1E+2"},
      {123, ".00E+00", ".12E+03"},
      {0.5, "00.0E+00", "50.0E-02"},
      {12345, "##0.0E+0", "12.3E+3"},
      {0.00012, "##0.0E+0", "120.0E-6"},
      {9.999, "0.00E+00", "1.00E+01"},
      {std::numeric_limits<int64_t>::min(), "0.000E+00", "-9.223E+18"},
      {1e308, "0.0e-0", "1.0e308"},
      {0, "0.0E+00", "0.0E+00"},
      {5, "0E+", "error: Format: unsupported pattern '0E+'"},
      {5, "E+00", "error: Format: unsupported pattern 'E+00'"},
      // Dates and times over the day serial.
      {Date{45306}, "yyyy-mm-dd", "2024-01-15"},
      {45306.75, "dddd d mmmm yyyy, h:mm:ss AM/PM", "Monday 15 January 2024, 6:00:00 PM"},
      {45306.999999, "yy-m-d hh:nn", "24-1-16 00:00"},
      {0.5, "h am/pm", "12 pm"},
      {-0.25, "hh:mm", "06:00"},
      {1e300, "yyyy", "2147483647"},
      {366, "y", "365"},
      {45658, "y", "1"},
      {0.3, "m:ss", "12:00"},
      {45306.3, "mm/dd", "01/15"},
      {1, "ddd", "Sun"},
      {61, "ddd", "Thu"},
      {45306, "yyy", "error: Format: unsupported pattern 'yyy'"},
      {45306, "ddddd", "error: Format: unsupported pattern 'ddddd'"},
      {45306, "dd\"", "error: Format: unsupported pattern 'dd\"'"},
      {45306, "dd q", "error: Format: unsupported pattern 'dd q'"},
      // A character that is no code stands for itself; the signs and letters
      // that may be codes still fail.
      {45306.5, "yyyymmdd_hhnnss", "20240115_120000"},
      {45306, "yyyy年mm月", "2024年01月"},
      {5, "0 €", "5 €"},
      {5, "~0=", "~5="},
      {45306, "yyyy.000", "error: Format: unsupported pattern 'yyyy.000'"},
      {45306, "yyyy#", "error: Format: unsupported pattern 'yyyy#'"},
      {5, "0_)", "error: Format: unsupported pattern '0_)'"},
      {5, "0 x", "error: Format: unsupported pattern '0 x'"},
      {5, "@0", "error: Format: unsupported pattern '@0'"},
      // A date, date and time or time held as text, in date patterns only;
      // another text there comes back as it is.
      {"2024-01-15", "dd/mm/yyyy", "15/01/2024"},
      {"01/15/2024", "General Date", "1/15/2024"},
      {"2024-01-15 18:00", "General Date", "1/15/2024 6:00:00 PM"},
      {"2024-01-15", "#,##0", "2024-01-15"},
      {"2024-01-15x", "dd/mm/yyyy", "2024-01-15x"},
      {"Jan 15, 2024", "dd/mm/yyyy", "15/01/2024"},
      {"1/15/24", "General Date", "1/15/2024"},
      {"", "dd/mm/yyyy", ""},
      // Named formats.
      {0.75, "LONG TIME", "6:00:00 PM"},
      {false, "Yes/No", "No"},
      {"x", "Yes/No", "x"},
      {45306.75, "General Date", "1/15/2024 6:00:00 PM"},
      {Date{45306}, "General Date", "1/15/2024"},
      {0.5, "General Date", "12:00:00 PM"},
      {1.5, "General Date", "1/1/1900 12:00:00 PM"},
      {45306.25, "Medium Date", "15-Jan-24"},
      {45306.25, "Medium Time", "06:00 AM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_text(c.value) + " with '" + c.pattern + "'");
    // A refused pattern is a failure that quotes the pattern in full, while a value the pattern
    // does not suit comes back as ordinary text.
    Result<std::string> r = format_vba(c.value, c.pattern);
    EXPECT_EQ(r ? *r : "error: " + r.error(), c.expect);
  }
}
