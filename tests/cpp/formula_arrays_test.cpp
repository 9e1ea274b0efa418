// UNIQUE and SORT against their plain definitions, on random mixed columns:
// UNIQUE must keep exactly what a pairwise walk with formula equality keeps,
// SORT must be a stable ordering of numbers, texts, Booleans and errors, with
// Empty and NaN last.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formula/functions/contract.h"
#include "formula_test_util.h"
#include "types/unicode.h"

using namespace quorvel;
using namespace quorvel::formula;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values whose equality crosses kinds: 1 equals 1.0 and Date 1, which differ;
// 2^53 + 1 equals 2^53 as a float only; texts fold ASCII case only.
std::vector<Variant> pool() {
  return {Variant(int64_t{1}),
          Variant(1.0),
          Variant(Date{1}),
          Variant(int64_t{0}),
          Variant(-0.0),
          Variant(0.0),
          Variant(Date{0}),
          Variant(int64_t{9007199254740992}),
          Variant(int64_t{9007199254740993}),
          Variant(9007199254740992.0),
          Variant(2.5),
          Variant(kNaN),
          Variant("a"),
          Variant("A"),
          Variant("\xC3\xA9"),
          Variant("\xC3\x89"),
          Variant("1"),
          Variant(true),
          Variant(false),
          Variant(),
          Variant(ExcelError::NA),
          Variant(Null{})};
}

CellMap column(const std::vector<Variant>& values) {
  CellMap cells;
  for (size_t i = 0; i < values.size(); ++i) {
    cells[CellKey{static_cast<uint32_t>(i + 1), 1}] = CellContent{std::nullopt, values[i]};
  }
  return cells;
}

// What a formula shows of a value: the engine turns NaN in a result to #NUM!.
std::string shown(const Variant& v) {
  if (const double* d = v.get_if<double>(); d && std::isnan(*d)) return debug_text(Variant(ExcelError::Num));
  return debug_text(v);
}

std::vector<Variant> as_list(const Variant& v) {
  if (v.is_empty()) return {};
  if (const Array* a = v.get_if<Array>()) return *a;
  return {v};
}

Variant eval_text(const std::string& text, const CellMap& cells) {
  auto tree = parse_formula(text);
  EXPECT_TRUE(tree.has_value());
  auto v = evaluate(*tree, cells);
  EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
  return v ? *v : Variant();
}

// Texts whose order needs their whole lower-cased form: alike or differing
// in the first eight bytes, NUL bytes, lower forms of another length (U+0130
// and U+212A, equal to "i\u0307x" and "k1" once lowered), a final sigma, bytes
// past ASCII, and texts that only look numeric.
std::vector<Variant> text_pool() {
  return {Variant("abcdefgh"),
          Variant("ABCDEFGH"),
          Variant("abcdefghi"),
          Variant("ABCDEFGHI"),
          Variant("abcdefghiJ"),
          Variant("abcdefghij"),
          Variant("abcdefgg"),
          Variant("abcdefg"),
          Variant("a"),
          Variant(std::string("a\0", 2)),
          Variant(std::string("A\0b", 3)),
          Variant(std::string("abcdefgh\0", 9)),
          Variant("\xC4\xB0X"),
          Variant("i\xCC\x87x"),
          Variant("\xE2\x84\xAA" "1"),
          Variant("K1"),
          Variant("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"),
          Variant("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"),
          Variant("~"),
          Variant("\xC3\xA9"),
          Variant(" 1"),
          Variant("+1"),
          Variant(".5"),
          Variant("-"),
          Variant("."),
          Variant("1e3"),
          Variant("e3"),
          Variant(int64_t{3}),
          Variant(true)};
}

std::vector<Variant> random_column(std::mt19937& rng, size_t n, const std::vector<Variant>& values = pool()) {
  std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
  std::vector<Variant> out;
  for (size_t i = 0; i < n; ++i) out.push_back(values[pick(rng)]);
  return out;
}

std::string rows(size_t n) { return "A1:A" + std::to_string(n); }

TEST(ArrayFunctions, UniqueMatchesThePairwiseDefinition) {
  std::mt19937 rng(19);
  for (int round = 0; round < 300; ++round) {
    const std::vector<Variant> values = random_column(rng, 1 + static_cast<size_t>(round % 40));
    std::vector<Variant> expected;
    for (const Variant& v : values) {
      if (v.is_empty()) continue;
      bool repeat = false;
      for (const Variant& k : expected) repeat = repeat || variant_eq(v, k);
      if (!repeat) expected.push_back(v);
    }
    const std::vector<Variant> got = as_list(eval_text("=UNIQUE(" + rows(values.size()) + ")", column(values)));
    ASSERT_EQ(got.size(), expected.size()) << "round " << round;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(debug_text(got[i]), shown(expected[i]));
  }
}

// A value's class and place in it, as SORT orders them: numbers (numeric
// texts by their number), texts by their lower case, Booleans, errors; Empty,
// Null and NaN (group 4) after all others in either direction.
struct RefKey {
  int group = 4;
  double number = 0;
  std::string text;
};

RefKey key_of(const Variant& v) {
  if (v.is_empty() || v.is<Null>()) return {};
  if (v.is<bool>()) return {2, v.as<bool>() ? 1.0 : 0.0, {}};
  if (v.is<ExcelError>()) return {3, 0, {}};
  if (const std::string* s = v.get_if<std::string>(); s && !read_number_text(*s)) return {1, 0, to_lower(*s)};
  const double d = *to_float(v);
  if (std::isnan(d)) return {};
  return {0, d, {}};
}

bool ref_before(const RefKey& a, const RefKey& b, bool descending) {
  if (a.group == 4 || b.group == 4) return a.group < b.group;
  const RefKey& x = descending ? b : a;
  const RefKey& y = descending ? a : b;
  if (x.group != y.group) return x.group < y.group;
  if (x.number != y.number) return x.number < y.number;
  return x.text < y.text;
}

// The reference takes, again and again, the earliest remaining value with
// the first key in the direction's order.
std::vector<size_t> reference_order(const std::vector<RefKey>& keys, bool descending) {
  std::vector<bool> used(keys.size());
  std::vector<size_t> order;
  for (size_t round = 0; round < keys.size(); ++round) {
    size_t best = keys.size();
    for (size_t i = 0; i < keys.size(); ++i) {
      if (used[i]) continue;
      if (best == keys.size() || ref_before(keys[i], keys[best], descending)) best = i;
    }
    used[best] = true;
    order.push_back(best);
  }
  return order;
}

void expect_sorted_as_reference(const std::vector<Variant>& values) {
  std::vector<RefKey> keys;
  for (const Variant& v : values) keys.push_back(key_of(v));
  for (bool descending : {false, true}) {
    const std::string text = "=SORT(" + rows(values.size()) + (descending ? ",1,-1)" : ")");
    const std::vector<Variant> got = as_list(eval_text(text, column(values)));
    const std::vector<size_t> order = reference_order(keys, descending);
    ASSERT_EQ(got.size(), order.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(debug_text(got[i]), shown(values[order[i]])) << text << " at " << i;
    }
  }
}

TEST(ArrayFunctions, SortIsStableWithNaNLast) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    expect_sorted_as_reference(random_column(rng, 2 + static_cast<size_t>(round % 30)));
  }
}

TEST(ArrayFunctions, SortRanksTextsByTheirWholeLowerCase) {
  expect_sorted_as_reference(text_pool());
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    expect_sorted_as_reference(random_column(rng, 2 + static_cast<size_t>(round % 40), text_pool()));
  }
}

// The cap admits exactly kMaxResultValues values; counts past 2^64 keep
// their digits in the message.
TEST(ArrayFunctions, ResultCapBoundary) {
  EXPECT_EQ(result_size("SEQUENCE", kMaxResultValues).value(), kMaxResultValues);
  EXPECT_EQ(result_size("SEQUENCE", 0).value(), 0u);
  EXPECT_EQ(result_size("WRAPROWS", kMaxResultValues + 1).error(),
            "WRAPROWS: result too large (1000001 values); maximum is 1,000,000");
  const unsigned __int128 huge = static_cast<unsigned __int128>(UINT64_MAX) * UINT64_MAX;
  EXPECT_EQ(result_size("TRANSPOSE", huge).error(),
            "TRANSPOSE: result too large (340282366920938463426481119284349108225 values); maximum is 1,000,000");
}

// An Array held in a cell reads as a spill in a range that holds the cell:
// its items take the cells from it down and right inside the range (a list
// of lists is rows), and a value in its way makes its cell #VALUE!. A1 {1, 2,
// 3}; A4 4; B1 {{5, 6}, {7, 8}}; B4 "x"; D1 {1, 2} under D2 0. So A1:D4 reads
// 1 5 6 #VALUE! / 2 7 8 0 / 3 . . . / 4 x . . (this map keeps no record of its
// Array cells: the grid is found by walking it).
TEST(ArrayFunctions, ArraysHeldInCellsReadAsSpills) {
  using quorvel::formula::testing::run_table;
  using quorvel::formula::testing::sheet;
  const Array rows{Variant(Array{Variant(int64_t{5}), Variant(int64_t{6})}),
                   Variant(Array{Variant(int64_t{7}), Variant(int64_t{8})})};
  const CellMap cells = sheet({{"A1", Array{Variant(int64_t{1}), Variant(int64_t{2}), Variant(int64_t{3})}},
                               {"A4", int64_t{4}},
                               {"B1", rows},
                               {"B4", "x"},
                               {"D1", Array{Variant(int64_t{1}), Variant(int64_t{2})}},
                               {"D2", int64_t{0}}});
  run_table(
      {
          {"=SUM(A1:A4)", "Integer(10)"},
          {"=SUM(A1:A2)", "Integer(3)"},
          {"=SUM(A1)", "Integer(6)"},
          {"=SUM(A1:A1)", "Integer(1)"},
          {"=SUM(A2:A4)", "Integer(4)"},
          {"=SUM(A1:D4)", "Integer(36)"},
          {"=MAX(A1:D4)", "Integer(8)"},
          {"=COUNT(A1:D4)", "Integer(9)"},
          {"=COUNTA(A1:D4)", "Integer(11)"},
          {"=COUNTBLANK(A1:D4)", "Integer(5)"},
          {"=MATCH(4,A1:A4,0)", "Integer(4)"},
          {"=MATCH(8,B1:C2,0)", "Integer(4)"},
          {"=MATCH(8,A2:D2,0)", "Error(NA)"},
          {"=XLOOKUP(2,A1:A4,A1:A4)", "Integer(2)"},
          {"=VLOOKUP(2,A1:C4,3,FALSE)", "Integer(8)"},
          {"=VLOOKUP(2.5,A1:C4,2)", "Integer(7)"},
          {"=HLOOKUP(6,B1:C2,2,FALSE)", "Integer(8)"},
          {"=LOOKUP(2.5,A1:A4,B1:B4)", "Integer(7)"},
          {"=TEXTJOIN(\"-\",FALSE,A1:B4)", "Str(\"1-5-2-7-3--4-x\")"},
          {"=SORT(A1:A4,1,-1)", "[Integer(4), Integer(3), Integer(2), Integer(1)]"},
          {"=UNIQUE(B1:C2)", "[Integer(5), Integer(6), Integer(7), Integer(8)]"},
          {"=COUNTIF(A1:D4,\">5\")", "Integer(3)"},
          {"=SUMIFS(B1:B4,A1:A4,\">1\")", "Integer(7)"},
          {"=SUMPRODUCT(A1:A2,B1:B2)", "Integer(19)"},
          {"=SUBTOTAL(9,A1:A4)", "Integer(10)"},
          {"=AGGREGATE(9,0,A1:D4)", "Integer(36)"},
          {"=MAP(A1:A3,LAMBDA(x,x*x))", "[Integer(1), Integer(4), Integer(9)]"},
          {"=FILTER(A1:A4,A1:A4>2)", "[Integer(3), Integer(4)]"},
          {"=BYROW(B1:C2,LAMBDA(a,b,a+b))", "[Integer(11), Integer(15)]"},
          {"=INDEX(A1:C4,2,3)", "Integer(8)"},
          {"=INDEX(A1:D4,1,4)", "Error(Value)"},
          {"=INDEX(A1:D4,0,3)", "[Integer(6), Integer(8), Empty, Empty]"},
          {"=TRANSPOSE(B1:C2)", "[Integer(5), Integer(7), Integer(6), Integer(8)]"},
          {"=DSUM(A1:C4,3,A1:A2)", "Integer(8)"},
          {"=DGET(A1:C4,2,A1:A2)", "Integer(7)"},
      },
      cells);
}

}  // namespace
