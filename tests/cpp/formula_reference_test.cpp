#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// Targets computed from user numbers at the far ends of the coordinates:
// no overflow, no wrap onto a stored cell.
TEST(Reference, FarTargets) {
  CellMap cells = sheet({{"B2", Variant(int64_t{22})}});
  cells[CellKey{UINT32_MAX, UINT32_MAX}] = CellContent{std::nullopt, Variant(int64_t{99})};
  const EvalCase cases[] = {
      {"OFFSET(B2,0,0)", "Integer(22)"},
      {"OFFSET(B2,9223372036854775807,9223372036854775807)", "Error(Ref)"},
      {"OFFSET(B2,0-9223372036854775807-1,0)", "Error(Ref)"},
      {"OFFSET(B2,4294967293,4294967293)", "Integer(99)"},
      {"OFFSET(B2,4294967294,0)", "Error(Ref)"},
      {"OFFSET(B2,-1,-1)", "Empty"},
      {"OFFSET(B2,-2,-1)", "Error(Ref)"},
      {"INDEX(B2:C3,1,1)", "Integer(22)"},
      {"INDEX(B2:C3,4294967294,4294967294)", "Error(Ref)"},
      {"INDEX(B2:C3,4294967295,4294967295)", "Error(Ref)"},
      {"INDEX(B2:C3,4294967296,1)", "Error(Ref)"},
      {"INDEX(B2:C3,0-1,0-1)", "Error(Ref)"},
      {"INDEX(C3:B2,0,0)", "[Integer(22), Empty, Empty, Empty]"},
      {"INDEX(C3:B2,2,2)", "Empty"},
      {"OFFSET(B2,4294967292,0,2,1)", "[Empty, Empty]"},
      {"OFFSET(B2,4294967293,0,2,1)", "Error(Ref)"},
      {"OFFSET(B2,0,0,9223372036854775807,1)", "Error(Ref)"},
      {"OFFSET(B2,0,0,1,0)", "Error(Ref)"},
      {"ADDRESS(4294967295,4294967295,4)", "Str(\"MWLQKWU4294967295\")"},
      {"ROW(A4294967295)", "Integer(4294967295)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(run(c.formula, cells), c.expected);
  }
}

}  // namespace
