/*
 * Checks OFFSET, INDEX, ADDRESS and ROW, which compute or report positions in the sheet. The first
 * test pushes targets to the limits of 32-bit rows and columns and of 64-bit arguments; the second
 * checks which area results when height, width or an index is left out. Areas print as lists, row
 * by row.
 */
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
  // The last cell of the sheet holds 99, so a target that is clamped to the edge instead of
  // refused would show up as 99.
  cells[CellKey{UINT32_MAX, UINT32_MAX}] = CellContent{std::nullopt, Variant(int64_t{99})};
  // From B2 a step of 4294967293 reaches row 4294967295, the last one, and one more gives
  // Error(Ref). An area must fit as a whole: two rows starting at 4294967294 fit, two starting at
  // 4294967295 do not. INDEX(B2:C3,4294967296,1) would turn into index 0 if it were cut to 32
  // bits.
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

// OFFSET takes the reference's own height and width where none is given;
// INDEX with one index into a table of several rows and columns gives that
// row.
TEST(Reference, AreasTheirReferencesName) {
  CellMap cells;
  for (uint32_t r = 1; r <= 3; ++r) {
    // Cells count from 1 to 9 row by row, so a value tells its cell: 5 is B2.
    for (uint32_t c = 1; c <= 3; ++c) put(cells, r, c, Variant(int64_t{(r - 1) * 3 + c}));
  }
  // =OFFSET(A1:C3,1,1) keeps the size of three by three and covers B2:D4, hence the empty cells in
  // column D and row 4. In a single column or row, one index counts along it, so =INDEX(A1:A3,2)
  // gives 4.
  run_table(
      {
          {"=OFFSET(A1:C3,1,1)", "[Integer(5), Integer(6), Empty, Integer(8), Integer(9), Empty, Empty, Empty, Empty]"},
          {"=OFFSET(C3:A1,0,0)", "[Integer(1), Integer(2), Integer(3), Integer(4), Integer(5), Integer(6), Integer(7), "
                                 "Integer(8), Integer(9)]"},
          {"=OFFSET(A1:A3,0,1)", "[Integer(2), Integer(5), Integer(8)]"},
          {"=OFFSET(A1:B1,2,1)", "[Integer(8), Integer(9)]"},
          {"=OFFSET(A1:B2,1,1,1)", "[Integer(5), Integer(6)]"},
          {"=OFFSET(A1,1,1)", "Integer(5)"},
          {"=OFFSET(A1:B2,-1,0)", "Error(Ref)"},
          {"=INDEX(A1:C3,2)", "[Integer(4), Integer(5), Integer(6)]"},
          {"=INDEX(A1:C3,0)", "[Integer(1), Integer(2), Integer(3), Integer(4), Integer(5), Integer(6), Integer(7), "
                              "Integer(8), Integer(9)]"},
          {"=INDEX(A1:A3,2)", "Integer(4)"},
          {"=INDEX(A1:C1,3)", "Integer(3)"},
          {"=INDEX(A1:C3,4)", "Error(Ref)"},
          {"=INDEX(A1:C3,2,0)", "[Integer(4), Integer(5), Integer(6)]"},
      },
      cells);
}

}  // namespace
