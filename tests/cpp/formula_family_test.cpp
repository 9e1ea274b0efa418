#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formula/dispatch.h"

using namespace quorvel::formula;

namespace {

// Every row names a dispatcher function, once across all families, with a
// sane count range.
TEST(FamilyTables, RowsNameKnownFunctionsOnce) {
  std::set<std::string_view> seen;
  for (const FuncTable* family : func_families()) {
    for (const FuncSpec& spec : *family) {
      SCOPED_TRACE(std::string(spec.name));
      EXPECT_TRUE(find_function(spec.name).has_value());
      EXPECT_TRUE(seen.insert(spec.name).second);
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
  const CountCase cases[] = {
      {{"ABS", 1, 1}, 2, "ABS requires 1 argument"},
      {{"MID", 3, 3}, 1, "MID requires 3 arguments"},
      {{"MATCH", 2, 3}, 4, "MATCH requires 2 or 3 arguments"},
      {{"XLOOKUP", 3, 6}, 2, "XLOOKUP requires 3 to 6 arguments"},
      {{"GCD", 1, kManyArgs}, 0, "GCD requires at least 1 argument"},
      {{"CHOOSE", 2, kManyArgs}, 1, "CHOOSE requires at least 2 arguments"},
      {{"PI", 0, 0}, 1, "PI takes no arguments"},
      {{"STDEV", 1, kManyArgs, "STDEV.S"}, 0, "STDEV.S requires at least 1 argument"},
      {{"INDIRECT", 1, kManyArgs, {}, "INDIRECT requires 1 argument"}, 0, "INDIRECT requires 1 argument"},
      {{"MATCH", 2, 3}, 3, ""},
      {{"GCD", 1, kManyArgs}, 500, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.spec.name));
    EXPECT_EQ(count_failure(c.spec, c.count), c.expected);
  }
}

}  // namespace
