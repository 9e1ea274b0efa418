#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// Tables reaching the last row and column: fields and record rows computed
// near 2^32 never wrap, and only stored cells are visited.
TEST(Database, FarEdges) {
  CellMap cells = sheet({{"A1", Variant("Name")},
                         {"B1", Variant("V")},
                         {"A2", Variant("a")},
                         {"B2", Variant(int64_t{1})},
                         {"D10", Variant("Name")},
                         {"D11", Variant("a")}});
  put(cells, UINT32_MAX, 1, Variant("a"));
  put(cells, UINT32_MAX, 2, Variant(int64_t{5}));
  put(cells, 2, UINT32_MAX, Variant(int64_t{7}));
  run_table(
      {
          {"DSUM(A1:B4294967295,2,D10:D11)", "Integer(6)"},
          {"DGET(A1:B4294967295,2,D10:D11)", "Error(Num)"},
          {"DGET(A1:B4294967295,2,D10:D4294967295)", "Error(Num)"},
          {"DCOUNT(A4294967295:B4294967295,2,D10:D11)", "Integer(0)"},
          {"DGET(A4294967295:B4294967295,2,D10:D11)", "Error(Value)"},
          {"DSUM(A1:MWLQKWU3,4294967295,D10:D11)", "Integer(7)"},
          {"DGET(A1:MWLQKWU3,4294967295,D10:D11)", "Integer(7)"},
          {"DSUM(B1:MWLQKWU3,4294967295,D10:D11)", "Error(Ref)"},
          {"DSUM(A1:B3,9223372036854775807,D10:D11)", "Error(Ref)"},
          // reversed corners: no records, or no columns to find the field in
          {"DCOUNT(B4294967295:A1,2,D10:D11)", "Error(Ref)"},
          {"DCOUNT(A3:B1,2,D10:D11)", "Integer(0)"},
          {"DGET(A3:B1,2,D10:D11)", "Error(Value)"},
      },
      cells);
}

}  // namespace
