#include <gtest/gtest.h>

#include "formula/bindings.h"
#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// Each application pushes one scope and pops it whatever the body gives.
TEST(LambdaApply, ScopesArePoppedOnEveryOutcome) {
  const CellMap cells = sheet({{"A1", Variant(int64_t{1})}, {"A2", Variant(std::string("a"))}});
  const EvalCase cases[] = {
      {"MAP(A1:A2,LAMBDA(x,x))", "[Integer(1), Str(\"a\")]"},
      {"MAP(A1:A2,LAMBDA(x,x+1))", "fail: Cannot convert 'a' to a number"},
      {"SCAN(0,A1:A2,LAMBDA(a,x,a+x))", "fail: Cannot convert 'a' to a number"},
      {"BYROW(A1:A2,LAMBDA(a,b,a))", "fail: LAMBDA: expected 2 args, got 1"},
      {"MAP(A1,LAMBDA(x,MAP(A1:A2,LAMBDA(y,x+y))))", "fail: Cannot convert 'a' to a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(run(c.formula, cells), c.expected);
    EXPECT_EQ(bindings_depth(), 0u);
  }
}

// Arrays given to a list argument, also nested ones that MAP builds, are
// opened into their items, as a range's cells are.
TEST(LambdaApply, ArraysOpenIntoTheirItems) {
  const CellMap cells;
  run_table(
      {
          {"SUM(MAP(SEQUENCE(3),LAMBDA(x,SEQUENCE(x))))", "Integer(10)"},
          {"COUNT(MAP(SEQUENCE(3),LAMBDA(x,SEQUENCE(x))))", "Integer(6)"},
          {"SCAN(0,SEQUENCE(3),LAMBDA(a,x,a+x))", "[Integer(1), Integer(3), Integer(6)]"},
          {"BYROW(SEQUENCE(2),LAMBDA(x,x*10))", "[Integer(10), Integer(20)]"},
          {"BYCOL(SEQUENCE(2),LAMBDA(x,y,x+y))", "Integer(3)"},
          {"SUM(SEQUENCE(2),MAP(SEQUENCE(2),LAMBDA(x,x)))", "Integer(6)"},
      },
      cells);
}

}  // namespace
