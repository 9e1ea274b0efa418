/*
 * Checks the numeric built-ins against tables of inputs and expected results. The first table goes
 * to run_builtin_cases, where a row gives a name, the arguments, the wanted value and, for a call
 * that must fail, the error text. The second calls eval_wsf itself, because the worksheet form of
 * round treats ties and negative digit counts differently: 2.5 gives 3 there and 2 in the plain
 * form.
 */
#include "vm_builtins_cases.h"

#include <limits>

namespace quorvel {
namespace {

// int goes down, so -2.5 gives -3, while fix drops the fraction and gives -2. round sends a tie to
// the even neighbour: 2.5 gives 2 and 3.5 gives 4. Its digit count is cut toward zero before the
// sign check, so -0.5 counts as 0 and passes while -1 fails.
TEST(BuiltinsMaths, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  run_builtin_cases({
      {"int", {-2.5}, -3},
      {"int", {2.5}, 2},
      {"int", {"7.9"}, 7},
      {"int", {1e300}, 1e300},
      {"int", {nan}, nan},
      {"int", {}, {}, "INT requires 1 argument"},
      {"fix", {-2.5}, -2},
      {"fix", {}, {}, "Fix requires 1 argument"},
      {"abs", {-3}, 3},
      {"abs", {-2.5}, 2.5},
      {"abs", {true}, 1},
      {"abs", {"x"}, {}, "Cannot convert 'x' to number"},
      {"abs", {}, {}, "Abs requires 1 argument"},
      {"sgn", {Empty{}}, 0},
      {"sgn", {-0.1}, -1},
      {"sgn", {7}, 1},
      {"sgn", {nan}, 0},
      {"sgn", {}, {}, "Sgn requires 1 argument"},
      {"sqr", {4}, 2.0},
      {"sqr", {-1}, {}, "Invalid procedure call or argument"},
      {"sqr", {}, {}, "Sqr requires 1 argument"},
      {"round", {2.5}, 2},
      {"round", {3.5}, 4},
      {"round", {-2.5}, -2},
      {"round", {0.5}, 0},
      {"round", {1.5}, 2},
      {"round", {2.567, 2}, 2.57},
      {"round", {0.125, 2}, 0.12},
      {"round", {1.005, 2}, 1},
      {"round", {12.345, 1}, 12.3},
      {"round", {2.5, 0.9}, 2},
      {"round", {1, -1}, {}, "Invalid procedure call or argument"},
      {"round", {1, -0.5}, 1},
      {"round", {1, Null{}}, {}, "Invalid use of Null"},
      {"round", {}, {}, "Round requires 1 argument"},
      // Digit counts past what a double holds keep the number as it is.
      {"round", {2.567, 400}, 2.567},
      {"round", {1e300, 100}, 1e300},
      {"round", {0, 1e10}, 0},
      {"round", {1e-320, 330}, 1e-320},
      {"round", {2.567, inf}, 2.567},
      {"round", {inf, 2}, inf},
      {"round", {2.567, -inf}, {}, "Invalid procedure call or argument"},
  });
}

TEST(BuiltinsMaths, WorksheetRoundDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { Variant x, digits, want; };
  // Ties go away from zero here. 1.005 is stored slightly below its written value yet must give
  // 1.01, where the plain round gives 1. Negative digits round left of the point, so 1250 at -2
  // gives 1300.
  const Case cases[] = {
      {-2.5, 0, -3},
      {2.5, 0, 3},
      {0.125, 2, 0.13},
      {1.005, 2, 1.01},
      {3 * 1.005, 2, 3.02},
      {1234, -2, 1200},
      {1250, -2, 1300},
      {2.567, 2147483647, 2.567},
      {2.567, 1e12, 2.567},
      // Digits below the number's magnitude give 0, not NaN.
      {1234, -400, 0},
      {1234, -inf, 0},
      {1e300, -2147483648.0, 0},
  };
  for (const Case& c : cases) {
    Variant args[] = {c.x, c.digits};
    auto r = eval_wsf("round", args);
    SCOPED_TRACE(debug_text(c.x) + " " + debug_text(c.digits));
    // A failed call holds no value to compare, so its error is reported and the loop goes on to
    // the next row.
    if (!r) {
      ADD_FAILURE() << r.error();
    } else {
      EXPECT_EQ(debug_text(*r), debug_text(c.want));
    }
  }
}

}  // namespace
}  // namespace quorvel
