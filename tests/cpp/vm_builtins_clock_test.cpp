#include "vm_builtins_cases.h"

#include <cmath>

namespace quorvel {
namespace {

TEST(BuiltinsClock, DateTimeNow) {
  // Read around the calls; a day boundary between two readings is allowed.
  int64_t days_before = unix_epoch_days();
  auto date = eval_vba_func("date", {}, {});
  auto time = eval_vba_func("time", {}, {});
  auto now = eval_vba_func("now", {}, {});
  int64_t days_after = unix_epoch_days();
  ASSERT_TRUE(date && time && now);
  ASSERT_TRUE(date->is<Date>());
  int64_t serial = date->as<Date>().serial;
  EXPECT_GE(serial, days_before + 25569);
  EXPECT_LE(serial, days_after + 25569);
  ASSERT_TRUE(time->is<double>());
  EXPECT_GE(time->as<double>(), 0.0);
  EXPECT_LT(time->as<double>(), 1.0);
  // Whole seconds: the fraction times 86400 is a whole number.
  double secs = time->as<double>() * 86400.0;
  EXPECT_NEAR(secs, std::round(secs), 1e-6);
  ASSERT_TRUE(now->is<double>());
  double whole = std::floor(now->as<double>());
  EXPECT_GE(whole, static_cast<double>(days_before + 25569));
  EXPECT_LE(whole, static_cast<double>(days_after + 25569));
  // Arguments are ignored.
  Variant one[] = {1};
  EXPECT_TRUE(eval_vba_func("date", one, {})->is<Date>());
  int64_t s = unix_seconds_of_day();
  EXPECT_GE(s, 0);
  EXPECT_LE(s, 86399);
}

}  // namespace
}  // namespace quorvel
