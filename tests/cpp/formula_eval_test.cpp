/*
 * Checks the evaluator itself: operators and coercions, the LET and LAMBDA scopes, the nesting
 * limit and the clean-up of non-finite results. Most cases run as formula text over a small sheet,
 * while the coercion helpers and the binding stack are also driven directly. Bindings live on a
 * per-thread stack that outlasts a single evaluation, so each test that pushes a frame must pop it
 * again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "formula/bindings.h"
#include "formula/formula.h"
#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

CellMap base_sheet() {
  // A1 is left out so that formulas can refer to an empty cell. B1 and B2 hold the same number as
  // a date and as a float, which equality tells apart.
  return sheet({{"A2", 1.5},
                {"A3", "text"},
                {"B1", Date{45000}},
                {"B2", 45000.0},
                {"C1", 5},
                {"C2", true},
                {"C3", ExcelError::NA},
                {"D1", 1},
                {"D2", 2},
                {"D3", 3}});
}

}  // namespace

TEST(FormulaEval, OperatorsAndCoercions) {
  // An empty cell adds as 0 but does not equal 0 or "". Whole results become integers, so 0.5+0.5
  // is Integer(1), and so do literals: B1=45000.0 is true, while the float stored in B2 does not
  // equal the date. Ordering converts both sides to numbers, so "2"<"10" is true and "a"<"b"
  // fails. Equality of text ignores case only for ASCII letters. With an error on each side, the
  // left one wins.
  run_table(
      {
          {"=2/1", "Integer(2)"},
          {"=1/3", "Float(0.3333333333333333)"},
          {"=1/0", "Error(DivZero)"},
          {"=1/-0", "Error(DivZero)"},
          {"=2.0", "Integer(2)"},
          {"=0.5+0.5", "Integer(1)"},
          {"=1-2-3", "Integer(-4)"},
          {"=2*-3", "Integer(-6)"},
          {"=1+2&3", "Str(\"33\")"},
          {"=A1=0", "Boolean(false)"},
          {"=A1+0", "Integer(0)"},
          {"=A1&\"x\"", "Str(\"x\")"},
          {"=-A1", "fail: Unary minus on non-numeric value: "},
          {"=-\"a\"", "fail: Unary minus on non-numeric value: a"},
          {"=-TRUE", "fail: Unary minus on non-numeric value: True"},
          {"=-NA()", "fail: Unary minus on non-numeric value: #N/A"},
          {"=-B1", "fail: Unary minus on non-numeric value: 2023-03-15"},
          {"=-A2", "Float(-1.5)"},
          {"=-(1)", "Integer(-1)"},
          {"=1=\"1\"", "Boolean(false)"},
          {"=\"abc\"=\"ABC\"", "Boolean(true)"},
          {"=\"é\"=\"É\"", "Boolean(false)"},
          {"=\"a\"<\"b\"", "fail: Cannot convert 'a' to a number"},
          {"=\"2\"<\"10\"", "Boolean(true)"},
          {"=\" 5\"+1", "fail: Cannot convert ' 5' to a number"},
          {"=\"1e3\"+1", "Integer(1001)"},
          {"=\".5\"*2", "Integer(1)"},
          {"=\"inf\"+0", "fail: Cannot convert 'inf' to a number"},
          {"=\"nan\"*1", "fail: Cannot convert 'nan' to a number"},
          {"=-\"inf\"", "fail: Unary minus on non-numeric value: inf"},
          {"=\"1e308\"*10", "Error(Num)"},
          {"=\"1e308\"/0.1", "Error(Num)"},
          {"=\"1,000\"+0", "fail: Cannot convert '1,000' to a number"},
          {"=TRUE&\"\"", "Str(\"True\")"},
          {"=TRUE+1", "Integer(2)"},
          {"=NA()=NA()", "Error(NA)"},
          {"=NA()+(1/0)", "Error(NA)"},
          {"=(1/0)+NA()", "Error(DivZero)"},
          {"=1+C3", "Error(NA)"},
          {"=B1=45000", "Boolean(true)"},
          {"=B1=45000.0", "Boolean(true)"},
          {"=B2=B1", "Boolean(false)"},
          {"=B1+1", "Integer(45001)"},
          {"=A1:B2", "fail: Range cannot be used as a scalar value"},
          {"=1=1=TRUE", "Boolean(true)"},
          {"=1<2=TRUE", "Boolean(true)"},
          {"=A2>=1.5", "Boolean(true)"},
          {"=A3<>\"TEXT\"", "Boolean(false)"},
          {"=A1=\"\"", "Boolean(false)"},
          {"=\"nan\"<1", "fail: Cannot convert 'nan' to a number"},
          {"=C2*3", "Integer(3)"},
          {"=1&2.5", "Str(\"12.5\")"},
          {"=100000000000000000000*10", "Float(1e21)"},
          {"=9223372036854775807+1", "Integer(9223372036854775807)"},
          {"=C3&\"\"", "Error(NA)"},
          {"=FOO(1/0)", "Error(Name)"},
          {"=FOO()", "Error(Name)"},
          {"=TRUE()", "Error(Name)"},
          {"=ABCDEFGHIJKLMNOPQ(1)", "Error(Name)"},
          {"=LAMBDA(x, x+1)", "Str(\"#LAMBDA\")"},
      },
      base_sheet());
}

TEST(FormulaEval, SharedCoercions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Nested arrays are flattened into one comma-separated list.
  EXPECT_EQ(to_str(Variant(Array{Variant(1), Variant("a"), Variant(Array{Variant(2), Variant(3)})})), "1, a, 2, 3");
  // Differs from the & operator, which writes a boolean as "True" or "False"; the two conversions
  // must not be swapped.
  EXPECT_EQ(to_str(Variant(false)), "FALSE");
  EXPECT_EQ(to_str(Variant(Record{})), "[Record]");
  EXPECT_EQ(to_str(Variant(1e21)), "1000000000000000000000");
  EXPECT_EQ(to_str(Variant(nan)), "NaN");
  EXPECT_EQ(to_str(Variant(Date{45000})), "2023-03-15");
  EXPECT_EQ(to_str(Variant(Null{})), "");

  // NaN and the date with serial 0 count as true, so truthiness is more than a test for non-zero.
  EXPECT_TRUE(is_truthy(Variant(nan)));
  EXPECT_TRUE(is_truthy(Variant(Date{0})));
  EXPECT_FALSE(is_truthy(Variant(ExcelError::NA)));
  EXPECT_FALSE(is_truthy(Variant(Null{})));
  EXPECT_FALSE(is_truthy(Variant(Array{})));
  // Text is judged by being non-empty, not by what it says.
  EXPECT_TRUE(is_truthy(Variant("FALSE")));

  EXPECT_FALSE(variant_eq(Variant(Empty{}), Variant(0)));
  EXPECT_TRUE(variant_eq(Variant(Empty{}), Variant(Empty{})));
  // Errors, Null and NaN are not equal even to themselves, whereas two empty cells are.
  EXPECT_FALSE(variant_eq(Variant(ExcelError::NA), Variant(ExcelError::NA)));
  EXPECT_FALSE(variant_eq(Variant(Null{}), Variant(Null{})));
  EXPECT_FALSE(variant_eq(Variant(nan), Variant(nan)));
  // A date equals the integer with its serial but not the float with the same value.
  EXPECT_FALSE(variant_eq(Variant(45000.0), Variant(Date{45000})));
  EXPECT_TRUE(variant_eq(Variant(Date{3}), Variant(3)));

  EXPECT_EQ(to_float(Variant(Array{})).error(), "Cannot convert array to number");
  EXPECT_EQ(to_float(Variant(Record{})).error(), "Cannot convert record to number");
  // The failure carries the error's own text, which is how messages such as "fail: #DIV/0!" arise.
  EXPECT_EQ(to_float(Variant(ExcelError::DivZero)).error(), "#DIV/0!");

  EXPECT_TRUE(compare_element(FormulaOp::Lt, Variant(1), Variant("2")));
  // There is no failure channel here: text that cannot be converted simply makes the comparison
  // false.
  EXPECT_FALSE(compare_element(FormulaOp::Lt, Variant("x"), Variant(2)));
  EXPECT_FALSE(compare_element(FormulaOp::Ge, Variant(nan), Variant(2)));
  EXPECT_TRUE(compare_element(FormulaOp::Eq, Variant("A"), Variant("a")));
  EXPECT_TRUE(compare_element(FormulaOp::Ne, Variant(1), Variant("1")));
  EXPECT_TRUE(compare_element(FormulaOp::Add, Variant(3), Variant(ExcelError::NA)));
}

TEST(FormulaEval, LetAndLambdaScopes) {
  CellMap cells = sheet({{"A1", 1}, {"A2", 2}, {"A3", 3}});
  // The values of one LET do not see its other names, so y = x+1 gives a name error; a nested LET
  // is needed. A repeated name takes its last value. An inner x hides the outer one only inside
  // its own LET, so the sum is 2 + 1 = 3. A bound name also answers a call without arguments, as
  // PI() does, but not one with arguments, as f(2) shows. x1 is rejected because it reads as a
  // cell reference.
  run_table(
      {
          {"=LET(x, 2, x*3)", "Integer(6)"},
          {"=LET(x, 1, x, 2, x)", "Integer(2)"},
          {"=LET(x, 1, y, x+1, y)", "Error(Name)"},
          {"=LET(pi, 3, PI())", "Integer(3)"},
          {"=LET(pi, 3, pi)", "Integer(3)"},
          {"=LET(x1, 5, x1)", "fail: LET: name arguments must be identifiers"},
          {"=LET(x(), 5, 1)", "Integer(1)"},
          {"=LET(x(1), 5, 1)", "fail: LET: name arguments must be identifiers"},
          {"=LET(x, 5)", "fail: LET requires an odd number of arguments: LET(name, val, ..., result)"},
          {"=LET(x, 1, y, 2)", "fail: LET requires an odd number of arguments: LET(name, val, ..., result)"},
          {"=LET(x, 1, LET(x, 2, x) + x)", "Integer(3)"},
          {"=LET(x, 1, LET(y, 2, x + y))", "Integer(3)"},
          {"=LET(f, LAMBDA(x, x+1), f(2))", "Error(Name)"},
          {"=LET(f, LAMBDA(x, x+1), f)", "Str(\"#LAMBDA\")"},
          {"=LET(x, 1, x/\"a\")", "fail: Cannot convert 'a' to a number"},
          {"=LET(x, 1/\"a\", 2)", "fail: Cannot convert 'a' to a number"},
          {"=LET(x, A1:A2, 2)", "fail: Range cannot be used as a scalar value"},
      },
      cells);
  // The failing rows above must have removed their frames too; a leaked one would let the next
  // formula find X.
  EXPECT_EQ(bindings_depth(), 0u);
  EXPECT_EQ(run("=X()", cells), "Error(Name)");

  auto apply = [&](const char* text, std::vector<Variant> values) {
    auto tree = parse_formula(text);
    // Not a fatal assertion, because those return without a value and cannot be used in a lambda
    // that returns a string.
    EXPECT_TRUE(tree.has_value());
    auto r = call_lambda(*tree, std::move(values), cells);
    return r ? debug_text(*r) : "fail: " + r.error();
  };
  EXPECT_EQ(apply("LAMBDA(a, b, a+b)", {Variant(1), Variant(2)}), "Integer(3)");
  // With a repeated parameter the last value wins, as in LET.
  EXPECT_EQ(apply("LAMBDA(a, a, a)", {Variant(1), Variant(2)}), "Integer(2)");
  EXPECT_EQ(apply("LAMBDA(a, b, a+b)", {Variant(1)}), "fail: LAMBDA: expected 2 args, got 1");
  EXPECT_EQ(apply("LAMBDA(a)", {Variant(1)}), "fail: LAMBDA requires at least 2 arguments");
  EXPECT_EQ(apply("LAMBDA(1, 2)", {Variant(1)}), "fail: LAMBDA: parameter names must be identifiers");
  EXPECT_EQ(apply("SUM(1)", {}), "fail: expected a LAMBDA expression");
  EXPECT_EQ(apply("lambda(v, v/\"a\")", {Variant(1)}), "fail: Cannot convert 'a' to a number");
  // Covers the calls that failed, including the one that broke off inside the body.
  EXPECT_EQ(bindings_depth(), 0u);

  // Dynamic scoping: a lambda body sees the enclosing LET.
  push_bindings({{"Y", Variant(10)}});
  // The frame is keyed by uppercase Y although the body writes y, so names are looked up in
  // uppercase: 1 + 10 = 11.
  EXPECT_EQ(apply("LAMBDA(v, v+y)", {Variant(1)}), "Integer(11)");
  pop_bindings();
  pop_bindings();  // popping an empty stack does nothing
  EXPECT_EQ(bindings_depth(), 0u);
}

TEST(FormulaEval, BindingsArePerThread) {
  // Pushed on this thread only; the formula run on the other thread must not find X.
  push_bindings({{"X", Variant(1)}});
  std::string other;
  std::thread t([&] { other = run("=X", CellMap{}); });
  // The other thread writes the string, so it may be read only after the join.
  t.join();
  EXPECT_EQ(other, "Error(Name)");
  EXPECT_EQ(run("=X", CellMap{}), "Integer(1)");
  // Without this the binding would stay visible to later tests on the same thread.
  pop_bindings();
}

TEST(FormulaEval, DeepEvaluationFailsCleanly) {
  // A tree far deeper than any parse allows: evaluation stops with the
  // message, and dropping the tree uses no deep recursion.
  FormulaExpr tree(FormulaExpr::Number{1});
  // Built in a loop because the parser would refuse this depth. Each round moves the current tree
  // into a new node and then stores that node back as the root.
  for (int i = 0; i < 1000000; ++i) {
    tree = FormulaExpr(FormulaExpr::Neg{std::make_unique<FormulaExpr>(std::move(tree))});
  }
  auto v = evaluate(tree, CellMap{});
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), "Formula too deeply nested");
  // Collecting references has to cope with the same million levels; the tree has none to report.
  EXPECT_TRUE(formula_refs(tree).empty());

  // A moderate depth evaluates.
  auto ok = parse_formula(std::string(100, '(') + "-(-(2))" + std::string(100, ')'));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(debug_text(*evaluate(*ok, CellMap{})), "Integer(2)");

  // On a small thread stack the guard still answers with the message.
  std::string msg;
  std::thread t([&] {
    auto r = parse_formula(std::string(100000, '(') + "1" + std::string(100000, ')'));
    // The outcome is copied out and checked after the join, so the parse alone runs on the
    // thread's stack.
    msg = r ? "parsed" : r.error();
  });
  t.join();
  EXPECT_EQ(msg, "Formula too deeply nested");
}

// A function's result never carries NaN or infinity, in an array neither.
TEST(FormulaEval, NonFiniteResultsBecomeNum) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The non-finite values are placed straight into cells, since arithmetic would already have
  // turned them into errors. They sit at two depths of the array, next to values that must come
  // through unchanged.
  CellMap cells = sheet({{"A1", Variant(Array{Variant(1.5), Variant(inf), Variant(Array{Variant(nan), Variant("x")})})},
                         {"D2", -inf},
                         {"D3", nan}});
  // IFERROR gives Num rather than its fallback 0: it receives a plain NaN, which is not an error
  // value, and the replacement is made on what it returns.
  run_table(
      {
          {"=IF(TRUE, A1)", "[Float(1.5), Error(Num), [Error(Num), Str(\"x\")]]"},
          {"=IF(TRUE, D2)", "Error(Num)"},
          {"=IFERROR(D3, 0)", "Error(Num)"},
          {"=ABS(D2)", "Error(Num)"},
          {"=D3+1", "Error(Num)"},
      },
      cells);
}
