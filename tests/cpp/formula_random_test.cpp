// The random generators with the clock fixed: exact draws, seeding and the
// reach of RANDBETWEEN's bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "formula/functions/functions.h"
#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

ClockReading g_now;
bool g_before_epoch = false;

std::optional<ClockReading> fixed_clock() {
  if (g_before_epoch) return std::nullopt;
  return g_now;
}

// Each test starts on an unseeded thread state and the fixed clock.
class Random : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = {};
    g_before_epoch = false;
    set_rand_clock(fixed_clock);
    set_rand_state(0);
  }
  void TearDown() override {
    set_rand_clock(nullptr);
    set_rand_state(0);
  }
};

TEST_F(Random, PseudoRandFromNanoseconds) {
  EXPECT_EQ(pseudo_rand(), 0.07820865487829387);
  g_now.seconds = 123456;  // only the nanoseconds count
  EXPECT_EQ(pseudo_rand(), 0.07820865487829387);
  g_before_epoch = true;
  EXPECT_EQ(pseudo_rand(), 0.07820865487829387);
  g_before_epoch = false;
  for (uint32_t ns : {1u, 500'000'000u, 999'999'999u}) {
    g_now.nanos = ns;
    const double u = pseudo_rand();
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
  g_now.nanos = 0;
  run_table({{"=RAND()", "Float(0.07820865487829387)"}}, {});
}

TEST_F(Random, XorshiftSeedsFromTheClock) {
  g_now = {1, 5};
  EXPECT_EQ(next_rand_f64(), 0.31267903923518436);
  EXPECT_EQ(rand_state(), 0x500bbbc7a8e9d27bULL);
}

TEST_F(Random, XorshiftFallbackSeedBeforeTheEpoch) {
  g_before_epoch = true;
  EXPECT_EQ(next_rand_f64(), 0.15570774224628492);
  EXPECT_EQ(rand_state(), 0x27dc766cae89e310ULL);
}

// A clock whose mix gives the zero state seeds with 1 instead.
TEST_F(Random, XorshiftNeverSeedsZero) {
  g_now = {11142352680265662857ULL, 0};
  next_rand_f64();
  EXPECT_EQ(rand_state(), 0x40822041ULL);
}

TEST_F(Random, RandArrayContinuesTheThreadSequence) {
  set_rand_state(1);
  run_table({{"=RANDARRAY(1, 2)", "[Float(5.866995778092132e-11), Float(0.06250387570981197)]"}}, {});
  EXPECT_EQ(rand_state(), 0x100041060c011441ULL);
  set_rand_state(1);
  run_table({{"=RANDARRAY(2, 1, 10, 20, TRUE)", "[Integer(10), Integer(10)]"},
             {"=RANDARRAY(1, 1, 2, 2)", "Float(2.0)"}},
            {});
}

// Over a sweep of the clock both bounds come up and nothing falls outside.
TEST_F(Random, RandBetweenReachesBothBounds) {
  struct Case {
    const char* formula;
    int64_t low;
    int64_t high;
  };
  const Case cases[] = {
      {"=RANDBETWEEN(1, 6)", 1, 6},
      {"=RANDBETWEEN(-2.5, -1)", -2, -1},
      {"=RANDBETWEEN(0, 1)", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    auto tree = parse_formula(c.formula);
    ASSERT_TRUE(tree);
    std::set<int64_t> seen;
    for (uint32_t ns = 0; ns < 2000; ++ns) {
      g_now.nanos = ns * 499'979u;
      auto v = evaluate(*tree, {});
      ASSERT_TRUE(v && v->is<int64_t>());
      seen.insert(v->as<int64_t>());
    }
    EXPECT_EQ(*seen.begin(), c.low);
    EXPECT_EQ(*seen.rbegin(), c.high);
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.high - c.low + 1));
  }
}

// The widest bounds span 2^64 values: no wrap, both halves reached.
TEST_F(Random, RandBetweenWidestSpan) {
  auto tree = parse_formula("=RANDBETWEEN(-POWER(10, 300), POWER(10, 300))");
  ASSERT_TRUE(tree);
  bool negative = false, positive = false;
  for (uint32_t ns = 0; ns < 200; ++ns) {
    g_now.nanos = ns * 4'999'999u;
    auto v = evaluate(*tree, {});
    ASSERT_TRUE(v && v->is<int64_t>());
    negative = negative || v->as<int64_t>() < 0;
    positive = positive || v->as<int64_t>() > 0;
  }
  EXPECT_TRUE(negative);
  EXPECT_TRUE(positive);
}

}  // namespace
