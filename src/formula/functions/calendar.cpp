// Calendar arithmetic: moving dates by months, distances between dates, and
// weekday and week numbers. Closed form throughout.
#include <algorithm>
#include <limits>

#include "formula/functions/functions.h"
#include "types/serial.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kCalendar[] = {
    {"DATEDIF", 3, 3, Reads::Named},
    {"EDATE", 2, 2, Reads::Named},
    {"EOMONTH", 2, 2, Reads::Named},
    {"ISOWEEKNUM", 1, 1, Reads::Named},
    {"WEEKDAY", 1, 2, Reads::Named},
    {"WEEKNUM", 1, 2, Reads::Named},
};

const FuncTable kCalendarFuncs = kCalendar;

namespace {

using i128 = __int128;

uint32_t month_length(int64_t year, uint32_t month) {
  switch (month) {
    case 2: return leap_year(year) ? 29 : 28;
    case 4: case 6: case 9: case 11: return 30;
    default: return 31;
  }
}

int64_t clamp_i64(i128 v) {
  constexpr int64_t hi = std::numeric_limits<int64_t>::max(), lo = std::numeric_limits<int64_t>::min();
  return v > hi ? hi : v < lo ? lo : static_cast<int64_t>(v);
}

// Monday 1 .. Sunday 7.
int64_t iso_weekday(int64_t serial) {
  const int64_t w = weekday_index(serial);
  return w == 0 ? 7 : w;
}

// A negative serial names no day to take apart.
bool before_1900(int64_t serial) { return serial < 0; }

// The serial `months` months from `start`; the day is `day_of(d, L)` for the
// walked day d and the target month's length L.
template <class DayOf>
Result<Variant> shift_months(Args args, const CellMap& cells, DayOf day_of) {
  QV_TRY(int64_t start, arg_serial(args[0], cells));
  QV_TRY(double months_f, arg_number(args[1], cells));
  if (before_1900(start)) return Variant(ExcelError::Num);
  const int32_t months = saturate<int32_t>(months_f);
  const Ymd ymd = serial_to_ymd(start);
  const int64_t t = static_cast<int64_t>(ymd.month) + months - 1;
  const int64_t q = t >= 0 ? t / 12 : -((-t + 11) / 12);
  // Years past the 32-bit range stay at its edge.
  const int64_t year64 = std::clamp<int64_t>(ymd.year + q, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max());
  const auto month = static_cast<uint32_t>(t - q * 12 + 1);
  const uint32_t day = day_of(ymd.day, month_length(year64, month));
  return Variant(Date{date_to_serial(static_cast<int32_t>(year64), month, day)});
}

}  // namespace

int64_t iso_weeknum_impl(int64_t serial) {
  int64_t s = serial;
  // One restart moves into the previous year, whose last day never restarts
  // again; the bound only guards that reasoning.
  for (int round = 0; round < 3; ++round) {
    const Ymd ymd = serial_to_ymd(s);
    const int64_t jan1 = date_to_serial(ymd.year, 1, 1);
    const i128 b = static_cast<i128>(s) - jan1 - iso_weekday(s) + 11;
    if (b < 7) {
      s = date_to_serial(ymd.year - (ymd.year > std::numeric_limits<int32_t>::min() ? 1 : 0), 12, 31);
      continue;
    }
    if (b <= 370) return clamp_i64(b / 7);
    const int64_t dec31 = iso_weekday(date_to_serial(ymd.year, 12, 31));
    return dec31 <= 3 ? 1 : clamp_i64(b / 7);
  }
  return 52;
}

// EDATE(start_date, months): the Date months on; a later day clips to the month's end.
Result<Variant> func_edate(Args args, const CellMap& cells) {
  return shift_months(args, cells, [](uint32_t d, uint32_t len) { return std::min(d, len); });
}

// EOMONTH(start_date, months): the Date of the last day, months on.
Result<Variant> func_eomonth(Args args, const CellMap& cells) {
  return shift_months(args, cells, [](uint32_t, uint32_t len) { return len; });
}

// DATEDIF(start_date, end_date, unit): Integer whole units between the dates.
Result<Variant> func_datedif(Args args, const CellMap& cells) {
  QV_TRY(int64_t start, arg_serial(args[0], cells));
  QV_TRY(int64_t end, arg_serial(args[1], cells));
  QV_TRY(Variant unit_v, evaluate(args[2], cells));
  const std::string unit = to_upper(to_str(unit_v));
  if (end < start) return fail("DATEDIF: start_date > end_date");
  if (before_1900(start)) return Variant(ExcelError::Num);
  const Ymd a = serial_to_ymd(start), b = serial_to_ymd(end);
  const int64_t y1 = a.year, y2 = b.year, m1 = a.month, m2 = b.month, d1 = a.day, d2 = b.day;
  if (unit == "D") return Variant(clamp_i64(static_cast<i128>(end) - start));
  if (unit == "M") return Variant((y2 - y1) * 12 + (m2 - m1) - (d2 < d1 ? 1 : 0));
  if (unit == "Y") return Variant(y2 - y1 - ((m2 < m1 || (m2 == m1 && d2 < d1)) ? 1 : 0));
  if (unit == "MD") {
    int64_t days = d2 - d1;
    if (days < 0) days += month_length(y2, b.month);
    return Variant(days);
  }
  if (unit == "YM") {
    int64_t k = m2 - m1;
    if (k < 0) k += 12;
    if (d2 < d1) k = k == 0 ? 11 : k - 1;
    return Variant(k);
  }
  if (unit == "YD") {
    int64_t anniversary = date_to_serial(b.year, a.month, a.day);
    if (anniversary > end) anniversary = date_to_serial(b.year - 1, a.month, a.day);
    return Variant(clamp_i64(static_cast<i128>(end) - anniversary));
  }
  return fail("DATEDIF: unknown unit '" + unit + "'");
}

// WEEKDAY(serial, [return_type]): the Integer day of the week.
Result<Variant> func_weekday(Args args, const CellMap& cells) {
  QV_TRY(int64_t s, arg_serial(args[0], cells));
  uint32_t r = 1;
  if (args.size() == 2) {
    QV_TRY(double r_f, arg_number(args[1], cells));
    r = saturate<uint32_t>(r_f);
  }
  if (before_1900(s)) return Variant(ExcelError::Num);
  const int64_t w = weekday_index(s);
  switch (r) {
    case 1: return Variant(w + 1);
    case 2: return Variant((w + 6) % 7 + 1);
    case 3: return Variant((w + 6) % 7);
    default: return fail("WEEKDAY: unsupported return_type " + format_int(r));
  }
}

// WEEKNUM(serial, [return_type]): Integer week, week 1 holding 1 January; 21 is ISO.
Result<Variant> func_weeknum(Args args, const CellMap& cells) {
  QV_TRY(int64_t s, arg_serial(args[0], cells));
  uint32_t r = 1;
  if (args.size() == 2) {
    QV_TRY(double r_f, arg_number(args[1], cells));
    r = saturate<uint32_t>(r_f);
  }
  if (before_1900(s)) return Variant(ExcelError::Num);
  if (r == 21) return Variant(iso_weeknum_impl(s));
  int64_t first_day = 0;  // weekday index the week starts on
  if (r == 1 || r == 17) {
    first_day = 0;
  } else if (r == 2 || r == 11) {
    first_day = 1;
  } else if (r >= 12 && r <= 16) {
    first_day = r - 10;
  } else {
    return Variant(ExcelError::Num);
  }
  const int64_t jan1 = date_to_serial(serial_to_ymd(s).year, 1, 1);
  const int64_t offset = (weekday_index(jan1) - first_day + 7) % 7;
  return Variant(clamp_i64((static_cast<i128>(s) - jan1 + offset) / 7 + 1));
}

// ISOWEEKNUM(serial): the Integer ISO week.
Result<Variant> func_isoweeknum(Args args, const CellMap& cells) {
  QV_TRY(int64_t s, arg_serial(args[0], cells));
  if (before_1900(s)) return Variant(ExcelError::Num);
  return Variant(iso_weeknum_impl(s));
}

}  // namespace quorvel::formula
