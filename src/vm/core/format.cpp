#include "vm/core/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "formula/formula.h"
#include "types/name_table.h"
#include "types/numtext.h"
#include "types/serial.h"
#include "types/stack_guard.h"
#include "types/unicode.h"
#include "vm/core/operators.h"

namespace quorvel {

namespace {

void append_vba_text(std::string& out, const Variant& v) {
  switch (v.kind()) {
    case Kind::Null:
      return;
    case Kind::Record:
      out += "[Record]";
      return;
    case Kind::Date:
      out += serial_to_display(v.as<Date>().serial);
      return;
    case Kind::Array: {
      // A text that cannot fail: nesting beyond the stack is cut short.
      if (stack_exhausted()) {
        out += "...";
        return;
      }
      bool first = true;
      for (const Variant& e : v.as<Array>()) {
        if (!first) out += ", ";
        first = false;
        append_vba_text(out, e);
      }
      return;
    }
    default:
      out += display_text(v);
  }
}

// Decimal digits of an unsigned whole number written as text, grouped in threes.
std::string group_digits(std::string_view digits) {
  std::string out;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::unexpected<std::string> unsupported(std::string_view pattern) {
  return fail("Format: unsupported pattern '" + std::string(pattern) + "'");
}

// Bytes of the character at p[i] when it is no code in any pattern and so
// stands for itself, else 0. Letters and digits may be codes (of dates,
// times, exponents, placeholders), and so may the signs below, which this
// Format does not model (text placeholders, case, fill, conditions); a
// pattern that holds one where its grammar gives it no meaning fails.
size_t plain_literal_at(std::string_view p, size_t i) {
  const auto c = static_cast<unsigned char>(p[i]);
  if (c >= 0x80) {
    size_t next = i;
    utf8_next(p, next);
    return next - i;
  }
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 0;
  constexpr std::string_view kCodes = "\"\\;@&!<>*?[]%#,.";
  return kCodes.find(static_cast<char>(c)) == std::string_view::npos ? 1 : 0;
}

// --- Numbers ------------------------------------------------------------------

// A number as Format reads it: its decimal digits (first digit at 10^exp10;
// empty for zero), sign and value.
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t exp10 = 0;
  double value = 0;
};

Decimal decimal_of_int(int64_t i) {
  uint64_t mag = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, mag);
  Decimal d;
  d.negative = i < 0;
  if (mag != 0) d.digits.assign(buf, r.ptr);
  d.exp10 = static_cast<int64_t>(d.digits.size()) - 1;
  d.value = static_cast<double>(i);
  return d;
}

Decimal decimal_of_float(double x) {
  Decimal d;
  d.negative = x < 0;
  d.value = x;
  int e = 0;
  if (x != 0) shown_decimal(x, d.digits, e);
  d.exp10 = e;
  return d;
}

// The number a value stands for under Format: numbers, Dates as their day
// serial, and texts that read as a number; none for every other value.
std::optional<Decimal> decimal_of(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: return decimal_of_int(v.as<int64_t>());
    case Kind::Date: return decimal_of_int(v.as<Date>().serial);
    case Kind::Float: {
      double x = v.as<double>();
      if (!std::isfinite(x)) return std::nullopt;
      return decimal_of_float(x);
    }
    case Kind::Str: {
      std::optional<double> x = parse_typed_number(v.as<std::string>());
      if (!x || !std::isfinite(*x)) return std::nullopt;
      return decimal_of_float(*x);
    }
    case Kind::Boolean: case Kind::Error: case Kind::Empty: case Kind::Null: case Kind::Array: case Kind::Record:
      return std::nullopt;
  }
  return std::nullopt;
}

// One section of a number pattern: literal text before and after one run of
// digit placeholders, commas and a point, with an optional exponent. A
// section without placeholders is literal text only.
struct NumberPattern {
  std::string prefix, suffix;
  uint32_t int_places = 0;    // placeholders before the point
  uint32_t int_min = 0;       // whole digits shown at least (leading zeros pad)
  uint32_t decimals = 0;      // placeholders after the point
  uint32_t dec_required = 0;  // decimals shown even when zero: up to the last '0'
  bool placeholders = false, point = false, grouping = false, percent = false;
  bool int_hash = false;  // a '#' before the point: the exponent steps by int_places
  bool exponent = false, exp_plus = false;
  char exp_letter = 'E';
  uint32_t exp_min = 1;  // exponent digits shown at least
};

// The section when it keeps to the grammar above, else none.
std::optional<NumberPattern> parse_number_section(std::string_view p) {
  NumberPattern np;
  enum { Prefix, Core, Suffix } at = Prefix;
  std::optional<uint32_t> first_zero;
  bool comma_last = false;
  auto literal = [&](std::string_view text) {
    if (at == Core) {
      if (comma_last) return false;  // a trailing comma scales: not supported
      at = Suffix;
    }
    (at == Prefix ? np.prefix : np.suffix) += text;
    return true;
  };
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    if (c == '"') {
      size_t close = p.find('"', i + 1);
      if (close == std::string_view::npos || !literal(p.substr(i + 1, close - i - 1))) return std::nullopt;
      i = close + 1;
    } else if (c == '\\') {
      size_t b = ++i;
      if (b >= p.size()) return std::nullopt;
      utf8_next(p, i);
      if (!literal(p.substr(b, i - b))) return std::nullopt;
    } else if (c == '$' || c == '+' || c == '-' || c == '(' || c == ')' || c == ' ' || c == '%') {
      if (c == '%') np.percent = true;
      if (!literal(p.substr(i, 1))) return std::nullopt;
      ++i;
    } else if ((c == 'E' || c == 'e') && at == Core && !comma_last && i + 1 < p.size() &&
               (p[i + 1] == '+' || p[i + 1] == '-')) {
      np.exponent = true;
      np.exp_letter = c;
      np.exp_plus = p[i + 1] == '+';
      i += 2;
      uint32_t places = 0, zeros = 0;
      for (; i < p.size() && (p[i] == '0' || p[i] == '#') && places < 64; ++i, ++places) zeros += p[i] == '0';
      if (places == 0) return std::nullopt;
      np.exp_min = std::max<uint32_t>(zeros, 1);
      at = Suffix;
    } else if (c == '0' || c == '#' || c == ',' || c == '.') {
      if (at == Suffix) return std::nullopt;
      at = Core;
      np.placeholders = true;
      comma_last = false;
      if (c == '.') {
        if (np.point) return std::nullopt;
        np.point = true;
      } else if (c == ',') {
        if (np.point || np.int_places == 0) return std::nullopt;
        np.grouping = comma_last = true;
      } else if (np.point) {
        if (++np.decimals > 65535) return std::nullopt;
        if (c == '0') np.dec_required = np.decimals;
      } else {
        if (c == '0' && !first_zero) first_zero = np.int_places;
        if (c == '#') np.int_hash = true;
        if (++np.int_places > 65535) return std::nullopt;
      }
      ++i;
    } else if (size_t n = c == '_' ? 0 : plain_literal_at(p, i)) {
      // "_" is left out: in a cell's number format it makes room for the
      // next character, which is not modelled.
      if (!literal(p.substr(i, n))) return std::nullopt;
      i += n;
    } else {
      return std::nullopt;
    }
  }
  if (comma_last) return std::nullopt;
  if (first_zero) np.int_min = np.int_places - *first_zero;
  return np;
}

// The decimal digits rounded half away from zero to the pattern's decimals:
// the whole digits without leading zeros, and the decimals shown.
struct Rounded {
  std::string whole, frac;
  bool zero = true;
};

Rounded round_digits(const std::string& digits, int64_t exp10, const NumberPattern& np) {
  const uint32_t d = np.decimals;
  std::string kept = digits;
  round_decimal_digits(kept, exp10, d, DecimalRounding::HalfAway);
  Rounded r;
  r.zero = kept.empty();
  std::string frac(d, '0');
  for (size_t i = 0; i < kept.size(); ++i) {
    const int64_t at = exp10 - static_cast<int64_t>(i);  // the digit's power of ten
    if (at < 0) frac[static_cast<size_t>(-at - 1)] = kept[i];
  }
  if (!kept.empty() && exp10 >= 0) {
    r.whole = kept.substr(0, static_cast<size_t>(std::min<int64_t>(exp10 + 1, static_cast<int64_t>(kept.size()))));
    r.whole.append(static_cast<size_t>(exp10 + 1) - r.whole.size(), '0');
  }
  while (frac.size() > np.dec_required && frac.back() == '0') frac.pop_back();
  r.frac = std::move(frac);
  return r;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Lays out the number as the section says; `signed_` puts "-" before a
// negative number that does not round to zero.
std::string format_section(const Decimal& num, const NumberPattern& np, bool signed_) {
  if (!np.placeholders) return (signed_ && num.negative ? "-" : "") + np.prefix + np.suffix;
  int64_t exp10 = num.exp10;
  if (np.percent && !num.digits.empty()) exp10 += 2;
  int64_t e = 0;
  Rounded r;
  if (!np.exponent) {
    r = round_digits(num.digits, exp10, np);
  } else {
    const int64_t ip = np.int_places;
    const int64_t step = ip > 0 && np.int_hash ? ip : 1;
    if (!num.digits.empty()) {
      if (ip == 0) e = exp10 + 1;
      else if (np.int_hash) e = floor_div(exp10, ip) * ip;
      else e = exp10 - (ip - 1);
    }
    r = round_digits(num.digits, exp10 - e, np);
    // Rounding up may leave one whole digit too many (9.99 to 10.0).
    if (r.whole.size() > static_cast<size_t>(ip)) {
      e += step;
      r = round_digits(num.digits, exp10 - e, np);
    }
    if (r.zero) e = 0;
  }
  std::string whole = std::move(r.whole);
  if (whole.size() < np.int_min) whole.insert(0, np.int_min - whole.size(), '0');
  std::string out = signed_ && num.negative && !r.zero ? "-" : "";
  out += np.prefix;
  out += np.grouping ? group_digits(whole) : whole;
  if (np.point) out += "." + r.frac;
  if (np.exponent) {
    out += np.exp_letter;
    if (e < 0) out += '-';
    else if (np.exp_plus) out += '+';
    uint64_t mag = e < 0 ? 0 - static_cast<uint64_t>(e) : static_cast<uint64_t>(e);
    std::string digits = format_int(static_cast<int64_t>(mag));
    if (digits.size() < np.exp_min) out.append(np.exp_min - digits.size(), '0');
    out += digits;
  }
  out += np.suffix;
  return out;
}

// Cuts the pattern at the semicolons outside quotes and escapes.
std::vector<std::string_view> split_sections(std::string_view p) {
  std::vector<std::string_view> out;
  size_t begin = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '"') {
      size_t close = p.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (p[i] == '\\') {
      ++i;
    } else if (p[i] == ';') {
      out.push_back(p.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  out.push_back(p.substr(begin));
  return out;
}

// Up to three sections: positive (and zero), negative, zero. An empty
// section after the first takes the first one's layout.
struct NumberFormat {
  std::vector<NumberPattern> sections;
  std::vector<bool> empty;
};

Result<NumberFormat> parse_number_format(std::string_view pattern) {
  std::vector<std::string_view> parts = split_sections(pattern);
  if (parts.size() > 3 || parts[0].empty()) return unsupported(pattern);
  NumberFormat f;
  for (std::string_view part : parts) {
    std::optional<NumberPattern> np = part.empty() ? std::optional<NumberPattern>(NumberPattern{})
                                                   : parse_number_section(part);
    if (!np) return unsupported(pattern);
    f.sections.push_back(std::move(*np));
    f.empty.push_back(part.empty());
  }
  return f;
}

std::string format_number(const Decimal& num, const NumberFormat& f) {
  const size_t n = f.sections.size();
  if (n >= 2 && num.negative && !f.empty[1]) return format_section(num, f.sections[1], false);
  if (n == 3 && num.digits.empty() && !f.empty[2]) return format_section(num, f.sections[2], false);
  return format_section(num, f.sections[0], true);
}

// --- Dates and times ------------------------------------------------------------

enum class DatePart : uint8_t {
  Literal, DayOfYear, Year2, Year4, Month, Month2, MonthAbbr, MonthName, Day, Day2, WeekdayAbbr, WeekdayName,
  Hour, Hour2, Minute, Minute2, Second, Second2, AmPm
};

struct DateToken {
  DatePart part = DatePart::Literal;
  std::string text;  // the literal; for AmPm "AM" or "am", as written
};

constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool am_pm_at(std::string_view p, size_t i) {
  constexpr std::string_view word = "am/pm";
  if (p.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (lower_ascii(p[i + k]) != word[k]) return false;
  return true;
}

// Whether the pattern holds a date or time code outside quotes and escapes.
bool is_date_pattern(std::string_view p) {
  for (size_t i = 0; i < p.size(); ++i) {
    char c = lower_ascii(p[i]);
    if (c == '"') {
      size_t close = p.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\') {
      ++i;
    } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 'n' || c == 's' || am_pm_at(p, i)) {
      return true;
    }
  }
  return false;
}

std::optional<DatePart> date_code(char letter, size_t run) {
  switch (letter) {
    case 'y': return run == 1 ? DatePart::DayOfYear : run == 2 ? DatePart::Year2 : run == 4 ? DatePart::Year4
                                                                                            : std::optional<DatePart>{};
    case 'm': {
      constexpr DatePart parts[] = {DatePart::Month, DatePart::Month2, DatePart::MonthAbbr, DatePart::MonthName};
      return run <= 4 ? std::optional<DatePart>(parts[run - 1]) : std::nullopt;
    }
    case 'd': {
      constexpr DatePart parts[] = {DatePart::Day, DatePart::Day2, DatePart::WeekdayAbbr, DatePart::WeekdayName};
      return run <= 4 ? std::optional<DatePart>(parts[run - 1]) : std::nullopt;
    }
    case 'h': return run <= 2 ? std::optional<DatePart>(run == 1 ? DatePart::Hour : DatePart::Hour2) : std::nullopt;
    case 'n': return run <= 2 ? std::optional<DatePart>(run == 1 ? DatePart::Minute : DatePart::Minute2) : std::nullopt;
    case 's': return run <= 2 ? std::optional<DatePart>(run == 1 ? DatePart::Second : DatePart::Second2) : std::nullopt;
    default: return std::nullopt;
  }
}

bool is_hour(DatePart p) { return p == DatePart::Hour || p == DatePart::Hour2; }
bool is_second(DatePart p) { return p == DatePart::Second || p == DatePart::Second2; }

Result<std::vector<DateToken>> parse_date_pattern(std::string_view p) {
  std::vector<DateToken> tokens;
  auto literal = [&](std::string_view text) {
    if (tokens.empty() || tokens.back().part != DatePart::Literal) tokens.push_back(DateToken{});
    tokens.back().text += text;
  };
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    char lc = lower_ascii(c);
    if (c == '"') {
      size_t close = p.find('"', i + 1);
      if (close == std::string_view::npos) return unsupported(p);
      literal(p.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '\\') {
      size_t b = ++i;
      if (b >= p.size()) return unsupported(p);
      utf8_next(p, i);
      literal(p.substr(b, i - b));
    } else if (am_pm_at(p, i)) {
      tokens.push_back(DateToken{DatePart::AmPm, c == 'A' ? "AM" : "am"});
      i += 5;
    } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 'n' || lc == 's') {
      size_t run = 1;
      while (i + run < p.size() && lower_ascii(p[i + run]) == lc) ++run;
      std::optional<DatePart> part = date_code(lc, run);
      if (!part) return unsupported(p);
      tokens.push_back(DateToken{*part, {}});
      i += run;
    } else if (c == '.' || c == ',') {
      literal(p.substr(i, 1));
      ++i;
    } else if (size_t n = plain_literal_at(p, i)) {
      literal(p.substr(i, n));
      i += n;
    } else {
      return unsupported(p);
    }
  }
  // m and mm after an hour or before a second are minutes.
  DatePart previous = DatePart::Literal;
  for (size_t k = 0; k < tokens.size(); ++k) {
    DatePart& part = tokens[k].part;
    if (part == DatePart::Literal) continue;
    if (part == DatePart::Month || part == DatePart::Month2) {
      bool minute = is_hour(previous);
      for (size_t j = k + 1; j < tokens.size() && !minute; ++j) {
        if (tokens[j].part == DatePart::Literal) continue;
        minute = is_second(tokens[j].part);
        break;
      }
      if (minute) part = part == DatePart::Month ? DatePart::Minute : DatePart::Minute2;
    }
    previous = part;
  }
  return tokens;
}

std::string two_digits(int64_t n) {
  std::string s = format_int(n);
  return s.size() < 2 ? "0" + s : s;
}

// The day serial's date and the time of day its fraction stands for, to
// the nearest second.
std::string format_date(double x, const std::vector<DateToken>& tokens) {
  double day_part = std::trunc(x);
  int64_t day = saturate<int64_t>(day_part);
  int64_t secs = saturate<int64_t>(std::round(std::fabs(x - day_part) * 86400.0));
  if (secs >= 86400) {
    secs -= 86400;
    if (x < 0 && day > std::numeric_limits<int64_t>::min()) --day;
    else if (x >= 0 && day < std::numeric_limits<int64_t>::max()) ++day;
  }
  const Ymd ymd = serial_to_ymd(day);
  const bool twelve = std::any_of(tokens.begin(), tokens.end(), [](const DateToken& t) { return t.part == DatePart::AmPm; });
  const int64_t hour = secs / 3600;
  const int64_t shown_hour = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
  // Serial 1 is a Sunday in this date system.
  const int64_t weekday = ((day % 7 - 1) % 7 + 7) % 7;
  const std::string_view month_name = ymd.month >= 1 && ymd.month <= 12 ? kMonthNames[ymd.month - 1] : "";
  std::string out;
  for (const DateToken& t : tokens) {
    switch (t.part) {
      case DatePart::Literal: out += t.text; break;
      case DatePart::DayOfYear:
        out += format_int(days_from_civil(ymd.year, ymd.month, ymd.day) - days_from_civil(ymd.year, 1, 1) + 1);
        break;
      case DatePart::Year2: out += two_digits((ymd.year % 100 + 100) % 100); break;
      case DatePart::Year4: {
        std::string y = format_int(ymd.year);
        if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
        out += y;
        break;
      }
      case DatePart::Month: out += format_int(ymd.month); break;
      case DatePart::Month2: out += two_digits(ymd.month); break;
      case DatePart::MonthAbbr: out += month_name.substr(0, 3); break;
      case DatePart::MonthName: out += month_name; break;
      case DatePart::Day: out += format_int(ymd.day); break;
      case DatePart::Day2: out += two_digits(ymd.day); break;
      case DatePart::WeekdayAbbr: out += kDayNames[weekday].substr(0, 3); break;
      case DatePart::WeekdayName: out += kDayNames[weekday]; break;
      case DatePart::Hour: out += format_int(shown_hour); break;
      case DatePart::Hour2: out += two_digits(shown_hour); break;
      case DatePart::Minute: out += format_int(secs / 60 % 60); break;
      case DatePart::Minute2: out += two_digits(secs / 60 % 60); break;
      case DatePart::Second: out += format_int(secs % 60); break;
      case DatePart::Second2: out += two_digits(secs % 60); break;
      case DatePart::AmPm:
        out += hour < 12 ? t.text : (t.text == "AM" ? "PM" : "pm");
        break;
    }
  }
  return out;
}

// A text that reads as a date by DATEVALUE's rules: its day serial.
std::optional<double> date_text_serial(const Variant& v) {
  const std::string* s = v.get_if<std::string>();
  if (!s) return std::nullopt;
  auto serial = formula::parse_date_text(*s);
  if (!serial) return std::nullopt;
  return static_cast<double>(*serial);
}

// General Date: the date, with the time of day unless it is midnight; the
// time alone on day 0.
Result<std::string> format_general_date(double x) {
  const double day = std::trunc(x);
  const int64_t secs = saturate<int64_t>(std::round(std::fabs(x - day) * 86400.0));
  const std::string_view pattern = day == 0                     ? "h:mm:ss AM/PM"
                                   : secs == 0 || secs >= 86400 ? "m/d/yyyy"
                                                                : "m/d/yyyy h:mm:ss AM/PM";
  QV_TRY(std::vector<DateToken> tokens, parse_date_pattern(pattern));
  return format_date(x, tokens);
}

// --- Named formats ------------------------------------------------------------

enum class Named : uint8_t { GeneralNumber, GeneralDate, Pattern, YesNo, TrueFalse, OnOff };

struct NamedFormat {
  std::string_view name;  // lower case
  Named kind;
  std::string_view pattern;  // for Pattern
};

// English forms, sorted by name.
constexpr NamedFormat kNamedFormats[] = {
    {"currency", Named::Pattern, "$#,##0.00;($#,##0.00)"},
    {"fixed", Named::Pattern, "0.00"},
    {"general date", Named::GeneralDate, ""},
    {"general number", Named::GeneralNumber, ""},
    {"long date", Named::Pattern, "dddd, mmmm d, yyyy"},
    {"long time", Named::Pattern, "h:mm:ss AM/PM"},
    {"medium date", Named::Pattern, "dd-mmm-yy"},
    {"medium time", Named::Pattern, "hh:mm AM/PM"},
    {"on/off", Named::OnOff, ""},
    {"percent", Named::Pattern, "0.00%"},
    {"scientific", Named::Pattern, "0.00E+00"},
    {"short date", Named::Pattern, "m/d/yyyy"},
    {"short time", Named::Pattern, "hh:mm"},
    {"standard", Named::Pattern, "#,##0.00"},
    {"true/false", Named::TrueFalse, ""},
    {"yes/no", Named::YesNo, ""},
};
static_assert(names_sorted(kNamedFormats));

}  // namespace

std::string vba_to_str(const Variant& v) {
  switch (v.kind()) {
    case Kind::Str: return v.as<std::string>();
    case Kind::Integer: return format_int(v.as<int64_t>());
    case Kind::Boolean: return v.as<bool>() ? "True" : "False";
    case Kind::Empty:
    case Kind::Null: return std::string();
    default: {
      std::string out;
      append_vba_text(out, v);
      return out;
    }
  }
}

Result<std::string> format_vba(const Variant& v, std::string_view pattern) {
  std::string lower = to_lower(pattern);
  if (lower.empty() || lower == "general") return vba_to_str(v);
  const std::optional<Decimal> num = decimal_of(v);
  if (std::optional<size_t> at = find_name(kNamedFormats, lower)) {
    const NamedFormat& named = kNamedFormats[*at];
    auto choose = [&](std::string_view on, std::string_view off) -> std::string {
      if (const bool* b = v.get_if<bool>()) return std::string(*b ? on : off);
      if (!num) return vba_to_str(v);
      return std::string(num->digits.empty() ? off : on);
    };
    switch (named.kind) {
      case Named::GeneralNumber:
        if (num && v.is<std::string>()) return vba_to_str(Variant(num->value));
        return vba_to_str(v);
      case Named::GeneralDate: {
        const std::optional<double> serial = num ? std::optional<double>(num->value) : date_text_serial(v);
        if (!serial) return vba_to_str(v);
        return format_general_date(*serial);
      }
      case Named::YesNo: return choose("Yes", "No");
      case Named::TrueFalse: return choose("True", "False");
      case Named::OnOff: return choose("On", "Off");
      case Named::Pattern: pattern = named.pattern; break;
    }
  }
  if (is_date_pattern(pattern)) {
    QV_TRY(std::vector<DateToken> tokens, parse_date_pattern(pattern));
    const std::optional<double> serial = num ? std::optional<double>(num->value) : date_text_serial(v);
    if (!serial) return vba_to_str(v);
    return format_date(*serial, tokens);
  }
  QV_TRY(NumberFormat f, parse_number_format(pattern));
  if (!num) return vba_to_str(v);
  return format_number(*num, f);
}

}  // namespace quorvel
