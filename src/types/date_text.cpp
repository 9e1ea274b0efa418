#include "types/date_text.h"

#include <limits>

#include "types/serial.h"
#include "types/unicode.h"

namespace quorvel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Between `lo` and `hi` ASCII digits and nothing else.
bool all_digits(std::string_view s, size_t lo, size_t hi) {
  if (s.size() < lo || s.size() > hi) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// ASCII digits after an optional sign ("-" only when `allow_minus`); none
// when empty, other characters, or beyond [lo, hi].
std::optional<int64_t> read_whole(std::string_view s, bool allow_minus, int64_t lo, int64_t hi) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  __int128 v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > (__int128{1} << 40)) return std::nullopt;  // far past every accepted range
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int64_t>(v);
}

// The three parts of a date text as DATEVALUE splits it, untrimmed, and
// then in year, month, day order.
struct DateParts {
  std::string_view first, second, last;
};

std::optional<DateParts> split_date(std::string_view t) {
  const char sep = t.find('/') != std::string_view::npos ? '/' : '-';
  const size_t a = t.find(sep);
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = t.find(sep, a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  return DateParts{t.substr(0, a), t.substr(a + 1, b - a - 1), t.substr(b + 1)};
}

// A four-digit year last after a one- or two-digit first part is m/d/yyyy.
void put_year_first(DateParts& p) {
  if (all_digits(p.last, 4, 4) && all_digits(p.first, 1, 2)) p = DateParts{p.last, p.first, p.second};
}

uint32_t digits_value(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) v = v * 10 + static_cast<uint32_t>(c - '0');
  return v;
}

// The serial of a calendar day from 1900 to 9999, else none.
std::optional<int64_t> calendar_day(uint32_t year, uint32_t month, uint32_t day) {
  if (year < 1900 || year > 9999 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return date_to_serial(static_cast<int32_t>(year), month, day);
}

// A two-digit year: 00 to 29 in this century, 30 to 99 in the last.
uint32_t full_year(uint32_t yy) { return yy < 30 ? 2000 + yy : 1900 + yy; }

// A date written in digits (yyyy-mm-dd, m/d/yyyy, m/d/yy) without the blanks
// around it.
std::optional<int64_t> digits_date(std::string_view t) {
  std::optional<DateParts> split = split_date(t);
  if (!split) return std::nullopt;
  DateParts p = *split;
  if (!all_digits(p.first, 1, 4) || !all_digits(p.second, 1, 2) || !all_digits(p.last, 1, 4)) return std::nullopt;
  if (p.first.size() <= 2 && p.last.size() == 2) {
    return calendar_day(full_year(digits_value(p.last)), digits_value(p.first), digits_value(p.second));
  }
  put_year_first(p);
  if (p.first.size() != 4 || p.last.size() > 2) return std::nullopt;
  return calendar_day(digits_value(p.first), digits_value(p.second), digits_value(p.last));
}

// The month an English name or its first three letters names, in any
// case; 0 for any other word.
uint32_t named_month(std::string_view w) {
  static constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                                 "july",    "august",   "september", "october", "november", "december"};
  if (w.size() < 3) return 0;
  for (uint32_t m = 0; m < 12; ++m)
    if (iequals_ascii(w, kMonths[m]) || (w.size() == 3 && iequals_ascii(w, kMonths[m].substr(0, 3)))) return m + 1;
  return 0;
}

// The run of characters at the front of `s` that `keep` accepts, taken off.
template <class Keep>
std::string_view take(std::string_view& s, Keep keep) {
  size_t n = 0;
  while (n < s.size() && keep(s[n])) ++n;
  const std::string_view run = s.substr(0, n);
  s.remove_prefix(n);
  return run;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A date with its month named: "Jan 15, 2024", "January 15 2024" or
// "15 January 2024", the words apart by blanks (a comma after the day of
// the first form), the year of four digits.
std::optional<int64_t> month_name_date(std::string_view t) {
  auto blanks = [](std::string_view& s) { return !take(s, [](char c) { return c == ' '; }).empty(); };
  auto digits = [](std::string_view& s) { return take(s, is_digit); };
  uint32_t month = 0;
  std::string_view day;
  if (is_digit(t.front())) {
    day = digits(t);
    if (!blanks(t)) return std::nullopt;
    month = named_month(take(t, is_letter));
    if (!blanks(t)) return std::nullopt;
  } else {
    month = named_month(take(t, is_letter));
    if (!blanks(t)) return std::nullopt;
    day = digits(t);
    const bool comma = !t.empty() && t.front() == ',';
    if (comma) t.remove_prefix(1);
    if (!blanks(t) && !comma) return std::nullopt;
  }
  const std::string_view year = digits(t);
  if (month == 0 || !t.empty() || !all_digits(day, 1, 2) || !all_digits(year, 4, 4)) return std::nullopt;
  return calendar_day(digits_value(year), month, digits_value(day));
}

// Seconds of the time of day a text names, as typed_date_time_serial reads it.
std::optional<int64_t> time_of_day(std::string_view s) {
  size_t i = 0;
  // One or two digits.
  auto number = [&](int64_t& v) {
    const size_t start = i;
    v = 0;
    while (i < s.size() && i - start < 2 && is_digit(s[i])) v = v * 10 + (s[i++] - '0');
    return i > start;
  };
  int64_t hours = 0, minutes = 0, seconds = 0;
  if (!number(hours) || i >= s.size() || s[i++] != ':' || !number(minutes)) return std::nullopt;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!number(seconds)) return std::nullopt;
  }
  if (minutes > 59 || seconds > 59) return std::nullopt;
  const std::string_view rest = trim_white_space_start(s.substr(i));
  if (rest.empty()) {
    if (hours > 23) return std::nullopt;
  } else {
    if (!iequals_ascii(rest, "am") && !iequals_ascii(rest, "pm")) return std::nullopt;
    if (hours > 12) return std::nullopt;
    hours = hours % 12 + (ascii_lower(rest[0]) == 'p' ? 12 : 0);
  }
  return hours * 3600 + minutes * 60 + seconds;
}

}  // namespace

std::optional<int64_t> datevalue_serial(std::string_view t) {
  std::optional<DateParts> split = split_date(t);
  if (!split) return std::nullopt;
  DateParts p{trim_white_space(split->first), trim_white_space(split->second), trim_white_space(split->last)};
  put_year_first(p);
  auto y = read_whole(p.first, true, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  auto m = read_whole(p.second, false, 0, std::numeric_limits<uint32_t>::max());
  auto d = read_whole(p.last, false, 0, std::numeric_limits<uint32_t>::max());
  if (!y || !m || !d) return std::nullopt;
  return date_to_serial(static_cast<int32_t>(*y), static_cast<uint32_t>(*m), static_cast<uint32_t>(*d));
}

std::optional<int64_t> typed_date_serial(std::string_view t) {
  t = trim_white_space(t);
  // Refused in a few compares, as most texts written to cells are: a date
  // takes six to ten bytes in digits ("1/1/24" to "12/31/2024"), at most
  // twenty with its month named ("September 30,  2024"), and ends on a digit.
  if (t.size() < 6 || t.size() > 20 || !is_digit(t.back())) return std::nullopt;
  if (is_digit(t.front()) && t.size() <= 10) {
    if (std::optional<int64_t> serial = digits_date(t)) return serial;
  }
  return month_name_date(t);
}

std::optional<double> typed_date_time_serial(std::string_view t) {
  t = trim_white_space(t);
  if (t.find(':') == std::string_view::npos) {
    std::optional<int64_t> day = typed_date_serial(t);
    if (!day) return std::nullopt;
    return static_cast<double>(*day);
  }
  if (t.size() < 4 || !is_digit(t.front())) return std::nullopt;
  if (const size_t cut = t.find_first_of(" T"); cut != std::string_view::npos) {
    if (std::optional<int64_t> day = digits_date(t.substr(0, cut))) {
      std::optional<int64_t> secs = time_of_day(trim_white_space_start(t.substr(cut + 1)));
      if (!secs) return std::nullopt;
      return static_cast<double>(*day) + static_cast<double>(*secs) / 86400.0;
    }
  }
  std::optional<int64_t> secs = time_of_day(t);
  if (!secs) return std::nullopt;
  return static_cast<double>(*secs) / 86400.0;
}

}  // namespace quorvel
