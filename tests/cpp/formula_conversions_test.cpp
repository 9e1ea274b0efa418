/*
 * Checks conversions between texts and numbers in both directions: parsing with fixed or chosen
 * separators, and writing values plainly, quoted or by a format. Each test is a table of formulas
 * with expected texts over one shared sheet, and the last also builds two very long expectations
 * in code. Whole parsed numbers come back as Integer, others as Float, so the tables check the
 * type as well as the amount.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// A2 and A3 sit near the ends of the double range; 5e-324 is the smallest positive double. They
// exercise output written out in full, without an exponent.
CellMap conversions_sheet() { return sheet({{"A1", "say \"hi\""}, {"A2", 1e300}, {"A3", 5e-324}}); }

}  // namespace

// Commas are dropped wherever they stand, so "1,2,3" is 123. Nothing else is forgiven: spaces,
// percent signs, "inf" and the empty text fail, and the message quotes the text as given, commas
// included.
TEST(FormulaConversions, Value) {
  run_table({
      {"=VALUE(\"1,234.5\")", "Float(1234.5)"},
      {"=VALUE(\"1e3\")", "Integer(1000)"},
      {"=VALUE(\"2.0\")", "Integer(2)"},
      {"=VALUE(\"1,2,3\")", "Integer(123)"},
      {"=VALUE(\"inf\")", "fail: VALUE: cannot convert 'inf' to number"},
      {"=VALUE(\"-.5\")", "Float(-0.5)"},
      {"=VALUE(\" 5\")", "fail: VALUE: cannot convert ' 5' to number"},
      {"=VALUE(\"\")", "fail: VALUE: cannot convert '' to number"},
      {"=VALUE(\"50%\")", "fail: VALUE: cannot convert '50%' to number"},
      {"=VALUE(\"1,2x\")", "fail: VALUE: cannot convert '1,2x' to number"},
      {"=VALUE(TRUE)", "fail: VALUE: cannot convert 'TRUE' to number"},
      {"=VALUE(5)", "Integer(5)"},
      {"=VALUE()", "fail: VALUE requires 1 argument"},
      {"=VALUE(A1:A2)", "fail: Range cannot be used as a scalar value"},
  }, conversions_sheet());
}

// The second argument is the decimal separator, the third the group separator. Giving only "," as
// decimal clashes with the default group comma, hence Error(Value) for "3,5". Separators may be
// longer than one character and are matched whole: "1dec5" is 1.5. A text of spaces alone is 0,
// yet a space before a digit is an error.
TEST(FormulaConversions, NumberValue) {
  run_table({
      {"=NUMBERVALUE(\"1.234,5\", \",\", \".\")", "Float(1234.5)"},
      {"=NUMBERVALUE(\"1,234.5\")", "Float(1234.5)"},
      {"=NUMBERVALUE(\"1 234,5\", \",\", \" \")", "Float(1234.5)"},
      {"=NUMBERVALUE(\"3,5\", \",\")", "Error(Value)"},
      {"=NUMBERVALUE(\"1dec5\", \"dec\", \"grp\")", "Float(1.5)"},
      {"=NUMBERVALUE(\"\")", "Integer(0)"},
      {"=NUMBERVALUE(\"   \")", "Integer(0)"},
      {"=NUMBERVALUE(\" 5\")", "Error(Value)"},
      {"=NUMBERVALUE(\"5\", \"\", \",\")", "Error(Value)"},
      {"=NUMBERVALUE(\"5\", \".\", \".\")", "Error(Value)"},
      {"=NUMBERVALUE(\"50%\")", "Error(Value)"},
      {"=NUMBERVALUE(\"4\")", "Integer(4)"},
      {"=NUMBERVALUE()", "fail: NUMBERVALUE requires 1 to 3 arguments"},
      {"=NUMBERVALUE(1, 2, 3, 4)", "fail: NUMBERVALUE requires 1 to 3 arguments"},
  }, conversions_sheet());
}

// Only mode 1 adds quotes, after dropping the fraction (1.7 acts as 1), and only around texts; 123
// and a blank stay bare. Quotes inside are doubled, so a single quote character becomes four. An
// error value turns into its text instead of passing through, and arguments after the second have
// no effect, even 1/0.
TEST(FormulaConversions, ValueToText) {
  run_table({
      {"=VALUETOTEXT(1.5)", "Str(\"1.5\")"},
      {"=VALUETOTEXT(2)", "Str(\"2\")"},
      {"=VALUETOTEXT(TRUE)", "Str(\"TRUE\")"},
      {"=VALUETOTEXT(NA())", "Str(\"#N/A\")"},
      {"=VALUETOTEXT(A3)", "Str(\"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000005\")"},
      {"=VALUETOTEXT(\"abc\", 0)", "Str(\"abc\")"},
      {"=VALUETOTEXT(\"abc\", 2)", "Str(\"abc\")"},
      {"=VALUETOTEXT(\"abc\", 1)", "Str(\"\\\"abc\\\"\")"},
      {"=VALUETOTEXT(\"abc\", 1.7)", "Str(\"\\\"abc\\\"\")"},
      {"=VALUETOTEXT(\"\"\"\", 1)", "Str(\"\\\"\\\"\\\"\\\"\")"},
      {"=VALUETOTEXT(123, 1)", "Str(\"123\")"},
      {"=VALUETOTEXT(Z9, 1)", "Str(\"\")"},
      {"=VALUETOTEXT(\"abc\", \"x\")", "fail: Cannot convert 'x' to a number"},
      {"=VALUETOTEXT(\"abc\", 1, 1/0, NA())", "Str(\"\\\"abc\\\"\")"},
      {"=VALUETOTEXT()", "fail: VALUETOTEXT requires at least 1 argument"},
  }, conversions_sheet());
}

// A percent sign wins over date letters, so "YYYY%" gives 50%, and a second one does not scale
// again. Date letters match in any case, and the time of day is dropped. Halves round away from
// zero, judged on the shortest decimal and not the stored binary: 0.15 is stored slightly below
// its written value but must give 0.2. Digits after a second point do not count, so "0.00.0" shows
// two decimals. An empty format rounds to a whole number, while General keeps 12.9.
TEST(FormulaConversions, Text) {
  run_table({
      {"=TEXT(0.5, \"0%\")", "Str(\"50%\")"},
      {"=TEXT(0.1234, \"0.0%\")", "Str(\"12.3%\")"},
      {"=TEXT(0.125, \"0%\")", "Str(\"13%\")"},
      {"=TEXT(0.5, \"0%%\")", "Str(\"50%\")"},
      {"=TEXT(0.5, \"YYYY%\")", "Str(\"50%\")"},
      {"=TEXT(45292, \"YYYY-MM-DD\")", "Str(\"2024-01-01\")"},
      {"=TEXT(45657, \"dd/mm/yy\")", "Str(\"31/12/24\")"},
      {"=TEXT(45657, \"DD MMM YYYY\")", "Str(\"31 Dec 2024\")"},
      {"=TEXT(45292.9, \"yyyy\")", "Str(\"2024\")"},
      {"=TEXT(0, \"YYYY-MM-DD\")", "Str(\"1900-01-00\")"},
      {"=TEXT(60, \"YYYY-MM-DD\")", "Str(\"1900-03-01\")"},
      {"=TEXT(45292, \"mm/yyyy\")", "Str(\"01/2024\")"},
      {"=TEXT(45000, \"mm\")", "Str(\"03\")"},
      {"=TEXT(45000, \"Yy\")", "Str(\"23\")"},
      {"=TEXT(A2, \"YYYY\")", "Str(\"2147483647\")"},
      {"=TEXT(3.14159, \"0.00\")", "Str(\"3.14\")"},
      {"=TEXT(1234.5, \"#,##0.00\")", "Str(\"1234.50\")"},
      {"=TEXT(1234.5, \"$0.00\")", "Str(\"1234.50\")"},
      {"=TEXT(2.5, \"0.\")", "Str(\"3\")"},
      {"=TEXT(3.5, \"0.\")", "Str(\"4\")"},
      {"=TEXT(1, \"0.00.0\")", "Str(\"1.00\")"},
      {"=TEXT(-1.25, \"0.0\")", "Str(\"-1.3\")"},
      {"=TEXT(0.15, \"0.0\")", "Str(\"0.2\")"},
      {"=TEXT(0.35, \"0.0\")", "Str(\"0.4\")"},
      {"=TEXT(9.96, \"0.0\")", "Str(\"10.0\")"},
      {"=TEXT(0.1, \"0.000000000000000000000000000\")", "Str(\"0.100000000000000000000000000\")"},
      {"=TEXT(A3, \"0.\")", "Str(\"0\")"},
      {"=TEXT(2.7, \"0\")", "Str(\"3\")"},
      {"=TEXT(2.5, \"0\")", "Str(\"3\")"},
      {"=TEXT(-2.7, \"0\")", "Str(\"-3\")"},
      {"=TEXT(1234.5, \"#,##0\")", "Str(\"1235\")"},
      {"=TEXT(12.9, \"General\")", "Str(\"12.9\")"},
      {"=TEXT(3.9, \"\")", "Str(\"4\")"},
      {"=TEXT(TRUE, \"0\")", "Str(\"1\")"},
      {"=TEXT(\"abc\", \"0\")", "fail: Cannot convert 'abc' to a number"},
      {"=TEXT(1)", "fail: TEXT requires 2 arguments"},
  }, conversions_sheet());
  // A large number shows its shortest decimal, written out in full.
  const std::string shown = "Str(\"1" + std::string(300, '0');
  // The prefix is left open so that each check can add its own ending. The double nearest 1e300 is
  // not exactly that power of ten, so printing its exact binary value would show other digits
  // after the first seventeen or so, not 300 zeros.
  EXPECT_EQ(run("=TEXT(A2, \"0.0\")", conversions_sheet()), shown + ".0\")");
  EXPECT_EQ(run("=TEXT(A2, \"0\")", conversions_sheet()), shown + "\")");
}
