// Day serials of the 1900 date system: 1 is 1900-01-01; serials from 61 on
// count one day less, so 60 and 61 both fall on 1900-03-01.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

struct Ymd {
  int32_t year = 1900;
  uint32_t month = 1;
  uint32_t day = 0;
};

// Closed form. Serials at or below 0 give 1900-01 with the day taken modulo
// 2^32; serials past year 2^31-1 saturate to its last day.
Ymd serial_to_ymd(int64_t serial);
// "{:04}-{:02}-{:02}": 45000 -> "2023-03-15", -1 -> "1900-01-4294967295".
std::string serial_to_display(int64_t serial);

// Serial of year-month-day; no range checks (month 0 or 1 adds nothing,
// months past 12 add the whole year, day 0 is the day before the first).
int64_t date_to_serial(int32_t year, uint32_t month, uint32_t day);
bool leap_year(int64_t year);
// Days of month 1 to 12 of `year`; 0 for any other month.
uint32_t days_in_month(int64_t year, uint32_t month);

// Proleptic Gregorian calendar, day 0 = 1970-01-01.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d);

// Day number (days_from_civil) of serial 0, i.e. 1899-12-31.
inline constexpr int64_t kSerialEpochDays = -25568;

// The last serial of a four-digit year, 9999-12-31: serials 1 to this one
// are the days other programs show as dates.
inline constexpr int64_t kLastDateSerial = 2958465;
// Files in the 1904 date system count days from 1904-01-01, serial 1462.
inline constexpr int64_t kDate1904Shift = 1462;

}  // namespace quorvel
