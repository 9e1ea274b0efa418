/*
 * Evaluates formulas built on IF, IFS, IFERROR, SWITCH, AND, OR, NOT and XOR over one small sheet
 * and compares the printed outcome. That text carries the type as well as the value, and begins
 * with fail: when the formula gives no value. The rows cover argument counts, what counts as true,
 * and which arguments are evaluated at all.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

TEST(FormulaLogical, Table) {
  // A2 and B3 stay unset, so =IF(A2, 1, 2) tests an empty cell, which counts as false and gives 2.
  CellMap cells = sheet({{"A1", 1.5}, {"B1", 1}, {"B2", 2}});
  // 1/0 and NA() give error values, which count as false in a condition, while 1/"x" fails the
  // whole formula. A row that holds 1/"x" and still gives a value shows that the argument was
  // skipped, as in =IFS(TRUE, 1, 1/"x", 2), or that IFERROR caught it. XOR cannot stop early, so
  // =XOR(TRUE, 1/"x") fails.
  const EvalCase cases[] = {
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
  };
  run_table(cases, cells);
}
