/*
 * Checks shifting the references inside a formula's text while the rest of the text stays as
 * written. parse_formula_refs must run first: it fills the spans that say where the references
 * stand, and move_formula_refs then rewrites those stretches by a number of rows and columns. The
 * first test checks the spans alone, the second the two calls together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formula/formula.h"
#include "formula/move_refs.h"

using namespace quorvel;
using namespace quorvel::formula;

namespace {

struct SpanCase {
  const char* text;
  std::vector<std::string> refs;  // the text of each span, in order
};

TEST(MoveRefs, SpansCoverEachReferenceAsWritten) {
  const SpanCase cases[] = {
      {"=C1*2", {"C1"}},
      {"  =A1 + b2 ", {"A1", "b2"}},
      {"=SUM(A1:B3, C4)", {"A1:B3", "C4"}},
      {"=SUM(A1 : B3)", {"A1 : B3"}},
      {"=\"A1\"&A1", {"A1"}},
      {"=LOG10(100)+ATAN2(1,1)", {}},
      {"=A1(", {}},
      {"=TRUE", {}},
  };
  for (const SpanCase& c : cases) {
    std::vector<RefSpan> spans;
    auto tree = parse_formula_refs(c.text, spans);
    // =TRUE parses and must give no spans, while =A1( does not parse; both have an empty list, so
    // a missing tree is accepted for such rows.
    if (c.refs.empty() && !tree) continue;  // unparsable: no spans asked of it
    ASSERT_TRUE(tree) << c.text;
    std::vector<std::string> got;
    // A span is half open and counts from the start of the whole text, leading blanks and =
    // included: in "  =A1 + b2 " the first is 3 to 5.
    for (const RefSpan& s : spans) got.emplace_back(std::string(c.text).substr(s.begin, s.end - s.begin));
    EXPECT_EQ(got, c.refs) << c.text;
  }
}

struct MoveCase {
  const char* text;
  int64_t rows;
  int64_t cols;
  const char* want;
  // Set when at least one reference left the sheet. Row 4294967295 is the last, so one step down
  // gives #REF!, and a range with one corner outside becomes a single #REF!.
  bool off_sheet;
};

TEST(MoveRefs, MovesEveryReferenceAndNothingElse) {
  const MoveCase cases[] = {
      {"=C1*2", 1, 0, "=C2*2", false},
      {"=C1*2", 0, 0, "=C1*2", false},
      {"=a1+b2", 2, 1, "=B3+C4", false},
      {"=SUM(A1:B3)/C4", 1, 1, "=SUM(B2:C4)/D5", false},
      {"=SUM(A1 : B3)", 1, 0, "=SUM(A2:B4)", false},
      {"=\"C1\" & C1", 3, 0, "=\"C1\" & C4", false},
      {"=\"say \"\"A1\"\"\"&A1", 1, 0, "=\"say \"\"A1\"\"\"&A2", false},
      {"=LOG10(Z9)", 0, 1, "=LOG10(AA9)", false},
      {"=ZZ1", 0, 1, "=AAA1", false},
      {"=5", 9, 9, "=5", false},
      {"=A4294967295+1", 1, 0, "=#REF!+1", true},
      {"=SUM(A4294967294:A4294967295)", 1, 0, "=SUM(#REF!)", true},
      {"=A1+A4294967295", 1, 0, "=A2+#REF!", true},
  };
  for (const MoveCase& c : cases) {
    std::vector<RefSpan> spans;
    ASSERT_TRUE(parse_formula_refs(c.text, spans)) << c.text;
    MovedFormula got = move_formula_refs(c.text, spans, c.rows, c.cols);
    EXPECT_EQ(got.text, c.want) << c.text;
    EXPECT_EQ(got.off_sheet, c.off_sheet) << c.text;
  }
}

}  // namespace
