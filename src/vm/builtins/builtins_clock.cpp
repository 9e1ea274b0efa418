// Date, Time, Now: the system clock in UTC, read once per call.
#include <chrono>

#include "vm/builtins/builtins_internal.h"

namespace quorvel {

// Turns the system clock's seconds since 1970 into VBA day serials: read_clock splits them into
// whole days and leftover seconds, and the handlers give the day, the fraction of a day, or their
// sum.
constexpr VbaBuiltinSpec kClock[] = {
    {"date", VbaFunc::Date, 0, 0, "Date"},
    {"now", VbaFunc::Now, 0, 0, "Now"},
    {"time", VbaFunc::Time, 0, 0, "Time"},
};

const VbaBuiltinTable kClockBuiltins = kClock;

namespace {

constexpr int64_t kSerialOf1970 = 25569;

struct ClockReading {
  int64_t days = 0;
  int64_t seconds = 0;
};

ClockReading read_clock() {
  using namespace std::chrono;
  int64_t secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 reads as day 0, second 0; dividing a negative count would give
  // negative parts.
  if (secs < 0) return {};
  return {secs / 86400, secs % 86400};
}

}  // namespace

int64_t unix_epoch_days() { return read_clock().days; }
int64_t unix_seconds_of_day() { return read_clock().seconds; }

Result<Variant> builtin_date() { return Variant(Date{read_clock().days + kSerialOf1970}); }

Result<Variant> builtin_time() { return Variant(static_cast<double>(read_clock().seconds) / 86400.0); }

Result<Variant> builtin_now() {
  // Both parts come from one reading: two readings around midnight could pair the old day with the
  // new day's seconds. At noon seconds is 43200, which adds 0.5 to the serial.
  ClockReading now = read_clock();
  return Variant(static_cast<double>(now.days + kSerialOf1970) + static_cast<double>(now.seconds) / 86400.0);
}

}  // namespace quorvel
