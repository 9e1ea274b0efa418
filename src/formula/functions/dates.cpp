// Day serials and date parts: building serials from year, month and day,
// reading the clock and taking serials apart. All in closed form.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "formula/functions/functions.h"
#include "types/date_text.h"
#include "types/serial.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kDates[] = {
    {"DATE", 3, 3, Reads::Named},
    {"DATEVALUE", 1, 1, Reads::Named},
    {"DAY", 1, 1, Reads::Named},
    {"DAYS", 2, 2, Reads::Named},
    {"HOUR", 1, 1, Reads::Named},
    {"MINUTE", 1, 1, Reads::Named},
    {"MONTH", 1, 1, Reads::Named},
    {"NOW", 0, 0, Reads::Clock},
    {"SECOND", 1, 1, Reads::Named},
    {"TIME", 3, 3, Reads::Named},
    {"TIMEVALUE", 1, 1, Reads::Named},
    {"TODAY", 0, 0, Reads::Clock},
    {"YEAR", 1, 1, Reads::Named},
};

const FuncTable kDatesFuncs = kDates;

namespace {

using i128 = __int128;

// Whole seconds since the Unix epoch; 0 when the clock stands before it.
int64_t clock_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : secs;
}

constexpr int64_t kUnixEpochSerial = 25569;

// The part of `t` before the first `sep` at or after `from`, advancing
// `from` past it; nullopt when there is no further separator.
std::optional<std::string_view> take_until(std::string_view t, size_t& from, char sep) {
  size_t at = t.find(sep, from);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view part = t.substr(from, at - from);
  from = at + 1;
  return part;
}

Result<double> parse_time_text(std::string_view t) {
  const auto bad = [&] { return fail("TIMEVALUE: cannot parse '" + std::string(t) + "'"); };
  size_t from = 0;
  auto p1 = take_until(t, from, ':');
  if (!p1) return bad();
  std::string_view rest = t.substr(from);
  std::string_view p2 = rest;
  std::optional<std::string_view> p3;
  if (size_t at = rest.find(':'); at != std::string_view::npos) {
    p2 = rest.substr(0, at);
    p3 = rest.substr(at + 1);
  }
  auto hours = read_number_text(trim_white_space(*p1));
  auto minutes = read_number_text(trim_white_space(p2));
  if (!hours || !minutes) return bad();
  double seconds = 0;
  if (p3) seconds = read_number_text(trim_white_space(*p3)).value_or(0.0);
  return (*minutes * 60 + *hours * 3600 + seconds) / 86400;
}

// The whole-part-free time of day of v, positive for negative v too.
double time_of_day(double v) { return std::fabs(v - std::trunc(v)); }

// The whole seconds of a time of day lying within 1e-6 s of a whole second,
// as TIME's results are meant (TIME(0, 13, 0) lands a hair below 13 minutes);
// a full day is midnight of the next.
std::optional<int64_t> snapped_seconds(double f) {
  const double secs = f * 86400;
  const double whole = std::round(secs);
  if (!(std::fabs(secs - whole) <= 1e-6)) return std::nullopt;
  return saturate<int64_t>(whole) % 86400;
}

}  // namespace

Result<int64_t> arg_serial(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(double d, arg_number(arg, cells));
  return saturate<int64_t>(d);
}

int64_t weekday_index(int64_t serial) {
  const auto r = static_cast<int64_t>((static_cast<i128>(serial) - 1) % 7);
  return r < 0 ? r + 7 : r;
}

// DATE(year, month, day): the Date of that day.
Result<Variant> func_date(Args args, const CellMap& cells) {
  QV_TRY(double y, arg_number(args[0], cells));
  QV_TRY(double m, arg_number(args[1], cells));
  QV_TRY(double d, arg_number(args[2], cells));
  // Month m rolls into the years both ways: 14 is February of the next
  // year, 0 December of the one before.
  const int64_t mi = saturate<int64_t>(m);
  const int64_t m0 = mi == std::numeric_limits<int64_t>::min() ? mi : mi - 1;  // zero-based month
  const int64_t years = m0 >= 0 ? m0 / 12 : -((-(m0 + 1)) / 12) - 1;
  const auto month = static_cast<uint32_t>(m0 - years * 12 + 1);
  const int64_t year = std::clamp<int64_t>(int64_t{saturate<int32_t>(y)} + years, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max());
  return Variant(Date{date_to_serial(static_cast<int32_t>(year), month, saturate<uint32_t>(d))});
}

// TIME(hour, minute, second): the Float fraction of a day, unclamped.
Result<Variant> func_time_fn(Args args, const CellMap& cells) {
  QV_TRY(double h, arg_number(args[0], cells));
  QV_TRY(double m, arg_number(args[1], cells));
  QV_TRY(double s, arg_number(args[2], cells));
  return Variant((m * 60 + h * 3600 + s) / 86400);
}

// YEAR(serial): the Integer year.
Result<Variant> func_year(Args args, const CellMap& cells) {
  QV_TRY(int64_t s, arg_serial(args[0], cells));
  if (s < 0) return Variant(ExcelError::Num);
  return Variant(static_cast<int64_t>(serial_to_ymd(s).year));
}

// MONTH(serial): the Integer month, 1 to 12.
Result<Variant> func_month(Args args, const CellMap& cells) {
  QV_TRY(int64_t s, arg_serial(args[0], cells));
  if (s < 0) return Variant(ExcelError::Num);
  return Variant(static_cast<int64_t>(serial_to_ymd(s).month));
}

// DAY(serial): the Integer day of the month.
Result<Variant> func_day(Args args, const CellMap& cells) {
  QV_TRY(int64_t s, arg_serial(args[0], cells));
  if (s < 0) return Variant(ExcelError::Num);
  return Variant(static_cast<int64_t>(serial_to_ymd(s).day));
}

// HOUR(serial): the Integer hour of the time of day.
Result<Variant> func_hour(Args args, const CellMap& cells) {
  QV_TRY(double v, arg_number(args[0], cells));
  const double f = time_of_day(v);
  if (auto secs = snapped_seconds(f)) return Variant(*secs / 3600);
  return Variant(saturate<int64_t>(f * 24));
}

// MINUTE(serial): the Integer minute of the time of day.
Result<Variant> func_minute(Args args, const CellMap& cells) {
  QV_TRY(double v, arg_number(args[0], cells));
  const double f = time_of_day(v);
  if (auto secs = snapped_seconds(f)) return Variant(*secs / 60 % 60);
  return Variant(saturate<int64_t>(std::fmod(f * 1440, 60.0)));
}

// SECOND(serial): the Integer second of the time of day.
Result<Variant> func_second(Args args, const CellMap& cells) {
  QV_TRY(double v, arg_number(args[0], cells));
  const double f = time_of_day(v);
  if (auto secs = snapped_seconds(f)) return Variant(*secs % 60);
  return Variant(saturate<int64_t>(std::fmod(f * 86400, 60.0)));
}

// NOW(): the Float serial of this second.
Result<Variant> func_now() {
  const int64_t secs = clock_seconds();
  const double day = static_cast<double>(secs / 86400 + kUnixEpochSerial);
  return Variant(day + static_cast<double>(secs % 86400) / 86400);
}

// TODAY(): the Date of today.
Result<Variant> func_today() {
  return Variant(Date{clock_seconds() / 86400 + kUnixEpochSerial});
}

// DAYS(end_date, start_date): the Integer difference, saturating.
Result<Variant> func_days(Args args, const CellMap& cells) {
  QV_TRY(int64_t end, arg_serial(args[0], cells));
  QV_TRY(int64_t start, arg_serial(args[1], cells));
  const i128 diff = static_cast<i128>(end) - start;
  constexpr int64_t hi = std::numeric_limits<int64_t>::max(), lo = std::numeric_limits<int64_t>::min();
  return Variant(diff > hi ? hi : diff < lo ? lo : static_cast<int64_t>(diff));
}

// DATEVALUE(text): the Date of year, month, day split at "/" or "-".
Result<Variant> func_datevalue(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  const std::string t = to_str(v);
  // A text that reads as a typed date means that date: the split reading
  // alone takes "1/15/24" year first, as the year 1 (1901).
  std::optional<int64_t> serial = typed_date_serial(t);
  if (!serial) serial = datevalue_serial(t);
  if (!serial) return fail("DATEVALUE: cannot parse '" + t + "'");
  return Variant(Date{*serial});
}

// TIMEVALUE(text): the Float day fraction of hours:minutes[:seconds], no range tests.
Result<Variant> func_timevalue(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  QV_TRY(double t, parse_time_text(to_str(v)));
  return Variant(t);
}

}  // namespace quorvel::formula
