// Working-day functions. Spans are counted in closed form (whole weeks, then
// the odd days), and holidays are consulted by binary search, so the cost
// follows the number of holidays, not the number of days spanned.
#include <algorithm>
#include <optional>
#include <vector>

#include "formula/functions/functions.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kWorkdays[] = {
    {"NETWORKDAYS", 2, 3, Reads::Named},
    {"NETWORKDAYS.INTL", 2, 4, Reads::Named},
    {"WORKDAY", 2, 3, Reads::Named},
    {"WORKDAY.INTL", 2, 4, Reads::Named},
};

const FuncTable kWorkdaysFuncs = kWorkdays;

namespace {

using i128 = __int128;

constexpr WeekendMask kSatSun = {false, false, false, false, false, true, true};

// Monday 0 .. Sunday 6; serial 1 is a Sunday.
int weekday(i128 serial) { return static_cast<int>(((serial % 7) + 12) % 7); }

struct Calendar {
  WeekendMask weekend = kSatSun;
  int per_week = 0;                // working weekdays per week
  std::vector<int64_t> holidays;  // sorted, unique, on working weekdays only

  bool working(i128 d) const { return !weekend[static_cast<size_t>(weekday(d))]; }

  // Working weekdays in [lo, hi] (holidays not subtracted).
  i128 weekdays_between(i128 lo, i128 hi) const {
    if (hi < lo) return 0;
    const i128 n = hi - lo + 1;
    i128 count = (n / 7) * per_week;
    const int first = weekday(lo);
    for (int r = 0; r < static_cast<int>(n % 7); ++r) count += weekend[static_cast<size_t>((first + r) % 7)] ? 0 : 1;
    return count;
  }

  // Holidays in [lo, hi].
  i128 holidays_between(i128 lo, i128 hi) const {
    if (hi < lo) return 0;
    auto a = std::lower_bound(holidays.begin(), holidays.end(), lo,
                              [](int64_t h, i128 v) { return static_cast<i128>(h) < v; });
    auto b = std::upper_bound(holidays.begin(), holidays.end(), hi,
                              [](i128 v, int64_t h) { return v < static_cast<i128>(h); });
    return b - a;
  }

  // The day k working weekdays (k >= 1) after `from` (direction +1) or
  // before it (-1), holidays ignored.
  i128 step_weekdays(i128 from, i128 k, int dir) const {
    const i128 weeks = (k - 1) / per_week;
    i128 left = k - weeks * per_week;
    i128 d = from + dir * 7 * weeks;
    for (;;) {
      d += dir;
      if (working(d) && --left == 0) return d;
    }
  }
};

// The weekend argument (when weekend_at is set and present) and then the
// holidays argument (when present).
Result<Calendar> read_calendar(Args args, std::optional<size_t> weekend_at, size_t holidays_at,
                               const CellMap& cells) {
  Calendar cal;
  if (weekend_at && args.size() > *weekend_at) {
    QV_TRY(Variant w, evaluate(args[*weekend_at], cells));
    QV_TRY(cal.weekend, parse_weekend_mask(w));
  }
  for (bool off : cal.weekend) cal.per_week += off ? 0 : 1;
  if (args.size() > holidays_at) {
    QV_TRY(std::vector<Variant> values, collect_values(args[holidays_at], cells));
    for (const Variant& v : values) {
      auto d = to_float(v);
      if (!d) continue;
      int64_t h = saturate<int64_t>(*d);
      if (cal.working(h)) cal.holidays.push_back(h);
    }
    std::sort(cal.holidays.begin(), cal.holidays.end());
    cal.holidays.erase(std::unique(cal.holidays.begin(), cal.holidays.end()), cal.holidays.end());
  }
  return cal;
}

// The day `days` working days from `start`.
Variant workday_from(double start, double days, const Calendar& cal) {
  const int64_t s = saturate<int64_t>(start);
  const int64_t n = saturate<int64_t>(days);
  if (n == 0) return Variant(Date{s});
  // A week without a working day has no day to land on.
  if (cal.per_week == 0) return Variant(ExcelError::Value);
  const int dir = n > 0 ? 1 : -1;
  i128 cur = s;
  i128 left = n > 0 ? static_cast<i128>(n) : -static_cast<i128>(n);
  // Each round lands on the day `left` weekdays away; the holidays passed on
  // the way are made up in the next round.
  for (;;) {
    i128 d = cal.step_weekdays(cur, left, dir);
    i128 skipped = dir > 0 ? cal.holidays_between(cur + 1, d) : cal.holidays_between(d, cur - 1);
    cur = d;
    if (skipped == 0) break;
    left = skipped;
  }
  if (cur > INT64_MAX || cur < INT64_MIN) return Variant(ExcelError::Num);
  return Variant(Date{static_cast<int64_t>(cur)});
}

// Working days from start to end, both included; negative when end < start.
Variant working_days_between(double start, double end, const Calendar& cal) {
  if (cal.per_week == 0) return Variant(ExcelError::Value);
  const int64_t s = saturate<int64_t>(start);
  const int64_t e = saturate<int64_t>(end);
  const i128 lo = std::min(s, e), hi = std::max(s, e);
  i128 count = cal.weekdays_between(lo, hi) - cal.holidays_between(lo, hi);
  if (e < s) count = -count;
  return Variant(count > INT64_MAX ? INT64_MAX : count < INT64_MIN ? INT64_MIN : static_cast<int64_t>(count));
}

}  // namespace

Result<WeekendMask> parse_weekend_mask(const Variant& v) {
  WeekendMask mask{};
  if (auto* s = v.get_if<std::string>(); s && s->size() == 7) {
    size_t i = 0;
    for (size_t day = 0; day < 7 && i < s->size(); ++day) mask[day] = utf8_next(*s, i) == U'1';
    return mask;
  }
  QV_TRY(double d, to_float(v));
  const uint32_t code = saturate<uint32_t>(d);
  if (code >= 1 && code <= 7) {
    mask[(code + 4) % 7] = true;
    mask[(code + 5) % 7] = true;
    return mask;
  }
  if (code >= 11 && code <= 17) {
    mask[(code - 5) % 7] = true;
    return mask;
  }
  return fail("NETWORKDAYS.INTL: invalid weekend " + format_int(code));
}

// WORKDAY.INTL(start, days, [weekend], [holidays]): the Date so many working days on.
Result<Variant> func_workday_intl(Args args, const CellMap& cells) {
  QV_TRY(double start, arg_number(args[0], cells));
  QV_TRY(double days, arg_number(args[1], cells));
  QV_TRY(Calendar cal, read_calendar(args, 2, 3, cells));
  return workday_from(start, days, cal);
}

// NETWORKDAYS.INTL(start, end, [weekend], [holidays]): Integer working days between.
Result<Variant> func_networkdays_intl(Args args, const CellMap& cells) {
  QV_TRY(double start, arg_number(args[0], cells));
  QV_TRY(double end, arg_number(args[1], cells));
  QV_TRY(Calendar cal, read_calendar(args, 2, 3, cells));
  return working_days_between(start, end, cal);
}

// WORKDAY(start, days, [holidays]): WORKDAY.INTL with Saturday and Sunday off.
Result<Variant> func_workday(Args args, const CellMap& cells) {
  QV_TRY(double start, arg_number(args[0], cells));
  QV_TRY(double days, arg_number(args[1], cells));
  QV_TRY(Calendar cal, read_calendar(args, std::nullopt, 2, cells));
  return workday_from(start, days, cal);
}

// NETWORKDAYS(start, end, [holidays]): NETWORKDAYS.INTL with Saturday and Sunday off.
Result<Variant> func_networkdays(Args args, const CellMap& cells) {
  QV_TRY(double start, arg_number(args[0], cells));
  QV_TRY(double end, arg_number(args[1], cells));
  QV_TRY(Calendar cal, read_calendar(args, std::nullopt, 2, cells));
  return working_days_between(start, end, cal);
}

}  // namespace quorvel::formula
