/*
 * Tables and generated keys check the geometry helpers behind range statements. Hidden runs are
 * cut out of an interval, address texts become rectangles with a capped cell count, and variants
 * become sort keys whose order comes back as a list of positions. Intervals and rectangles count
 * from 1 and include both ends, so several cases sit at UINT32_MAX, where adding one to an end
 * would wrap to 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "types/variant.h"
#include "vm/objects/objects_geom.h"

namespace quorvel {
namespace {

using Runs = std::vector<Interval>;

TEST(VisibleRuns, Table) {
  struct Case {
    uint32_t lo, hi;
    Runs hidden, want;
  };
  // In the first row 3-4 and 4-6 overlap and 12-20 lies outside 1-10, which leaves 1-2 and 7-10.
  // Hidden runs need not be sorted, and lo above hi gives an empty result.
  const Case cases[] = {
      {1, 10, {{3, 4}, {4, 6}, {12, 20}}, {{1, 2}, {7, 10}}},
      {5, 4, {}, {}},
      {1, 5, {}, {{1, 5}}},
      {1, 5, {{1, 5}}, {}},
      {1, 10, {{6, 8}, {2, 3}}, {{1, 1}, {4, 5}, {9, 10}}},
      // A hidden run that ends at the sheet's last row hides that row.
      {UINT32_MAX - 3, UINT32_MAX, {{UINT32_MAX - 1, UINT32_MAX}}, {{UINT32_MAX - 3, UINT32_MAX - 2}}},
      {UINT32_MAX, UINT32_MAX, {{UINT32_MAX, UINT32_MAX}}, {}},
      {1, UINT32_MAX, {{1, UINT32_MAX}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible_runs(c.lo, c.hi, c.hidden), c.want) << c.lo << ".." << c.hi;
  }
}

TEST(RectParse, MultiArea) {
  auto two = parse_multi_area_addr("A1:B2,D4");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1], (Rect{4, 4, 4, 4}));
  EXPECT_TRUE(parse_multi_area_addr("A1, C3"));
  EXPECT_FALSE(parse_multi_area_addr("A1,"));
  EXPECT_FALSE(parse_multi_area_addr(""));
  auto rev = parse_rect("B3:A1");
  ASSERT_TRUE(rev);
  EXPECT_EQ(*rev, (Rect{1, 1, 3, 2}));
  EXPECT_EQ(rect_cells(*rev), 6u);
  // Rows and columns are ordered separately: A3:B1 names the other two corners and still gives
  // rows 1 to 3, columns 1 to 2.
  EXPECT_EQ(parse_rect("A3:B1"), (Rect{1, 1, 3, 2}));
}

TEST(RectParse, CellCap) {
  EXPECT_TRUE(check_rect_cells(Rect{1, 1, 1000, 1000}, "X"));
  auto big = check_rect_cells(Rect{1, 1, UINT32_MAX, UINT32_MAX}, "RangeWrite");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "RangeWrite: range has more than 4194304 cells");
}

TEST(SortOrder, KindsFirstNaNLastStable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Variant> vals = {Variant("b"), Variant(nan),   Variant(int64_t{3}), Variant(),
                               Variant(2.5), Variant("A"),   Variant(true),       Variant(false),
                               Variant(int64_t{3}), Variant(int64_t{INT64_MAX}), Variant(9.3e18)};
  std::vector<SortKey> keys;
  for (const Variant& v : vals) keys.push_back(sort_key(v));
  auto asc = *stable_sort_order(keys, false);
  EXPECT_EQ(asc, (std::vector<size_t>{3, 4, 2, 8, 9, 10, 5, 0, 7, 6, 1}));
  auto desc = *stable_sort_order(keys, true);
  // Descending is not the ascending list reversed: the equal 3s at positions 2 and 8 keep their
  // input order both ways.
  EXPECT_EQ(desc, (std::vector<size_t>{1, 6, 7, 0, 5, 10, 9, 2, 8, 4, 3}));
}

// Many keys are sorted a block at a time and merged: the order is the one
// a single stable sort gives, and a stop ends it without an order.
TEST(SortOrder, ManyKeysMergeStablyAndStop) {
  std::vector<SortKey> keys;
  // Five texts and at most 1000 numbers fill 100,000 keys, so ties are common and a merge that
  // reordered them would show.
  for (int64_t i = 0; i < 100'000; ++i) {
    keys.push_back(sort_key(i % 7 == 0 ? Variant(std::string(1, static_cast<char>('a' + i % 5)))
                                       : Variant(int64_t{(i * 7919) % 1000})));
  }
  for (bool descending : {false, true}) {
    std::vector<size_t> want(keys.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = i;
    std::stable_sort(want.begin(), want.end(), [&](size_t x, size_t y) {
      const int c = compare_sort_keys(keys[x], keys[y]);
      return descending ? c > 0 : c < 0;
    });
    uint64_t asked = 0;
    auto got = stable_sort_order(keys, descending, [&](uint64_t done) {
      asked += done;
      return false;
    });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want) << descending;
    EXPECT_GE(asked, keys.size()) << descending;
  }
  int questions = 0;
  // Answering true stops the sort at once: no fourth question follows.
  EXPECT_FALSE(stable_sort_order(keys, false, [&](uint64_t) { return ++questions == 3; }));
  EXPECT_EQ(questions, 3);
}

}  // namespace
}  // namespace quorvel
