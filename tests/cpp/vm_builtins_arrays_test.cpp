/*
 * Tests building arrays, asking for their bounds, and reading a rectangle of cells into an array.
 * The table goes through run_builtin_cases, which compares the debug text of each result or the
 * exact error, so the kind of a result matters as well as its value. Rectangles are tested by
 * calling range_cells directly on a small hand-filled CellMap.
 */
#include "vm_builtins_cases.h"

#include "vm/builtins/builtins_internal.h"

#include <limits>
#include <string>

namespace quorvel {
namespace {

// A fourth field sets the error text and a fifth the recorded lower bound. The upper bound is
// lower bound + size - 1, so three items from 1 give 3. At the 64-bit limits the result stays at
// the limit instead of overflowing.
TEST(BuiltinsArrays, Table) {
  run_builtin_cases({
      {"array", {}, arr()},
      {"array", {1, "a", Null{}}, arr(1, "a", Null{})},
      {"array", {arr(1, 2), 3}, arr(arr(1, 2), 3)},
      {"ubound", {arr()}, -1},
      {"ubound", {arr(1, 2, 3)}, 2},
      {"ubound", {arr(1, 2, 3)}, 3, {}, 1},
      {"ubound", {arr(arr(1, 2, 3), arr(4))}, 1},
      {"ubound", {arr(1), 1}, 0},
      {"ubound", {arr(1), 1.4}, 0},
      {"ubound", {arr(1), 2}, {}, "Subscript out of range"},
      {"ubound", {arr(1), 0}, {}, "Subscript out of range"},
      {"ubound", {arr(1), "x"}, {}, "Cannot convert 'x' to number"},
      {"ubound", {arr(1, 2)}, int64_t{9223372036854775807}, {}, int64_t{9223372036854775807}},
      {"ubound", {arr()}, std::numeric_limits<int64_t>::min(), {}, std::numeric_limits<int64_t>::min()},
      {"ubound", {5}, {}, "Type mismatch"},
      {"ubound", {5, 2}, {}, "Type mismatch"},
      {"ubound", {}, {}, "UBound requires 1 argument"},
      {"lbound", {arr(1, 2)}, 0},
      {"lbound", {arr(1, 2, 3)}, 1, {}, 1},
      {"lbound", {"ab"}, {}, "Type mismatch"},
      {"lbound", {arr(1), 1}, 0},
      {"lbound", {arr(1), 2}, {}, "Subscript out of range"},
      {"lbound", {}, {}, "LBound requires 1 argument"},
      {"range", {}, {}, "Range: requires a string address argument"},
      {"range", {5}, {}, "Range: requires a string address argument"},
  });
}

TEST(BuiltinsArrays, RangeCells) {
  CellMap cells;
  cells[{1, 1}].value = 1;  // A1
  cells[{1, 2}].value = 2;  // B1
  cells[{9, 9}].value = 9;  // outside
  struct Case { Rect rect; Variant want; };
  // Values come row by row, with Empty for cells not stored. Unlike visit_rect, reversed corners
  // give an empty array.
  const Case cases[] = {
      {{1, 1, 2, 2}, arr(1, 2, Empty{}, Empty{})},
      {{1, 2, 1, 2}, arr(2)},
      {{2, 2, 1, 1}, arr()},
      {{1, 2, 1, 1}, arr()},
      {{4294967295u, 1, 4294967295u, 2}, arr(Empty{}, Empty{})},
  };
  for (const Case& c : cases) {
    auto r = range_cells(cells, c.rect, "x");
    SCOPED_TRACE(std::to_string(c.rect.first_row) + "," + std::to_string(c.rect.first_col) + ":" +
                 std::to_string(c.rect.last_row) + "," + std::to_string(c.rect.last_col));
    if (!r) {
      ADD_FAILURE() << r.error();
    } else {
      EXPECT_EQ(debug_text(*r), debug_text(c.want));
    }
  }
  auto huge = range_cells(cells, {1, 1, 1048576, 16384}, "A1:XFD1048576");
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), "Range: 'A1:XFD1048576' has 17179869184 cells, more than the limit of 16777216");
  // Columns 0 to 4294967295 number 2^32, one more than 32 bits can hold, so the count must be
  // widened before multiplying.
  auto widest = range_cells(cells, {1, 0, 4294967295u, 4294967295u}, "w");
  ASSERT_FALSE(widest.has_value());
  EXPECT_EQ(widest.error(),
            "Range: 'w' has 18446744069414584320 cells, more than the limit of 16777216");
}

}  // namespace
}  // namespace quorvel
