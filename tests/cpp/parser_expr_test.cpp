/*
 * Feeds short expression sources through the tokenizer and parse_expr and compares a text
 * rendering of the result with an expected string. The tables cover operator binding, primary
 * expressions and malformed input, and two further tests probe how deep an expression may nest.
 * The expr helper turns every outcome into one string, so a row can state a tree, an error
 * message, or a tree plus the token where parsing stopped.
 */
#include <gtest/gtest.h>

#include "parser/parse_internal.h"
#include "parser_tree_print.h"

namespace quorvel::vba {
namespace {

// The tree of an expression, or "error: message", then " | rest" naming the
// token the parser stopped on when it is not Eof.
std::string expr(std::string_view src) {
  Tokens t = tokenize(src);
  // The vectors are moved into the parser, so t must not be read after this line.
  Parser p{std::move(t.tokens), std::move(t.spans)};
  auto r = parse_expr(p);
  std::string out = r ? testing::print(*r) : "error: " + r.error();
  // parse_expr may succeed with input left over, and the suffix makes that visible. For "a(1).5"
  // it returns the call and stops on the dot, giving "Call(a, [1]) | Dot". Errors get no suffix.
  if (r && !p.at(TokKind::Eof)) out += " | " + tok_debug(p.peek());
  return out;
}

struct Case {
  const char* source;
  const char* tree;
};

// The rows fix the order from loosest to tightest: Xor, Or, And, Not, comparison, &, + and -, Mod,
// \, * and /, unary minus, ^. Binary operators group to the left, power included, so 2 ^ 3 ^ 2 is
// (2 ^ 3) ^ 2. A sign in front of a power negates the whole power, but a sign inside an exponent
// takes just the next operand: 2 ^ -3 ^ 2 becomes Pow(Pow(2, Neg(3)), 2).
TEST(ExprParser, Precedence) {
  const Case cases[] = {
      {"1 + 2 * 3", "Add(1, Mul(2, 3))"},
      {"2 * 3 Mod 4", "Mod(Mul(2, 3), 4)"},
      {"7 \\ 2 * 3", "IntDiv(7, Mul(2, 3))"},
      {"s & 1 + 2", "Concat(s, Add(1, 2))"},
      {"10 - 2 - 3", "Sub(Sub(10, 2), 3)"},
      {"2 ^ 3 ^ 2", "Pow(Pow(2, 3), 2)"},
      {"-2 ^ 2", "Neg(Pow(2, 2))"},
      {"2 ^ -1", "Pow(2, Neg(1))"},
      {"Not a = b Or c", "Or(Not(Eq(a, b)), c)"},
      {"a Or b And c", "Or(a, And(b, c))"},
      {"a Xor b Or c", "Xor(a, Or(b, c))"},
      {"a < b < c", "Lt(Lt(a, b), c)"},
      {"a And Not b", "And(a, Not(b))"},
      {"(1 + 2) * 3", "Mul(Add(1, 2), 3)"},
      {"a <> b", "Ne(a, b)"},
      {"a >= b And c <= d", "And(Ge(a, b), Le(c, d))"},
      {"x / y", "Div(x, y)"},
      {"1.5 + \"t\"", "Add(1.5, \"t\")"},
      {"1 - 2 Mod 3 \\ 4 * 5 ^ 6", "Sub(1, Mod(2, IntDiv(3, Mul(4, Pow(5, 6)))))"},
      {"a & b = c & d Xor e", "Xor(Eq(Concat(a, b), Concat(c, d)), e)"},
      {"-a * b", "Mul(Neg(a), b)"},
      {"a * -b ^ c", "Mul(a, Neg(Pow(b, c)))"},
      {"2 ^ -3 ^ 2", "Pow(Pow(2, Neg(3)), 2)"},
      {"Not Not a And b", "And(Not(Not(a)), b)"},
      {"x Is Nothing = y", "Eq(IsNothing(x), y)"},
  };
  // expr returns std::string, so the comparison with the const char* looks at text rather than
  // pointers.
  for (const Case& c : cases) EXPECT_EQ(expr(c.source), c.tree) << c.source;
}

// Names come out lower-cased while string contents keep their case. "Is Nothing" attaches to a
// plain name; after x.y it is left unread. Err.Number and Err.Description have nodes of their own,
// whereas Err.Source is an ordinary member read.
TEST(ExprParser, Primaries) {
  const Case cases[] = {
      {"x Is Nothing", "IsNothing(x)"},
      {"Not x Is Nothing", "Not(IsNothing(x))"},
      {"x.y Is Nothing", "MemberRead(x, y) | Ident(\"is\")"},
      {"True", "True"},
      {"FALSE", "False"},
      {"Err.Number", "ErrNumber"},
      {"Err.Description", "ErrDescription"},
      {"Err", "err"},
      {"Err.Source", "MemberRead(err, source)"},
      {"f()", "Call(f, [])"},
      {"f(1, g(2))", "Call(f, [1, Call(g, [2])])"},
      {"a(1).Name", "IndexedMemberRead(a, [1], name)"},
      {"a(1).5", "Call(a, [1]) | Dot"},
      {"obj.Value", "MemberRead(obj, value)"},
      {"obj.Font.Bold", "NestedMemberRead(obj, [font, bold])"},
      {".Value", "WithRead([value])"},
      {".Font.Size", "WithRead([font, size])"},
      {".Cells(1, 1)", "WithRead([cells]) | LParen"},
      {"MyVar", "myvar"},
  };
  for (const Case& c : cases) EXPECT_EQ(expr(c.source), c.tree) << c.source;
}

// Two rows succeed on purpose. Number2 must not match as Number, and Not is no operator to the
// right of a comparison, so it is read as a variable called not and b stays behind.
TEST(ExprParser, Failures) {
  const Case cases[] = {
      {"+1", "error: unexpected token in expression: Plus"},
      {"1 +", "error: unexpected token in expression: Eof"},
      {"1 +\n", "error: unexpected token in expression: Newline"},
      {"f(1, , 3)", "error: unexpected token in expression: Comma"},
      {"f(x:=1)", "error: expected RParen, got ColonEq"},
      {"(1 + 2", "error: expected RParen, got Eof"},
      {"Err.Number2", "MemberRead(err, number2)"},
      {"x.5", "error: expected identifier, got Int(5)"},
      {"a = Not b", "Eq(a, not) | Ident(\"b\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(expr(c.source), c.tree) << c.source;
}

TEST(ExprParser, DeepInputFailsCleanly) {
  struct Deep {
    std::string source;
    const char* what;
  };
  // Far above the 200 parentheses and 500 additions that ModerateDepthWorks requires to parse. The
  // chains matter as much as the brackets: "1+1+1" nests nothing in the source, yet each operator
  // puts the tree so far under a new node.
  const size_t n = 100000;
  const Deep cases[] = {
      {std::string(n, '(') + "1" + std::string(n, ')'), "parentheses"},
      {std::string(n, '-') + "1", "unary minus"},
      {[&] { std::string s; for (size_t i = 0; i < n; ++i) s += "Not "; return s + "x"; }(), "not"},
      {[&] { std::string s = "1"; for (size_t i = 0; i < n; ++i) s += "+1"; return s; }(), "operator chain"},
      {[&] { std::string s = "2"; for (size_t i = 0; i < n; ++i) s += "^2"; return s; }(), "power chain"},
      {[&] { std::string s; for (size_t i = 0; i < n; ++i) s += "f("; return s + "1" + std::string(n, ')'); }(),
       "nested calls"},
  };
  for (const Deep& c : cases) {
    // The label is printed instead of the source, which runs to 100000 characters or more.
    EXPECT_EQ(expr(c.source), "error: expression too deeply nested") << c.what;
  }
}

TEST(ExprParser, ModerateDepthWorks) {
  std::string s = std::string(200, '(') + "1" + std::string(200, ')');
  EXPECT_EQ(expr(s), "1");
  std::string chain = "1";
  for (int i = 0; i < 500; ++i) chain += "+1";
  Tokens t = tokenize(chain);
  Parser p{std::move(t.tokens), std::move(t.spans)};
  auto r = parse_expr(p);
  ASSERT_TRUE(r);
  // The first literal has depth 1 and each of the 500 additions adds one level, hence 501.
  EXPECT_EQ(r->depth, 501u);
  Expr copy = *r;  // deep copy
  EXPECT_EQ(testing::print(copy), testing::print(*r));
}

}  // namespace
}  // namespace quorvel::vba
