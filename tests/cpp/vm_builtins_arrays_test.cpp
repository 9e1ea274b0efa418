#include "vm_builtins_cases.h"

#include <limits>

namespace quorvel {
namespace {

TEST(BuiltinsArrays, Table) {
  run_builtin_cases({
      {"array", {}, arr()},
      {"array", {1, "a", Null{}}, arr(1, "a", Null{})},
      {"array", {arr(1, 2), 3}, arr(arr(1, 2), 3)},
      {"ubound", {arr()}, -1},
      {"ubound", {arr(1, 2, 3)}, 2},
      {"ubound", {arr(1, 2, 3)}, 3, {}, 1},
      {"ubound", {arr(arr(1, 2, 3), arr(4))}, 1},
      {"ubound", {arr(1), 2}, 0},
      {"ubound", {arr(1, 2)}, int64_t{9223372036854775807}, {}, int64_t{9223372036854775807}},
      {"ubound", {arr()}, std::numeric_limits<int64_t>::min(), {}, std::numeric_limits<int64_t>::min()},
      {"ubound", {5}, {}, "UBound: argument is not an array"},
      {"ubound", {}, {}, "UBound requires 1 argument"},
      {"lbound", {arr(1, 2)}, 0},
      {"lbound", {arr(1, 2, 3)}, 1, {}, 1},
      {"lbound", {"ab"}, {}, "LBound: argument is not an array"},
      {"lbound", {}, {}, "LBound requires 1 argument"},
      {"range", {}, {}, "Range: requires a string address argument"},
      {"range", {5}, {}, "Range: requires a string address argument"},
  });
}

}  // namespace
}  // namespace quorvel
