/*
 * Converts day serials to calendar dates and back by way of a day number counted from 1970-01-01,
 * and writes a serial as text. The serial functions add the 1900 system's off-by-one around serial
 * 60 on top of the plain calendar arithmetic. No range errors are reported: odd months and far
 * serials are clamped.
 */
#include "types/serial.h"

#include <algorithm>
#include <limits>

namespace quorvel {

// Years run from March, so a leap day comes last and the month formula needs no leap case. Eras of
// 400 years have 146097 days; y - 399 makes the division floor for negative years. 1970-01-01
// becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 is 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing. The last term matters on an era's last day: 146096 -
  // 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

namespace {

// Days before month m + 1 of a common year, m = 0..12.
constexpr int64_t kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

}  // namespace

bool leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint32_t days_in_month(int64_t year, uint32_t month) {
  if (month < 1 || month > 12) return 0;
  return static_cast<uint32_t>(kDaysBefore[month] - kDaysBefore[month - 1]) + (month == 2 && leap_year(year) ? 1 : 0);
}

int64_t date_to_serial(int32_t year, uint32_t month, uint32_t day) {
  int64_t serial = 1;
  if (year >= 1901) serial += days_from_civil(year, 1, 1) - days_from_civil(1900, 1, 1);
  if (month >= 2) {
    // Capped at 12, the table's last index; any later month adds the whole year.
    const uint32_t before = std::min<uint32_t>(month - 1, 12);
    serial += kDaysBefore[before] + (before >= 2 && leap_year(year) ? 1 : 0);
  }
  serial += day;
  // Dates before March 1900 lose the extra day that the starting 1 put in: 1900-01-01 is 1 + 1 - 1
  // = 1, while 1900-03-01 is 1 + 59 + 1 = 61.
  const bool early = year < 1900 || (year == 1900 && month <= 2);
  if (early && !(year == 1900 && month == 2 && day == 29)) serial -= 1;
  return serial;
}

Ymd serial_to_ymd(int64_t serial) {
  int64_t n = serial > 60 ? serial - 1 : serial;
  if (n <= 0) return Ymd{1900, 1, static_cast<uint32_t>(static_cast<uint64_t>(n))};
  // The last day whose year still fits in 32 bits bounds the walk.
  static const int64_t max_n = days_from_civil(std::numeric_limits<int32_t>::max(), 12, 31) - kSerialEpochDays;
  // Without this bound the year could overflow the 32-bit cast below.
  n = std::min(n, max_n);
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(kSerialEpochDays + n, y, m, d);
  return Ymd{static_cast<int32_t>(y), m, d};
}

std::string serial_to_display(int64_t serial) {
  Ymd ymd = serial_to_ymd(serial);
  auto pad = [](std::string s, size_t width) {
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
  };
  std::string year = ymd.year < 0 ? "-" + pad(std::to_string(-static_cast<int64_t>(ymd.year)), 3)
                                   : pad(std::to_string(ymd.year), 4);
  return year + "-" + pad(std::to_string(ymd.month), 2) + "-" + pad(std::to_string(ymd.day), 2);
}

}  // namespace quorvel
