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

}  // namespace
