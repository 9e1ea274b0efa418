/*
 * Checks the formula parser by printing its trees back as text and by comparing its failure
 * messages word for word. Further tests cover the conversion between column letters and numbers,
 * the rectangles collected from a tree's references, and the order in which a tree is walked. The
 * last ones use nested and chained input of up to a million terms, to show that parsing,
 * evaluating, walking and dropping a tree do not exhaust the stack.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <variant>

#include "formula/formula.h"
#include "types/numtext.h"

using namespace quorvel;
using namespace quorvel::formula;

namespace {

const char* op_text(FormulaOp op) {
  // Indexed by the enumerator's value, so the order must follow FormulaOp; an operator added there
  // needs its entry here, or the lookup gives the wrong text or reads past the end.
  static const char* const kOps[] = {"+", "-", "*", "/", "=", "<>", "<", "<=", ">", ">=", "&"};
  return kOps[static_cast<int>(op)];
}

// Puts parentheses around each binary node, so the grouping the parser chose becomes visible:
// 1+2*3 prints as (1+(2*3)). References print column first, then row. It recurses into operands,
// so it suits the short formulas of the table and not the very deep trees built further down.
std::string show(const FormulaExpr& e) {
  if (auto* n = e.get_if<FormulaExpr::Number>()) return format_shortest(n->value);
  if (auto* t = e.get_if<FormulaExpr::Text>()) return "\"" + t->value + "\"";
  if (auto* b = e.get_if<FormulaExpr::Bool>()) return b->value ? "TRUE" : "FALSE";
  if (auto* r = e.get_if<FormulaExpr::CellRef>()) {
    return "Ref(" + std::to_string(r->col) + "," + std::to_string(r->row) + ")";
  }
  if (auto* g = e.get_if<FormulaExpr::Range>()) {
    return "Range(" + std::to_string(g->col1) + "," + std::to_string(g->row1) + "," + std::to_string(g->col2) + "," +
           std::to_string(g->row2) + ")";
  }
  if (auto* b = e.get_if<FormulaExpr::Binary>()) {
    return "(" + show(*b->left) + op_text(b->op) + show(*b->right) + ")";
  }
  if (auto* n = e.get_if<FormulaExpr::Neg>()) return "-" + show(*n->operand);
  // Call is what remains once the other kinds are ruled out; a new node kind has to be tested
  // above this line.
  const auto& c = e.as<FormulaExpr::Call>();
  std::string s = c.name + "(";
  for (size_t i = 0; i < c.args.size(); ++i) s += (i ? "," : "") + show(c.args[i]);
  return s + ")";
}

// One of tree and message is set in each row, and the loop picks its checks by whether tree is
// null.
struct ParseCase {
  const char* text;
  const char* tree;     // expected tree, or nullptr
  const char* message;  // expected failure, or nullptr
};

}  // namespace

TEST(FormulaParser, TreesAndMessages) {
  // From loosest to tightest the operators bind as comparisons, &, + and -, * and /, so 1=2&3+4*5
  // becomes (1=(2&(3+(4*5)))); equal ones group to the left. Range corners stay in the order
  // written, as B3:A1 shows. Positions in messages count characters, not bytes: in "é"x the x is
  // at 3 although é takes two bytes. A name followed by a parenthesis is a call even when it looks
  // like a cell, as in A1 (2).
  const ParseCase cases[] = {
      {"=SUM(A1:B2, 3)", "SUM(Range(1,1,2,2),3)", nullptr},
      {" ==a1 ", "Ref(1,1)", nullptr},
      {"B3:A1", "Range(2,3,1,1)", nullptr},
      {"A1:5", "Range(1,1,0,5)", nullptr},
      {"A1:B", nullptr, "cannot parse integer from empty string"},
      {"A0", "Ref(1,0)", nullptr},
      {"A4294967295", "Ref(1,4294967295)", nullptr},
      {"A4294967296", nullptr, "number too large to fit in target type"},
      {"true", "TRUE", nullptr},
      {"FaLsE", "FALSE", nullptr},
      {"TRUE()", "TRUE()", nullptr},
      {"x.y1", "X.Y1()", nullptr},
      {"norm.s.dist(1)", "NORM.S.DIST(1)", nullptr},
      {"A1 (2)", "A1(2)", nullptr},
      {"log10(100)", "LOG10(100)", nullptr},
      {"pi", "PI()", nullptr},
      {"1e3", nullptr, "Unexpected input at position 1: 'e3'"},
      {".5", nullptr, "Unexpected character: '.'"},
      {"\"a\"\"b\"", "\"a\"b\"", nullptr},
      {"\"abc", nullptr, "Unterminated string literal"},
      {"1+2&3", "((1+2)&3)", nullptr},
      {"1<2=TRUE", "((1<2)=TRUE)", nullptr},
      {"1-2-3", "((1-2)-3)", nullptr},
      {"1+2*3", "(1+(2*3))", nullptr},
      {"1<=2<>3>=4", "(((1<=2)<>3)>=4)", nullptr},
      {"1=2&3+4*5", "(1=(2&(3+(4*5))))", nullptr},
      {"1*2+3&4=5", "((((1*2)+3)&4)=5)", nullptr},
      {"1 / 2 - 3 * 4 <> 5 & 6", "(((1/2)-(3*4))<>(5&6))", nullptr},
      {"=", nullptr, "Unexpected end of formula"},
      {"", nullptr, "Unexpected end of formula"},
      {"1+", nullptr, "Unexpected end of formula"},
      {"1 2", nullptr, "Unexpected input at position 2: '2'"},
      {"Sheet1!A1", nullptr, "sheet references such as 'Sheet1!A1' are not supported in formulas"},
      {"SUM(Sales!M2:M6)", nullptr, "sheet references such as 'Sales!M2:M6' are not supported in formulas"},
      {"1+'Q1 ''24'!$B$2*2", nullptr, "sheet references such as ''Q1 ''24'!$B$2' are not supported in formulas"},
      {"Sales!", nullptr, "Unexpected input at position 5: '!'"},
      {"$A$1", nullptr, "Unexpected character: '$'"},
      {"--1", nullptr, "Unexpected character: '-'"},
      {"+-1", nullptr, "Unexpected character: '-'"},
      {"1--1", "(1--1)", nullptr},
      {"2*-3", "(2*-3)", nullptr},
      {"1.", "1", nullptr},
      {"000012", "12", nullptr},
      {"999999999999999", "999999999999999", nullptr},
      {"9007199254740993", "9007199254740992", nullptr},
      {"123456789012345678901", "123456789012345680000", nullptr},
      {"-(2)+SUM(1,-3,(4))", "(-2+SUM(1,-3,4))", nullptr},
      {"1.2.3", nullptr, "Unexpected input at position 3: '.3'"},
      {"(1", nullptr, "Expected ')'"},
      {"((1)", nullptr, "Expected ')'"},
      {"SUM(1", nullptr, "Expected ')' after arguments of 'SUM'"},
      {"sum(1;2)", nullptr, "Expected ')' after arguments of 'SUM'"},
      {"F(1,,2)", nullptr, "Unexpected character: ','"},
      {"F(,1)", nullptr, "Unexpected character: ','"},
      {"F(1,)", nullptr, "Unexpected character: ')'"},
      {"F( )", "F()", nullptr},
      {"\t1 +\t2 ", "(1+2)", nullptr},
      {"1\n+2", nullptr, "Unexpected input at position 1: '\n+2'"},
      {"é", nullptr, "Unexpected character: 'é'"},
      {"\"é\"x", nullptr, "Unexpected input at position 3: 'x'"},
      {"ZZZZZZZ1", "Ref(4294967295,1)", nullptr},
      {"XFD1048576", "Ref(16384,1048576)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_formula(c.text);
    if (c.tree) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(show(*r), c.tree);
    } else {
      // The streamed text is built when the assertion fails, which is when a tree exists, so show
      // never reads a missing one.
      ASSERT_FALSE(r.has_value()) << show(*r);
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

TEST(FormulaParser, ColumnLetters) {
  EXPECT_EQ(col_letters_to_num(""), 0u);
  EXPECT_EQ(col_letters_to_num("A"), 1u);
  EXPECT_EQ(col_letters_to_num("Z"), 26u);
  EXPECT_EQ(col_letters_to_num("AA"), 27u);
  // Letters are digits from 1 to 26 in base 26, without a zero: X, F, D give 24 * 676 + 6 * 26 + 4
  // = 16384.
  EXPECT_EQ(col_letters_to_num("XFD"), 16384u);
  EXPECT_EQ(col_letters_to_num("MWLQKWU"), 4294967295u);
  // Letters beyond the 32-bit range stop at the largest value instead of wrapping, which is why
  // ZZZZZZZ1 in the table above parses with column 4294967295.
  EXPECT_EQ(col_letters_to_num("ZZZZZZZZZZZZ"), 4294967295u);
  EXPECT_EQ(col_to_letter(4294967295u), "MWLQKWU");
  EXPECT_EQ(num_to_col_letter(28), "AB");
  EXPECT_EQ(col_to_letter(0), "");
}

TEST(FormulaParser, ReferencesAsRectangles) {
  auto t = parse_formula("SUM(B3:A1, C5) + IF(1, D1:D1048576, E2)");
  ASSERT_TRUE(t.has_value());
  // Both branches of IF are collected although its condition is the constant 1: the references
  // come from the tree, not from an evaluation.
  auto refs = formula_refs(*t);
  ASSERT_EQ(refs.size(), 4u);
  // Rect takes the top row, left column, bottom row and right column, so the reversed corners of
  // B3:A1 come out sorted.
  EXPECT_EQ(refs[0], (Rect{1, 1, 3, 2}));
  EXPECT_EQ(refs[1], (Rect{5, 3, 5, 3}));
  EXPECT_EQ(refs[2], (Rect{1, 4, 1048576, 4}));
  EXPECT_EQ(refs[3], (Rect{2, 5, 2, 5}));
}

// Every node kind is walked, a node before its operands and operands left to
// right; trees deeper than any parse gives are walked and dropped without
// recursion.
TEST(FormulaParser, EveryNodeWalkedInTreeOrder) {
  static const char* const kKinds[] = {"Number", "Text", "Bool", "CellRef", "Range", "Binary", "Neg", "Call"};
  // node.index() picks the name from kKinds, so the names must stand in the variant's order. This
  // check catches an added or removed kind, but not two that changed places.
  static_assert(std::size(kKinds) == std::variant_size_v<FormulaExpr::Node>);
  auto t = parse_formula("-SUM(A1, B1:C2, \"t\", TRUE, 2*3)");
  ASSERT_TRUE(t.has_value());
  std::string order;
  for_each_node(*t, [&](const FormulaExpr& e) { order += std::string(order.empty() ? "" : " ") + kKinds[e.node.index()]; });
  EXPECT_EQ(order, "Neg Call CellRef Range Text Bool Binary Number Number");

  // Calls hold their operands in a vector and Neg holds its own through a pointer, so both ways of
  // owning a child are built to the same depth.
  for (bool calls : {false, true}) {
    FormulaExpr deep = FormulaExpr::Number{1};
    for (int i = 0; i < 300000; ++i) {
      if (calls) {
        FormulaExpr::Call c{"ABS", {}};
        // Each round wraps the whole tree built so far, and moving it keeps the cost of a round
        // independent of the depth.
        c.args.push_back(std::move(deep));
        deep = std::move(c);
      } else {
        deep = FormulaExpr::Neg{std::make_unique<FormulaExpr>(std::move(deep))};
      }
    }
    size_t nodes = 0;
    for_each_node(deep, [&](const FormulaExpr&) { ++nodes; });
    // The 300000 wrappers and the innermost number. The tree is destroyed at the end of this
    // round, so its destructor is tested as well.
    EXPECT_EQ(nodes, 300001u);
  }
}

TEST(FormulaParser, DeepNestingFailsCleanly) {
  std::string open(100000, '(');
  std::string text = open + "1" + std::string(100000, ')');
  auto r = parse_formula(text);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Formula too deeply nested");

  // Calls nest by another route than plain parentheses and must meet the same depth limit.
  std::string calls;
  for (int i = 0; i < 100000; ++i) calls += "ABS(";
  auto r2 = parse_formula(calls + "1" + std::string(100000, ')'));
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error(), "Formula too deeply nested");

  // Moderate depth parses.
  auto r3 = parse_formula(std::string(200, '(') + "1" + std::string(200, ')'));
  ASSERT_TRUE(r3.has_value());
}

TEST(FormulaParser, LongChainsParseEvaluateAndDrop) {
  std::string text = "1";
  text.reserve(2000000);
  // Starts at 1 because the text already holds the first term; 999999 additions make a million
  // ones and a text of 1999999 bytes, within the room reserved.
  for (int i = 1; i < 1000000; ++i) text += "+1";
  CellMap cells;
  {
    auto t = parse_formula(text);
    ASSERT_TRUE(t.has_value());
    // The additions group to the left, so the tree is about a million levels deep on one side, and
    // an evaluation that recursed into left operands would run out of stack.
    auto v = evaluate(*t, cells);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->as<int64_t>(), 1000000);
    EXPECT_EQ(formula_refs(*t).size(), 0u);
  }
  // A right-leaning chain of concatenations inside parentheses nests; a flat
  // one of mixed operators stays a loop.
  std::string mixed = "A1";
  // Since * binds tighter than &, each round adds one short product to a left-leaning chain of &
  // nodes, so the parser switches precedence levels 300000 times without nesting.
  for (int i = 0; i < 300000; ++i) mixed += "*1&\"\"";
  auto t = parse_formula(mixed);
  ASSERT_TRUE(t.has_value());
  // A1 is the leftmost leaf at the bottom of the chain, so finding it means the walk went all the
  // way down.
  EXPECT_EQ(formula_refs(*t).size(), 1u);
}
