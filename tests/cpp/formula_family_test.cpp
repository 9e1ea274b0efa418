/*
 * Checks the function registry against itself and then against the evaluator. Names are looked up
 * to ids, ids to table rows, and rows to argument count limits, first directly and then through
 * whole formulas run by run_table. An index into kFuncNames is cast straight to FuncId throughout,
 * so the lookup test underpins the others: if names and ids fell out of step, the row tests would
 * inspect the wrong functions. Expected results are the evaluator's debug text, with "fail:"
 * marking an evaluation that failed instead of returning a value.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formula/dispatch.h"
#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// The names and the ids are one table: each name finds its own id, and the
// last id closes the list.
TEST(FormulaDispatch, NamesFindTheirIds) {
  EXPECT_EQ(kFuncNames.size(), 217u);
  // Ties the enum's last id to the end of the name list; together with the loop below it catches a
  // name added without its id, or the reverse.
  EXPECT_EQ(static_cast<size_t>(FuncId::YEAR) + 1, kFuncNames.size());
  for (size_t i = 0; i < kFuncNames.size(); ++i) {
    SCOPED_TRACE(std::string(kFuncNames[i]));
    EXPECT_EQ(find_function(kFuncNames[i]), static_cast<FuncId>(i));
  }
  EXPECT_FALSE(find_function("sum").has_value());
  EXPECT_FALSE(find_function("FOO").has_value());
  EXPECT_FALSE(find_function("").has_value());
  // One character longer than NETWORKDAYS.INTL, so a lookup that matched on a prefix would wrongly
  // accept it.
  EXPECT_FALSE(find_function("NETWORKDAYS.INTLX").has_value());
  EXPECT_EQ(find_function("T.DIST").value(), FuncId::T_DIST);
}

// Every row names a dispatcher function, once across all families, with a
// sane count range.
TEST(FamilyTables, RowsNameKnownFunctionsOnce) {
  // Holds views, not copies, so the names in the tables must outlive this set.
  std::set<std::string_view> seen;
  for (const FuncTable* family : func_families()) {
    for (const FuncSpec& spec : *family) {
      SCOPED_TRACE(std::string(spec.name));
      EXPECT_TRUE(find_function(spec.name).has_value());
      EXPECT_TRUE(seen.insert(spec.name).second);
      // Equal limits are valid and mean a fixed count.
      EXPECT_LE(spec.min_args, spec.max_args);
    }
  }
}

struct CountCase {
  FuncSpec spec;
  size_t count;
  const char* expected;
};

TEST(FamilyTables, CountFailureWording) {
  // The number decides singular or plural, and the limits decide the phrase: 2 and 3 give "2 or
  // 3", 3 and 6 give "3 to 6", and kManyArgs gives "at least". A fifth field replaces the
  // function's name in the message, as STDEV.S does for STDEV, while a sixth replaces the whole
  // message.
  const CountCase cases[] = {
      {{"ABS", 1, 1, Reads::Named}, 2, "ABS requires 1 argument"},
      {{"MID", 3, 3, Reads::Named}, 1, "MID requires 3 arguments"},
      {{"MATCH", 2, 3, Reads::Named}, 4, "MATCH requires 2 or 3 arguments"},
      {{"XLOOKUP", 3, 6, Reads::Named}, 2, "XLOOKUP requires 3 to 6 arguments"},
      {{"GCD", 1, kManyArgs, Reads::Named}, 0, "GCD requires at least 1 argument"},
      {{"CHOOSE", 2, kManyArgs, Reads::Named}, 1, "CHOOSE requires at least 2 arguments"},
      {{"PI", 0, 0, Reads::Named}, 1, "PI takes no arguments"},
      {{"STDEV", 1, kManyArgs, Reads::Named, "STDEV.S"}, 0, "STDEV.S requires at least 1 argument"},
      {{"INDIRECT", 1, kManyArgs, Reads::Anywhere, {}, "INDIRECT requires 1 argument"}, 0, "INDIRECT requires 1 argument"},
      {{"MATCH", 2, 3, Reads::Named}, 3, ""},
      {{"GCD", 1, kManyArgs, Reads::Named}, 500, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.spec.name));
    EXPECT_EQ(count_failure(c.spec, c.count), c.expected);
  }
}

// A name with no table row belongs to a family not built yet, and answers
// as an unknown name does; a built handler never answers that way.
TEST(FamilyTables, NamesWithoutRowsAreNotBuilt) {
  const CellMap cells;
  for (size_t i = 0; i < kFuncNames.size(); ++i) {
    if (func_spec(static_cast<FuncId>(i))) continue;
    SCOPED_TRACE(std::string(kFuncNames[i]));
    auto v = eval_func(kFuncNames[i], {}, cells);
    // Stops here on a failed evaluation, since the next line dereferences the result.
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(debug_text(*v), "Error(Name)");
  }
}

// Every family is built: each of the 217 names has its table row.
TEST(FamilyTables, EveryNameHasARow) {
  for (size_t i = 0; i < kFuncNames.size(); ++i) {
    SCOPED_TRACE(std::string(kFuncNames[i]));
    EXPECT_NE(func_spec(static_cast<FuncId>(i)), nullptr);
  }
}

// Counts are refused before any argument is evaluated, in the wording of the
// handler an alias shares or of the function's own row.
TEST(FamilyTables, CountMessagesThroughFormulas) {
  // ABS is given 1/"x", which would fail on conversion if evaluated, so the count message proves
  // the order of the checks. SUMIFS needs one range plus pairs, an odd count, so four arguments
  // are refused just as two are.
  run_table(
      {
          {"=ABS(1/\"x\", 2)", "fail: ABS requires 1 argument"},
          {"=ISERR(1, 2)", "fail: ISERR requires 1 argument"},
          {"=UNICHAR()", "fail: CHAR requires 1 argument"},
          {"=UNICODE(1, 2)", "fail: CODE requires 1 argument"},
          {"=COVAR(1)", "fail: COVARIANCE.P requires 2 arguments"},
          {"=NORMDIST(1, 2, 3)", "fail: NORM.DIST requires 4 arguments"},
          {"=CEILING.MATH()", "fail: CEILING requires at least 1 argument"},
          {"=PERCENTRANK.INC(1)", "fail: PERCENTRANK requires 2 or 3 arguments"},
          {"=COS(1, 2)", "fail: Trig function requires 1 argument"},
          {"=DEGREES()", "fail: Trig function requires 1 argument"},
          {"=IRR(1, 2, 3)", "fail: IRR requires 1 to 2 arguments"},
          {"=XIRR(1)", "fail: XIRR requires 2 to 3 arguments"},
          {"=NUMBERVALUE()", "fail: NUMBERVALUE requires 1 to 3 arguments"},
          {"=SUMIFS(1, 2)", "fail: SUMIFS requires sum_range then pairs of (range,criteria)"},
          {"=SUMIFS(1, 2, 3, 4)", "fail: SUMIFS requires sum_range then pairs of (range,criteria)"},
          {"=COUNTIFS(1)", "fail: COUNTIFS requires pairs of (range,criteria)"},
          {"=COUNTIFS(1, 2, 3)", "fail: COUNTIFS requires pairs of (range,criteria)"},
          {"=AVERAGEIFS(1, 2, 3, 4)", "fail: AVERAGEIFS requires avg_range then pairs"},
          {"=MAXIFS(1, 2)", "fail: MAXIFS requires max_range then pairs"},
          {"=MINIFS(1, 2, 3, 4)", "fail: MINIFS requires min_range then pairs"},
          {"=IFS(TRUE)", "fail: IFS requires an even number of arguments"},
          {"=LET(1)", "fail: LET requires an odd number of arguments: LET(name, val, ..., result)"},
          {"=LET(x, 1, y, 2)", "fail: LET requires an odd number of arguments: LET(name, val, ..., result)"},
          {"=PI(1)", "fail: PI takes no arguments"},
          {"=NA(1)", "fail: NA takes no arguments"},
          {"=TODAY(1)", "fail: TODAY takes no arguments"},
          {"=VAR()", "fail: VAR requires at least 2 values"},
          {"=SUM()", "Integer(0)"},
          {"=LAMBDA()", "Str(\"#LAMBDA\")"},
      },
      CellMap{});
}

}  // namespace
