/*
 * Checks sums, products, GCD and LCM through one table of formulas run against a sparse sheet,
 * covering argument counts, mixed cell types, range limits and integer overflow.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

TEST(FormulaSums, Table) {
  // The two far cells make the whole-column sum 1 + 0.5 + 2 + 3 + 4 + 10 = 20.5, which a scan
  // stopping early would miss.
  CellMap cells = sheet({{"A1", 1}, {"A2", true}, {"A3", "5"}, {"B1", 2}, {"B2", 3}, {"B3", 4}, {"C1", 4},
                         {"D1", "x"}, {"A1000000", 0.5}, {"B1048576", 10}});
  // A lone range in SUM skips the TRUE in A2 and has no size limit; a second argument changes
  // both, so A1:A3 goes from 1 to 2. SUMPRODUCT pairs only up to the shorter range: 2*2 + 3*3 =
  // 13. The second large LCM pair has a product just above the signed 64-bit maximum.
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
