#include "vm/core/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "types/date_format.h"
#include "types/date_text.h"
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

std::unexpected<std::string> unsupported(std::string_view pattern) {
  return fail("Format: unsupported pattern '" + std::string(pattern) + "'");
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
// digit placeholders, commas and a point, with an optional exponent; literal
// text between placeholders stays where it stands ("000-000"). A section
// without placeholders is literal text only.
struct NumberPattern {
  std::string prefix, suffix;
  // Literals among the whole placeholders, left to right, each with the
  // count of placeholders to its right; among the decimals, with the count
  // of decimal placeholders to its left.
  std::vector<std::pair<uint32_t, std::string>> int_literals, dec_literals;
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
  // Literal text after a placeholder: it stands between placeholders when
  // another one follows, else it is the suffix.
  std::string pending;
  auto literal = [&](std::string_view text) {
    if (at == Core && comma_last) return false;  // a trailing comma scales: not supported
    (at == Prefix ? np.prefix : at == Core ? pending : np.suffix) += text;
    return true;
  };
  auto place_pending = [&] {
    if (pending.empty()) return;
    // Whole literals count the placeholders to their left until all are known.
    auto& literals = np.point ? np.dec_literals : np.int_literals;
    literals.emplace_back(np.point ? np.decimals : np.int_places, std::move(pending));
    pending.clear();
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
    } else if ((c == 'E' || c == 'e') && at == Core && !comma_last && pending.empty() && i + 1 < p.size() &&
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
      place_pending();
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
    } else if (size_t n = c == '_' ? 0 : pattern_literal_at(p, i)) {
      // "_" is left out: in a cell's number format it makes room for the
      // next character, which is not modelled.
      if (!literal(p.substr(i, n))) return std::nullopt;
      i += n;
    } else {
      return std::nullopt;
    }
  }
  if (comma_last) return std::nullopt;
  np.suffix.insert(0, pending);
  // Where grouping commas fall among literals between whole digits is not
  // modelled.
  if (np.grouping && !np.int_literals.empty()) return std::nullopt;
  for (auto& [right, text] : np.int_literals) right = np.int_places - right;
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

// The whole digits in the placeholders, with grouping commas and the
// literals where the pattern puts them; the leftmost placeholder takes the
// digits beyond the others, and a literal shows though no digit stands
// left of it ("(###) ###-####" gives "() 555-1234" for 5551234).
void lay_out_whole(std::string& out, std::string_view whole, const NumberPattern& np) {
  size_t next = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    const size_t place = whole.size() - 1 - i;  // from the right
    while (next < np.int_literals.size() && np.int_literals[next].first > place) out += np.int_literals[next++].second;
    out += whole[i];
    if (np.grouping && place > 0 && place % 3 == 0) out += ',';
  }
  for (; next < np.int_literals.size(); ++next) out += np.int_literals[next].second;
}

// The decimals shown, with the literals between their placeholders.
void lay_out_decimals(std::string& out, std::string_view frac, const NumberPattern& np) {
  size_t next = 0;
  for (size_t k = 0; k < frac.size(); ++k) {
    while (next < np.dec_literals.size() && np.dec_literals[next].first <= k) out += np.dec_literals[next++].second;
    out += frac[k];
  }
  for (; next < np.dec_literals.size(); ++next) out += np.dec_literals[next].second;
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
  lay_out_whole(out, whole, np);
  if (np.point) {
    out += '.';
    lay_out_decimals(out, r.frac, np);
  }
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

// The day serial a value stands for in a date pattern: numbers, Dates and
// numeric texts as their number, a text as typed_date_time_serial reads it.
// Other values have none, and neither has a text that reads as no date (a
// column's header): they are given back as they are.
std::optional<double> date_serial_of(const Variant& v, const std::optional<Decimal>& num) {
  if (num) return num->value;
  const std::string* s = v.get_if<std::string>();
  if (!s) return std::nullopt;
  return typed_date_time_serial(*s);
}

// General Date: the date, with the time of day unless it is midnight; the
// time alone on day 0.
Result<std::string> format_general_date(double x) {
  const double day = std::trunc(x);
  const int64_t secs = saturate<int64_t>(std::round(std::fabs(x - day) * 86400.0));
  const std::string_view pattern = day == 0                     ? "h:mm:ss AM/PM"
                                   : secs == 0 || secs >= 86400 ? "m/d/yyyy"
                                                                : "m/d/yyyy h:mm:ss AM/PM";
  std::optional<std::vector<DateToken>> tokens = parse_date_pattern(pattern, DateDialect::Vba);
  if (!tokens) return unsupported(pattern);
  return format_date(x, *tokens);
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
        const std::optional<double> serial = date_serial_of(v, num);
        if (!serial) return vba_to_str(v);
        return format_general_date(*serial);
      }
      case Named::YesNo: return choose("Yes", "No");
      case Named::TrueFalse: return choose("True", "False");
      case Named::OnOff: return choose("On", "Off");
      case Named::Pattern: pattern = named.pattern; break;
    }
  }
  if (is_date_pattern(pattern, DateDialect::Vba)) {
    std::optional<std::vector<DateToken>> tokens = parse_date_pattern(pattern, DateDialect::Vba);
    if (!tokens) return unsupported(pattern);
    const std::optional<double> serial = date_serial_of(v, num);
    if (!serial) return vba_to_str(v);
    return format_date(*serial, *tokens);
  }
  QV_TRY(NumberFormat f, parse_number_format(pattern));
  if (!num) return vba_to_str(v);
  return format_number(*num, f);
}

}  // namespace quorvel
