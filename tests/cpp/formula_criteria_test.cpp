/*
 * Checks how a criterion is parsed and matched against a cell, how the wildcard matcher behaves,
 * and how ranges are flattened into value lists. Criteria go through parse_criteria and then
 * matches_parsed, while wildcard_match is also called directly on uppercase text and compared with
 * a simple reference on generated input. The collection tests cover cell order, the size cap and
 * the pairing of two numeric lists.
 */
#include <gtest/gtest.h>

#include "formula/collect.h"
#include "types/unicode.h"
#include "formula/criteria.h"
#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// One row of the matching table: the criterion as a user would supply it, the cell it is tried on,
// and the expected answer.
struct MatchCase {
  Variant criterion;
  Variant cell;
  bool matches;
};

}  // namespace

TEST(FormulaCriteria, Matching) {
  // Numeric thresholds read TRUE as 1 and an empty cell as 0, so both satisfy "<5", while text
  // satisfies neither ">=5" nor "<>5". A bare "5" matches the number and the date with serial 5
  // but not the text "5". "=5" has no operator meaning here: it matches the text "=5" and not the
  // number. A space after the operator, as in "> 5", also stops it from acting as a threshold.
  const MatchCase cases[] = {
      {">=5", 5, true},
      {">=5", 5.5, true},
      {">=5", Date{7}, true},
      {">=5", "x", false},
      {">=5", true, false},
      {"<5", true, true},
      {"<5", Empty{}, true},
      {"<>5", Empty{}, true},
      {"<>5", "abc", false},
      {"<>5", 5.0, false},
      {"<>", 1, true},
      {"<>", Empty{}, false},
      {"<>", "", false},
      {"<>", Null{}, false},
      {"<>", "a", true},
      {"5", 5, true},
      {"5", 5.0, true},
      {"5", Date{5}, true},
      {"5", "5", false},
      {Variant(5), "5", false},
      {Variant(5), Date{5}, true},
      {"abc", "ABC", true},
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"", Empty{}, true},
      {"", "", true},
      {"", 0, false},
      {"=5", "=5", true},
      {"=5", 5, false},
      {"true", true, true},
      {"5.5", "5.5", false},
      {"a*", "Apple", true},
      {"a*", "A", true},
      {"*b", "AB", true},
      {"a*c", "abc", true},
      {"a*c", "ac", true},
      {"a*c", "ab", false},
      {"a*b*c", "abxbc", true},
      {"a*b*b", "ab", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?", "é", true},
      {"*?*", "", false},
      {"*", Empty{}, true},
      {"*", 5, true},
      {"1*", 15, true},
      {"é*", "École", true},
      {"a*", "Épée", false},
      {"*é", "CAFÉ", true},
      {"> 5", 6, false},
      {">", 6, false},
      {">abc", "abc", false},
      {"<>abc", "ABC", false},
      {"<>abc", Empty{}, true},
      {"<>abc", "abd", true},
      {"#N/A", ExcelError::NA, true},
      {Variant(true), true, true},
      {Variant(true), 1, false},
      {Variant(Empty{}), Empty{}, true},
      {Variant(Empty{}), "", false},
      {"~*", "~X", true},
      // a threshold written as a Date displays is that date's serial
      {">=2020-02-01", Date{43862}, true},
      {">=2020-02-01", Date{43861}, false},
      {">=2020-02-01", 43862, true},
      {"<1900-03-01", Date{61}, false},
      {"<1900-03-01", Date{59}, true},
      {"<=1900-01-00", Date{0}, true},
      {"<>2020-02-01", Date{43862}, false},
      {"<>2020-02-01", Date{43863}, true},
      {">=10000-01-01", Date{2958466}, true},
      {">10000-01-01", Date{2958466}, false},
      {">2020-2-1", Date{43862}, false},
      {">2020-13-01", Date{45000}, false},
      {">2020-02-32", Date{45000}, false},
      {">2020/02/01", Date{45000}, false},
      {"2020-02-01", Date{43862}, true},
      {"2020-02-01", "2020-02-01", true},
      {"2020-02-01", Date{43863}, false},
  };
  for (const auto& c : cases) {
    // All rows share one expectation, so the trace is what tells which criterion and cell failed.
    SCOPED_TRACE(debug_text(c.criterion) + " vs " + debug_text(c.cell));
    EXPECT_EQ(matches_parsed(c.cell, parse_criteria(c.criterion)), c.matches);
  }
}

TEST(FormulaCriteria, ParsedKinds) {
  // These are positions in the variant behind kind, so reordering its alternatives breaks the
  // numbers even if parsing is unchanged.
  EXPECT_EQ(parse_criteria(Variant("1*")).kind.index(), 4u);
  EXPECT_EQ(parse_criteria(Variant("<>x")).kind.index(), 3u);
  EXPECT_EQ(parse_criteria(Variant("<>1")).kind.index(), 5u);
  auto n = parse_criteria(Variant("2.0"));
  // Has to be fatal: std::get below throws if the variant holds another alternative.
  ASSERT_EQ(n.kind.index(), 1u);
  // The text "2.0" is stored as a whole integer, not as a float.
  EXPECT_EQ(debug_text(std::get<ParsedCriteria::Number>(n.kind).value), "Integer(2)");
  // The pattern is kept in uppercase, and uppercasing can lengthen it: ß becomes SS, so 7
  // characters turn into 8. Code must not assume the pattern keeps the length of its source.
  auto w = parse_criteria(Variant("straße*"));
  EXPECT_EQ(std::get<ParsedCriteria::Wildcard>(w.kind).pattern, "STRASSE*");
}

TEST(FormulaCriteria, Wildcards) {
  EXPECT_TRUE(wildcard_match("", "*"));
  EXPECT_TRUE(wildcard_match("ABC", "***"));
  // The star has to take the first A. Taking the earliest A as the start of "AB" fails on the
  // second A, so a matcher must retry or anchor the tail.
  EXPECT_TRUE(wildcard_match("AAB", "*AB"));
  EXPECT_TRUE(wildcard_match("ABAB", "A*B"));
  EXPECT_FALSE(wildcard_match("ABA", "A*B"));
  // The last C must be the final character of the text, so stopping at the first C that fits would
  // leave "ABC" unmatched.
  EXPECT_TRUE(wildcard_match("ABCABC", "*C*C"));
  EXPECT_TRUE(wildcard_match("XYZ", "?*?"));
  // Each question mark needs its own character, so this pattern requires at least two.
  EXPECT_FALSE(wildcard_match("X", "?*?"));
  EXPECT_TRUE(wildcard_match("AB", "A**B"));
  EXPECT_TRUE(wildcard_match("AXB", "A**B"));
  EXPECT_TRUE(wildcard_match("BAB", "*A*"));
  EXPECT_FALSE(wildcard_match("BBB", "*A*"));
  // The part before the star and the part after it may not share characters: "AB*AB" needs at
  // least four.
  EXPECT_FALSE(wildcard_match("AB", "AB*AB"));
  EXPECT_TRUE(wildcard_match("ABAB", "AB*AB"));
  EXPECT_TRUE(wildcard_match("XAYBZ", "*A*B*"));
  EXPECT_FALSE(wildcard_match("XBYAZ", "*A*B*"));
  // É takes more than one byte in UTF-8, so literal comparison must stay aligned on whole
  // characters.
  EXPECT_TRUE(wildcard_match("ÉPÉE", "É*E"));
}

TEST(FormulaCollect, RangesAndCap) {
  // B1 is left out on purpose, to show what a missing cell yields inside a range.
  CellMap cells = sheet({{"A1", 1}, {"A2", 2}, {"B2", 3}});
  auto show_list = [](const std::vector<Variant>& vs) {
    std::string s;
    for (const auto& v : vs) s += debug_text(v) + ";";
    return s;
  };
  // Whichever two opposite corners are named, the cells come row by row from the top left: A1, B1,
  // A2, B2. The missing B1 keeps its place as Empty, giving 1, Empty, 2, 3.
  for (const char* text : {"A1:B2", "B2:A1", "B1:A2"}) {
    auto t = parse_formula(text);
    auto r = collect_values(*t, cells);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(show_list(*r), "Integer(1);Empty;Integer(2);Integer(3);");
  }
  struct CapCase {
    const char* range;
    const char* message;  // nullptr: accepted
  };
  // The cap is inclusive: one million cells pass and one more fails. A1:J100001 is 10 columns
  // times 100001 rows, or 1000010. The last row is 4294967295 columns times 4294967296 rows, or
  // 2^64 - 2^32, which just fits an unsigned 64-bit count; a 32-bit row count would already wrap
  // to 0.
  const CapCase caps[] = {
      {"A1:A1000000", nullptr},
      {"A1:A1000001", "Range too large (1000001 cells); maximum is 1,000,000"},
      {"A1:J100001", "Range too large (1000010 cells); maximum is 1,000,000"},
      {"A0:A4294967295", "Range too large (4294967296 cells); maximum is 1,000,000"},
      {"A0:MWLQKWU4294967295", "Range too large (18446744069414584320 cells); maximum is 1,000,000"},
  };
  for (const auto& c : caps) {
    SCOPED_TRACE(c.range);
    auto r = collect_values(*parse_formula(c.range), cells);
    if (c.message) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.message);
    } else {
      ASSERT_TRUE(r.has_value());
      // The list has a slot for each cell of the range, although the sheet stores only two values
      // in column A.
      EXPECT_EQ(r->size(), 1000000u);
    }
  }
  // The tree stays in a named local because the argument list taken from it is used in the next
  // statement.
  auto one = parse_formula("F(A2, \"x\", A1:A2, 5)");
  // Arguments keep their order and a range is expanded in place. A2 is listed twice, once by
  // itself and once from A1:A2, as duplicates are not removed.
  auto all = collect_all(Args(one->as<FormulaExpr::Call>().args), cells);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(show_list(*all), "Integer(2);Str(\"x\");Integer(1);Integer(2);Integer(5);");

  CellMap mixed = sheet({{"A1", 1}, {"A2", true}, {"A3", Date{4}}, {"A4", 2.5}, {"B1", 1}, {"B2", "t"}, {"B3", 2}});
  // Only plain numbers survive the conversion: TRUE and the date in A3 are dropped, leaving 1 and
  // 2.5.
  EXPECT_EQ(as_f64(*collect_values(*parse_formula("A1:A4"), mixed)), (std::vector<double>{1, 2.5}));
  // Reduces a pairing to "ok" or its error text. The function name from the parsed call is passed
  // on because it prefixes the messages.
  auto paired = [&](const char* text) {
    auto t = parse_formula(text);
    const auto& c = t->as<FormulaExpr::Call>();
    auto r = collect_paired(Args(c.args), mixed, c.name);
    return r ? std::string("ok") : r.error();
  };
  // Positions pair first: only (A1, B1) holds two numbers.
  EXPECT_EQ(paired("CORREL(A1:A3, B1:B3)"), "ok");
  EXPECT_EQ(paired("CORREL(A1:A2)"), "CORREL requires 2 arguments");
  // The equal-length message also covers lists that leave no usable pair. Here both ranges are
  // blank, and in the next case A2 and A3 hold a boolean and a date, so nothing remains although
  // the ranges are the same size.
  EXPECT_EQ(paired("CORREL(C1:C2, D1:D2)"), "CORREL: arrays must have equal length");
  EXPECT_EQ(paired("CORREL(A2:A3, B2:B3)"), "CORREL: arrays must have equal length");
  EXPECT_EQ(paired("CORREL(A1:A4, B1:B3)"), "CORREL: arrays must have equal length");
  // Of the four positions only the first has a number on both sides: B2 is text, A3 is a date and
  // B4 is missing. A4 = 2.5 is therefore dropped together with its blank partner.
  auto both = parse_formula("F(A1:A4, B1:B4)");
  auto pairs = collect_paired(Args(both->as<FormulaExpr::Call>().args), mixed, "F");
  ASSERT_TRUE(pairs.has_value());
  EXPECT_EQ(pairs->first, (std::vector<double>{1}));
  EXPECT_EQ(pairs->second, (std::vector<double>{1}));
}

// The matcher agrees with the textbook table over (text, pattern) prefixes.
TEST(FormulaCriteria, WildcardsAgreeWithTable) {
  // Entry m[i][j] tells whether the first i characters of the text match the first j of the
  // pattern. It is slow but simple enough to serve as the yardstick.
  auto reference = [](const std::u32string& t, const std::u32string& p) {
    std::vector<std::vector<char>> m(t.size() + 1, std::vector<char>(p.size() + 1, 0));
    m[0][0] = 1;
    // Empty text matches only a pattern prefix made entirely of stars.
    for (size_t j = 1; j <= p.size(); ++j) m[0][j] = p[j - 1] == U'*' && m[0][j - 1];
    for (size_t i = 1; i <= t.size(); ++i) {
      for (size_t j = 1; j <= p.size(); ++j) {
        if (p[j - 1] == U'*') {
          // A star either absorbs one more text character (the row above) or stands for nothing
          // (the column to the left).
          m[i][j] = m[i - 1][j] || m[i][j - 1];
        } else if (p[j - 1] == U'?') {
          m[i][j] = m[i - 1][j - 1];
        } else {
          m[i][j] = m[i - 1][j - 1] && t[i - 1] == p[j - 1];
        }
      }
    }
    return m[t.size()][p.size()] != 0;
  };
  // The text may contain a star too, which checks that a star is special only in the pattern.
  const char32_t text_chars[] = {U'A', U'B', U'É', U'*'};
  const char32_t pattern_chars[] = {U'A', U'B', U'É', U'*', U'?'};
  // A fixed seed makes each run produce the same 20000 pairs, so a failure can be reproduced.
  uint64_t seed = 12345;
  auto next = [&](uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat with short periods, so the higher bits are used.
    return static_cast<size_t>((seed >> 33) % n);
  };
  for (int round = 0; round < 20000; ++round) {
    std::u32string t, p;
    // The length is drawn once, in the loop's initialiser, giving 0 to 6 characters. The bounds 4
    // and 5 passed to next must equal the sizes of the two character arrays.
    for (size_t i = next(7); i > 0; --i) t.push_back(text_chars[next(4)]);
    for (size_t i = next(6); i > 0; --i) p.push_back(pattern_chars[next(5)]);
    // Guarantees at least one wildcard in each pattern; an empty pattern becomes "*".
    if (p.find_first_of(U"*?") == std::u32string::npos) p.push_back(U'*');
    std::string ts = from_u32(t), ps = from_u32(p);
    ASSERT_EQ(wildcard_match(ts, ps), reference(t, p)) << ts << " ~ " << ps;
  }
}
