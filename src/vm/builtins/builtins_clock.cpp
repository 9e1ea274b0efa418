// Date, Time, Now: the system clock in UTC, read once per call.
#include <chrono>

#include "vm/builtins/builtins_internal.h"

namespace quorvel {

namespace {

constexpr int64_t kSerialOf1970 = 25569;

struct ClockReading {
  int64_t days = 0;
  int64_t seconds = 0;
};

ClockReading read_clock() {
  using namespace std::chrono;
  int64_t secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  if (secs < 0) return {};
  return {secs / 86400, secs % 86400};
}

}  // namespace

int64_t unix_epoch_days() { return read_clock().days; }
int64_t unix_seconds_of_day() { return read_clock().seconds; }

Result<Variant> builtin_clock(VbaFunc f) {
  ClockReading now = read_clock();
  switch (f) {
    case VbaFunc::Date: return Variant(Date{now.days + kSerialOf1970});
    case VbaFunc::Time: return Variant(static_cast<double>(now.seconds) / 86400.0);
    default:
      return Variant(static_cast<double>(now.days + kSerialOf1970) + static_cast<double>(now.seconds) / 86400.0);
  }
}

}  // namespace quorvel
