#include <gtest/gtest.h>

#include <cmath>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// Order statistics over data full of NaN sort with NaN last: a number, and
// never an ordering that breaks the sort.
TEST(Aggregate, NaNSortsLast) {
  CellMap cells;
  for (uint32_t i = 0; i < 65; ++i) {
    put(cells, i + 1, 1, i % 2 == 0 ? Variant(double(33 - i / 2)) : Variant(std::nan("")));
  }
  run_table(
      {
          {"AGGREGATE(14,0,A1:A65,1)", "Integer(33)"},
          {"AGGREGATE(15,0,A1:A65,1)", "Integer(1)"},
          {"AGGREGATE(14,0,A1:A65,33)", "Integer(1)"},
          {"AGGREGATE(15,0,A1:A65,33)", "Integer(33)"},
          {"AGGREGATE(12,0,A1:A65)", "Integer(33)"},
          {"AGGREGATE(12,0,A1:A65,1)", "Float(32.5)"},
          {"AGGREGATE(4,0,A1:A65)", "Integer(33)"},
          {"AGGREGATE(5,0,A1:A65)", "Integer(1)"},
      },
      cells);
}

// Cells whose formula calls SUBTOTAL or AGGREGATE are left out of both
// functions' areas; the name counts only as a whole word before "(" outside
// a text literal.
TEST(Subtotal, NestedTotalsAreLeftOut) {
  CellMap cells;
  const std::pair<const char*, int64_t> column[] = {
      {nullptr, 1},
      {"=SUBTOTAL(9,A1)", 1},
      {"=subtotal\t(9,A1)", 1},
      {"=A1+AGGREGATE(9,0,A1)", 2},
      {"=\"SUBTOTAL(\"&\"x\"", 100},
      {"=\"a\"\"SUBTOTAL(\"&1", 1000},
      {"=XSUBTOTAL(9)", 10000},
      {"=SUBTOTAL", 100000},
  };
  for (uint32_t i = 0; i < std::size(column); ++i) {
    const auto& [formula, value] = column[i];
    cells[CellKey{i + 1, 1}] = CellContent{formula ? FormulaText(formula) : FormulaText(), Variant(value)};
  }
  run_table(
      {
          {"SUBTOTAL(9,A1:A8)", "Integer(111101)"},
          {"SUBTOTAL(2,A1:A8)", "Integer(5)"},
          {"SUBTOTAL(9,A2,A5)", "Integer(100)"},
          {"AGGREGATE(9,0,A1:A8)", "Integer(111101)"},
          {"AGGREGATE(14,0,A1:A4,1)", "Integer(1)"},
          {"SUM(A1:A8)", "Integer(111105)"},
          // however the area is reached
          {"SUBTOTAL(9,OFFSET(A1,0,0,8,1))", "Integer(111101)"},
          {"SUBTOTAL(9,OFFSET(B1:B8,0,-1))", "Integer(111101)"},
          {"SUBTOTAL(9,INDIRECT(\"A1:A8\"))", "Integer(111101)"},
          {"SUBTOTAL(9,INDEX(A1:B8,0,1))", "Integer(111101)"},
          {"SUBTOTAL(9,INDEX(A1:A8,2))", "Integer(0)"},
          {"SUBTOTAL(9,OFFSET(A1,0,0,0,1))", "Integer(0)"},
          {"SUBTOTAL(9,OFFSET(A1,-1,0,2,1))", "Integer(0)"},
          // options 0 to 3 leave nested totals out, 4 to 7 count them
          {"AGGREGATE(9,3,OFFSET(A1,0,0,8,1))", "Integer(111101)"},
          {"AGGREGATE(9,4,A1:A8)", "Integer(111105)"},
          {"AGGREGATE(9,7,INDIRECT(\"A1:A8\"))", "Integer(111105)"},
          {"AGGREGATE(2,5,A1:A8)", "Integer(8)"},
          {"AGGREGATE(2,-1,A1:A8)", "Integer(8)"},
          {"AGGREGATE(14,6,A1:A4,1)", "Integer(2)"},
      },
      cells);
}

}  // namespace
