/*
 * Runs information formulas against small in-memory sheets and compares each result, as text, with
 * an expected string. The rows tell apart two outcomes that look alike: an Error value, which a
 * formula can return and another can inspect, and a "fail:" message, where evaluation gives no
 * value. Both tables go through the same helper, each with its own sheet, so a row depends only on
 * its formula and those cells.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

TEST(FormulaInformation, Table) {
  // A1 is left out on purpose while A2 holds an empty string: ISBLANK is true for the first and
  // false for the second. Filling A1 would also break the TYPE and CELL rows that read it.
  CellMap cells = sheet({{"A2", ""}, {"B3", 3}, {"C2", "t"}, {"C3", true}, {"C4", ExcelError::Ref}, {"C5", Date{9}}});
  // A range where one value is wanted splits the functions: ISBLANK and ISNUMBER fail, while ISERR
  // gives true, ISNA false and ERROR.TYPE 3, as for a Value error.
  const EvalCase cases[] = {
      {"=N(\"5\")", "Integer(0)"},
      {"=N(TRUE)", "Integer(1)"},
      {"=N(NA())", "Error(NA)"},
      {"=N(2.5)", "Float(2.5)"},
      {"=N(1, 2)", "fail: N requires 1 argument"},
      {"=N(1/\"a\")", "fail: Cannot convert 'a' to a number"},
      {"=NA()", "Error(NA)"},
      {"=NA(1)", "fail: NA takes no arguments"},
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
  // The second table needs a date in A1, which must stay empty here, hence its separate sheet.
  run_table(cases, cells);
  // N of a date, and of a cell that holds nothing.
  run_table({
      {"=N(A1)", "Integer(45000)"},
      {"=N(A2)", "Integer(0)"},
  }, sheet({{"A1", Date{45000}}}));
}
