/*
 * Evaluates formulas that find, replace and substitute text, and compares each rendered outcome
 * with an expected string. Every table goes through run_table against the sheet from search_sheet,
 * so a row pins either a typed value or the exact failure message. Positions are 1-based and count
 * characters, not bytes.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// A2 is a number so that FIND(5, A2) has to search its text, 12.5, where 5 is the fourth
// character.
CellMap search_sheet() { return sheet({{"A1", "abcb"}, {"A2", 12.5}, {"B1", "x"}}); }

}  // namespace

// FIND respects case and takes ? and * literally. A start below 1 acts as 1, and an empty needle
// matches up to one past the end: in abc, start 4 gives 4 and start 5 fails.
TEST(FormulaSearchReplace, Find) {
  run_table({
      {"=FIND(\"b\", \"abcb\")", "Integer(2)"},
      {"=FIND(\"b\", A1, 3)", "Integer(4)"},
      {"=FIND(\"B\", \"abc\")", "fail: FIND: value not found"},
      {"=FIND(\"?\", \"a?c\")", "Integer(2)"},
      {"=FIND(\"*\", \"abc\")", "fail: FIND: value not found"},
      {"=FIND(\"c\", \"abc\", 0)", "Integer(3)"},
      {"=FIND(\"c\", \"abc\", -5)", "Integer(3)"},
      {"=FIND(\"c\", \"abc\", 4)", "fail: FIND: value not found"},
      {"=FIND(\"c\", \"abc\", 99999999999)", "fail: FIND: value not found"},
      {"=FIND(\"\", \"abc\", 2)", "Integer(2)"},
      {"=FIND(\"\", \"abc\", 4)", "Integer(4)"},
      {"=FIND(\"\", \"abc\", 5)", "fail: FIND: value not found"},
      {"=FIND(\"é\", \"aéé\", 3)", "Integer(3)"},
      {"=FIND(\"#N/A\", \"x#N/A\")", "Integer(2)"},
      {"=FIND(5, A2)", "Integer(4)"},
      {"=IFERROR(FIND(\"q\", \"abc\"), 0)", "Integer(0)"},
      {"=FIND(\"a\")", "fail: FIND requires 2 or 3 arguments"},
      {"=FIND(\"a\", \"b\", 1, 2)", "fail: FIND requires 2 or 3 arguments"},
      {"=FIND(\"a\", \"a\", \"z\")", "fail: Cannot convert 'z' to a number"},
      {"=FIND(\"a\", A1:A2)", "fail: Range cannot be used as a scalar value"},
  }, search_sheet());
}

// SEARCH ignores case, with ? as exactly one character and * as a run that may be empty, so a?
// fails on xA. Folding ß is one-sided: it finds SS in STRASSE at 5, but ss does not find ß.
TEST(FormulaSearchReplace, Search) {
  run_table({
      {"=SEARCH(\"B\", \"abc\")", "Integer(2)"},
      {"=SEARCH(\"b?d\", \"abcd\")", "Integer(2)"},
      {"=SEARCH(\"c*\", \"abc\")", "Integer(3)"},
      {"=SEARCH(\"*c\", \"abc\")", "Integer(1)"},
      {"=SEARCH(\"x*\", \"abc\")", "fail: SEARCH: value not found"},
      {"=SEARCH(\"\", \"abc\")", "Integer(1)"},
      {"=SEARCH(\"\", \"abc\", 4)", "Integer(4)"},
      {"=SEARCH(\"\", \"abc\", 5)", "fail: SEARCH: value not found"},
      {"=SEARCH(\"*\", \"\")", "Integer(1)"},
      {"=SEARCH(\"ss\", \"straße\")", "fail: SEARCH: value not found"},
      {"=SEARCH(\"ß\", \"STRASSE\")", "Integer(5)"},
      {"=SEARCH(\"~\", \"a~b\")", "Integer(2)"},
      {"=SEARCH(\"a*b*c\", \"xxAyyBzzC\")", "Integer(3)"},
      {"=SEARCH(\"a?\", \"xA\")", "fail: SEARCH: value not found"},
      {"=SEARCH(\"?\", \"xyz\", 3)", "Integer(3)"},
      {"=SEARCH(\"*\", \"abc\", 9)", "fail: SEARCH: value not found"},
      {"=SEARCH(\"b\", \"abcb\", 3)", "Integer(4)"},
      {"=SEARCH(\"É\", \"aéb\")", "Integer(2)"},
      {"=SEARCH(\"a\")", "fail: SEARCH requires 2 or 3 arguments"},
  }, search_sheet());
}

// Start and count are clamped to the text: start 9 on abc appends, and count -1 removes nothing,
// giving aXbc.
TEST(FormulaSearchReplace, Replace) {
  run_table({
      {"=REPLACE(\"abcdef\", 2, 3, \"X\")", "Str(\"aXef\")"},
      {"=REPLACE(\"abc\", 4, 0, \"X\")", "Str(\"abcX\")"},
      {"=REPLACE(\"abc\", 9, 2, \"X\")", "Str(\"abcX\")"},
      {"=REPLACE(\"abc\", 0, 1, \"X\")", "Str(\"Xbc\")"},
      {"=REPLACE(\"abc\", 2, 100000000000000000000, \"X\")", "Str(\"aX\")"},
      {"=REPLACE(\"abc\", 2, -1, \"X\")", "Str(\"aXbc\")"},
      {"=REPLACE(\"aéc\", 2, 1, \"ü\")", "Str(\"aüc\")"},
      {"=REPLACE(\"abc\", 1, 1)", "fail: REPLACE requires 4 arguments"},
      {"=REPLACE(\"abc\", \"q\", 1, 1/0)", "fail: Cannot convert 'q' to a number"},
  }, search_sheet());
}

// Replacing all occurrences resumes after each match, so aa in aaa gives Xa. A numbered instance
// counts overlapping matches: the second aa starts at character 2, giving aX. With an empty search
// text the input comes back whatever the instance is, even NA().
TEST(FormulaSearchReplace, Substitute) {
  run_table({
      {"=SUBSTITUTE(\"aaa\", \"aa\", \"X\")", "Str(\"Xa\")"},
      {"=SUBSTITUTE(\"aaa\", \"aa\", \"X\", 2)", "Str(\"aX\")"},
      {"=SUBSTITUTE(\"a-b-c\", \"-\", \"+\")", "Str(\"a+b+c\")"},
      {"=SUBSTITUTE(\"a-b-c\", \"-\", \"+\", 2)", "Str(\"a-b+c\")"},
      {"=SUBSTITUTE(\"abc\", \"b\", \"X\", 0)", "Str(\"abc\")"},
      {"=SUBSTITUTE(\"abc\", \"b\", \"X\", 5)", "Str(\"abc\")"},
      {"=SUBSTITUTE(\"abc\", \"\", \"X\")", "Str(\"abc\")"},
      {"=SUBSTITUTE(\"abc\", \"\", \"X\", NA())", "Str(\"abc\")"},
      {"=SUBSTITUTE(\"abc\", \"b\", \"X\", \"two\")", "fail: Cannot convert 'two' to a number"},
      {"=SUBSTITUTE(\"ABC\", \"b\", \"X\")", "Str(\"ABC\")"},
      {"=SUBSTITUTE(\"éaé\", \"é\", \"\")", "Str(\"a\")"},
      {"=SUBSTITUTE(\"abc\", \"b\")", "fail: SUBSTITUTE requires 3 or 4 arguments"},
  }, search_sheet());
}
