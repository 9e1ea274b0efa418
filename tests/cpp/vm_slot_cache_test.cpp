#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "vm/core/vm.h"

using namespace quorvel;

namespace {

// Every lookup gives the slot and the cell of its own name.
void expect_found(SlotCache& cache, VarMap& vars, const std::string& name) {
  const SlotCache::Entry& e = cache.lookup(vars, name);
  EXPECT_EQ(e.key, &name);
  EXPECT_EQ(vars.name_of(e.slot), name);
  EXPECT_EQ(e.cell, &vars.cell(e.slot));
}

}  // namespace

// Names whose nodes land in one bucket, more than it holds: each is still
// found as itself, looked up in any order, before and after the table grows.
TEST(SlotCache, NamesSharingABucket) {
  VarMap vars;
  SlotCache cache;
  std::deque<std::string> names;  // stable addresses, as tree nodes have
  std::map<size_t, std::vector<const std::string*>> by_home;
  const std::vector<const std::string*>* crowded = nullptr;
  for (int i = 0; !crowded; ++i) {
    const std::string& n = names.emplace_back("v" + std::to_string(i));
    auto& same = by_home[SlotCache::home(&n, SlotCache::kFirstBuckets - 1)];
    same.push_back(&n);
    if (same.size() == 4) crowded = &same;
  }
  for (int round = 0; round < 3; ++round)
    for (const std::string* n : *crowded) expect_found(cache, vars, *n);
  // Enough names to make the table grow twice; the crowded ones move with it.
  for (int i = 0; i < 1500; ++i) expect_found(cache, vars, names.emplace_back("w" + std::to_string(i)));
  for (const std::string* n : *crowded) expect_found(cache, vars, *n);
  for (const std::string& n : names) expect_found(cache, vars, n);
  EXPECT_EQ(vars.size(), 0u);  // looking up makes no variable
}

// Two nodes of one name share its slot; a cleared cache meets names anew.
TEST(SlotCache, OneSlotPerName) {
  VarMap vars;
  SlotCache cache;
  const std::string a = "x", b = "x", c = "y";
  EXPECT_EQ(cache.slot(vars, a), cache.slot(vars, b));
  EXPECT_NE(cache.slot(vars, a), cache.slot(vars, c));
  vars.put(cache.slot(vars, a), Variant(int64_t{4}));
  cache.clear();
  ASSERT_NE(cache.value(vars, b), nullptr);
  EXPECT_EQ(*cache.value(vars, b)->get_if<int64_t>(), 4);
  EXPECT_EQ(cache.value(vars, c), nullptr);
}
