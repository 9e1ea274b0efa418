/*
 * Checks the worksheet functions at three levels: whole calls from a table, the test of one value
 * against a criterion, and the flattening of arguments into plain lists. A failed call and an
 * error value are different outcomes here. A match that finds nothing succeeds with ExcelError::NA
 * as its value, while a missing argument fails with a message.
 */
#include "vm_builtins_cases.h"

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

// In the first row true adds 1, "2" adds 2, Empty adds 0 and "x" is skipped, giving 4. Only one
// level of array is opened: arr(1, arr(5), ...) with Date{3} also gives 4, because the inner 5,
// Null and the error value are left out. wsf_count is stricter and takes numbers alone, ignoring
// dates, true and "5". wsf_max passes over NaN unless there is nothing else.
TEST(BuiltinsWorksheetFunction, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The empties tell the functions apart: the average is 6 / 4 = 1.5 because they count as zeros,
  // while wsf_count and wsf_counta give 2 by leaving them out.
  const Variant cells = arr(2, 4, Empty{}, Empty{});  // A1:A4 with A3, A4 empty
  // wsf_match ignores case but not kind, so 2 does not find "2" and true skips both 1 and -1.
  // wsf_index counts from 1, cuts 2.9 to 2, takes 0 and -5 as the first element and gives
  // ExcelError::Ref past the end. In wsf_sumif a shorter sum array limits the pairs: three matches
  // against 5 and 6 add up to 11.
  run_builtin_cases({
      {"wsf_sum", {1, true, "2", "x", Empty{}}, 4},
      {"wsf_sum", {}, 0},
      {"wsf_sum", {0.5, 0.5}, 1},
      {"wsf_sum", {arr(1, arr(5), Null{}, ExcelError::NA), Date{3}}, 4},
      {"wsf_sum", {0.1, 0.2}, 0.30000000000000004},
      {"wsf_average", {cells}, 1.5},
      {"wsf_average", {1, 2}, 1.5},
      {"wsf_average", {2, 4}, 3},
      {"wsf_average", {"x"}, {}, "WorksheetFunction.Average: no values"},
      {"wsf_average", {}, {}, "WorksheetFunction.Average: no values"},
      {"wsf_count", {cells}, 2},
      {"wsf_count", {Date{1}, true, "5", 1.5, arr(1, arr(2))}, 2},
      {"wsf_counta", {cells}, 2},
      {"wsf_counta", {"", Null{}, ExcelError::NA, Empty{}}, 3},
      {"wsf_countblank", {cells}, 2},
      {"wsf_countblank", {"", Empty{}}, 1},
      {"wsf_max", {-1, Empty{}}, 0},
      {"wsf_max", {"x"}, {}, "WorksheetFunction.Max: no values"},
      {"wsf_max", {nan, 3, nan}, 3},
      {"wsf_max", {nan}, nan},
      {"wsf_min", {arr(3, 1, 2)}, 1},
      {"wsf_min", {}, {}, "WorksheetFunction.Min: no values"},
      {"wsf_min", {2.5, true}, 1},
      {"wsf_abs", {-2}, 2},
      {"wsf_abs", {true}, 1},
      {"wsf_abs", {}, {}, "Abs: no arg"},
      {"wsf_abs", {"x"}, {}, "Cannot convert 'x' to number"},
      {"wsf_sqrt", {4}, 2.0},
      {"wsf_sqrt", {-4}, {}, "Invalid procedure call or argument"},
      {"wsf_sqrt", {}, {}, "Sqrt: no arg"},
      {"wsf_log", {100}, std::log(100.0)},
      {"wsf_log", {100, 10}, std::log(100.0) / std::log(10.0)},
      {"wsf_log", {0}, {}, "Overflow"},
      {"wsf_log", {}, {}, "Log: no arg"},
      {"wsf_log", {Null{}}, {}, "Invalid use of Null"},
      {"wsf_power", {2, 10}, 1024},
      {"wsf_power", {2, -1}, 0.5},
      {"wsf_power", {true, 3}, 1},
      {"wsf_power", {2}, {}, "Power requires 2 arguments"},
      {"wsf_round", {-2.5, 0}, -3},
      {"wsf_round", {0.125, 2}, 0.13},
      {"wsf_round", {1.005, 2}, 1.01},
      {"wsf_round", {3 * 1.005, 2}, 3.02},
      {"wsf_round", {5}, 5},
      {"wsf_round", {1234, -2}, 1200},
      {"wsf_round", {}, {}, "WorksheetFunction.Round requires arguments"},
      {"wsf_round", {ExcelError::Value}, {}, "#VALUE!"},
      {"wsf_match", {"B", arr("a", "b", "c")}, 2},
      {"wsf_match", {2, arr("1", "2")}, ExcelError::NA},
      {"wsf_match", {true, arr(1, -1, true)}, 3},
      {"wsf_match", {5, 5.0}, 1},
      {"wsf_match", {5}, {}, "Match: requires at least 2 arguments"},
      {"wsf_index", {arr(10, 20, 30), 0}, 10},
      {"wsf_index", {arr(10, 20, 30), 3}, 30},
      {"wsf_index", {arr(10, 20, 30), 4}, ExcelError::Ref},
      {"wsf_index", {arr(10, 20, 30), 1e300}, ExcelError::Ref},
      {"wsf_index", {arr(10, 20, 30), -5}, 10},
      {"wsf_index", {arr(10, 20, 30), 2.9, 7}, 20},
      {"wsf_index", {arr(10, 20, 30), true}, 10},
      {"wsf_index", {7, 1}, 7},
      {"wsf_index", {arr(10, 20, 30), "x"}, {}, "Cannot convert 'x' to number"},
      {"wsf_index", {arr(1)}, {}, "Index: requires at least 2 arguments"},
      {"wsf_sumif", {arr(1, 2, 3), ">1"}, 5},
      {"wsf_sumif", {arr("a", "b", "a"), "A", arr(1, 2, 3)}, 4},
      {"wsf_sumif", {arr(1, 1, 1), 1, arr(5, 6)}, 11},
      {"wsf_sumif", {arr(1, 1), 1, arr(true, "x")}, 1},
      {"wsf_sumif", {arr(1)}, {}, "WorksheetFunction.SumIf requires at least 2 arguments"},
      {"wsf_countif", {arr("x", "", Empty{}), ""}, 2},
      {"wsf_countif", {arr(1, 2, 3), ">=2", "ignored"}, 2},
      {"wsf_countif", {arr(1)}, {}, "WorksheetFunction.CountIf requires 2 arguments"},
  });
}

// Outer spaces are dropped, so " >4 " works, but ">= 5" does not count as a comparison because of
// its inner space. A leading "=" is no operator, and a text without one is compared as text, so 5
// matches "5" and not "5.0". A numeric criterion does not match text. true compares as -1 here,
// hence "<0" holds, although sums count it as 1. NaN satisfies "<>1" but no ordering.
TEST(BuiltinsWorksheetFunction, Criteria) {
  struct Case { Variant value; Variant criterion; bool want; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {5, "5", true},          {5, ">4", true},        {5, ">=5", true},        {5, "<>4", true},
      {5, " >4 ", true},       {5, ">= 5", false},     {5, "=5", false},        {5, "5.0", false},
      {5, "<5", false},        {5, "<=5", true},       {5, "<>5", false},
      {"Apple", "apple", true}, {"ÄPFEL", "äpfel", true},
      {Empty{}, "", true},     {Empty{}, "<1", true},  {Empty{}, ">=0", true},
      {true, "<0", true},      {true, "true", true},
      {"abc", "<>x", true},    {"abc", "<>ABC", false}, {"abc", ">1", false},
      {5, 5, true},            {5.0, 5, true},         {"5", 5, false},
      {nan, "<>1", true},      {nan, ">=1", false},    {nan, "<1", false},
      {Null{}, "<>1", false},  {Null{}, "", true},
      {">=a", ">=a", true},    {"<", "<", true},       {"1e2", ">99", true},
      {arr(1), "1", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wsf_criteria_match(c.value, c.criterion), c.want)
        << debug_text(c.value) << " against " << debug_text(c.criterion);
}

TEST(BuiltinsWorksheetFunction, Flatten) {
  Variant values[] = {arr(1, "2", arr(3), "x"), true, Empty{}};
  std::vector<double> nums = flat_nums(values);
  // The array gives 1 and 2, losing its inner array and "x"; true then gives 1 and Empty gives 0,
  // with the argument order kept.
  EXPECT_EQ(nums, (std::vector<double>{1, 2, 1, 0}));
  // Nothing is dropped here: four elements from the array, the inner array counting as one, plus
  // true and Empty.
  EXPECT_EQ(flat_all(values).size(), 6u);
}

}  // namespace
}  // namespace quorvel
