// The built-in families' tables against the name table, and the count
// message wording derived from a row.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vm/builtins/builtins_internal.h"

namespace quorvel {
namespace {

// Every row names its own built-in, once across all families, with a sane
// count range; every built-in has its row.
TEST(BuiltinTables, RowsMatchTheNameTable) {
  std::set<VbaFunc> seen;
  for (const VbaBuiltinTable* family : vba_builtin_families()) {
    for (const VbaBuiltinSpec& spec : *family) {
      SCOPED_TRACE(std::string(spec.name));
      EXPECT_EQ(kVbaFuncNames[static_cast<size_t>(spec.id)], spec.name);
      EXPECT_TRUE(seen.insert(spec.id).second);
      EXPECT_LE(spec.min_args, spec.max_args);
      EXPECT_FALSE(spec.speaks_as.empty());
    }
  }
  for (size_t i = 0; i < kVbaFuncNames.size(); ++i) {
    SCOPED_TRACE(std::string(kVbaFuncNames[i]));
    EXPECT_NE(vba_builtin_spec(static_cast<VbaFunc>(i)), nullptr);
  }
}

struct CountCase {
  VbaBuiltinSpec spec;
  size_t count;
  const char* expected;  // empty: accepted
};

TEST(BuiltinTables, CountFailureWording) {
  const CountCase cases[] = {
      {{"len", VbaFunc::Len, 1, 1, "Len"}, 0, "Len requires 1 argument"},
      {{"left", VbaFunc::Left, 2, 2, "Left"}, 1, "Left requires 2 arguments"},
      {{"split", VbaFunc::Split, 1, 4, "Split"}, 0, "Split requires at least 1 argument"},
      {{"mid", VbaFunc::Mid, 2, 3, "Mid"}, 0, "Mid requires at least 2 arguments"},
      {{"clng", VbaFunc::CLng, 1, 1, "CInt/CLng"}, 0, "CInt/CLng requires 1 argument"},
      {{"round", VbaFunc::Round, 1, 2, "Round", "Round requires 1 argument"}, 0, "Round requires 1 argument"},
      {{"mid", VbaFunc::Mid, 2, 3, "Mid"}, 2, ""},
      {{"len", VbaFunc::Len, 1, 1, "Len"}, 3, ""},  // later arguments are not read
      {{"array", VbaFunc::Array, 0, kManyArgs, "Array"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.spec.name) + " with " + std::to_string(c.count));
    auto r = check_count(c.spec, c.count);
    EXPECT_EQ(r ? std::string() : r.error(), c.expected);
  }
}

}  // namespace
}  // namespace quorvel
