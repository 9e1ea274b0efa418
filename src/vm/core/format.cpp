#include "vm/core/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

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

// Exactly `decimals` digits after the point, rounded on the double's exact
// value with ties to even.
std::string fixed_text(double x, uint32_t decimals) {
  std::vector<char> buf(decimals + 340);
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                         static_cast<int>(decimals));
  return std::string(buf.data(), r.ptr);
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

// Adds one to a text of decimal digits.
std::string increment_digits(std::string digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

std::string grouped_float(double x, uint32_t decimals) {
  if (!std::isfinite(x)) return vba_to_str(Variant(x));
  // The whole part comes from the float itself, so magnitudes beyond the
  // 64-bit range keep their digits.
  double mag = std::fabs(x);
  double whole = std::trunc(mag);
  std::string digits = fixed_text(whole, 0);
  std::string frac;
  if (decimals > 0) {
    std::string f = fixed_text(mag - whole, decimals);  // "0.xx" or "1.00"
    if (f[0] == '1') digits = increment_digits(digits);
    frac = f.substr(1);
  }
  std::string out = x < 0 ? "-" : "";
  out += group_digits(digits);
  out += frac;
  return out;
}

// A pattern of the subset Format reads in full: literal text before and
// after one run of digit placeholders, commas and a point.
struct NumberPattern {
  std::string prefix, suffix;
  uint32_t int_min = 0;       // whole digits shown at least (leading zeros pad)
  uint32_t decimals = 0;      // placeholders after the point
  uint32_t dec_required = 0;  // decimals shown even when zero: up to the last '0'
  bool point = false, grouping = false, percent = false;
};

// The pattern when it keeps to the subset, else none.
std::optional<NumberPattern> parse_number_pattern(std::string_view p) {
  NumberPattern np;
  enum { Prefix, Core, Suffix } at = Prefix;
  uint32_t int_places = 0;
  std::optional<uint32_t> first_zero;
  bool comma_last = false;
  auto literal = [&](std::string_view text) {
    if (at == Core) {
      if (comma_last) return false;  // a trailing comma scales: not in the subset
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
    } else if (c == '0' || c == '#' || c == ',' || c == '.') {
      if (at == Suffix) return std::nullopt;
      at = Core;
      comma_last = false;
      if (c == '.') {
        if (np.point) return std::nullopt;
        np.point = true;
      } else if (c == ',') {
        if (np.point || int_places == 0) return std::nullopt;
        np.grouping = comma_last = true;
      } else if (np.point) {
        if (++np.decimals > 65535) return std::nullopt;
        if (c == '0') np.dec_required = np.decimals;
      } else {
        if (c == '0' && !first_zero) first_zero = int_places;
        ++int_places;
      }
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (at == Prefix || comma_last) return std::nullopt;
  if (first_zero) np.int_min = int_places - *first_zero;
  return np;
}

// Formats the number whose magnitude has the decimal `digits` (first digit at
// 10^exp10; empty for zero) as the pattern says, rounding halves away from
// zero on these digits.
std::string format_digits(bool negative, const std::string& digits, int64_t exp10, const NumberPattern& np) {
  const uint32_t d = np.decimals;
  std::string whole, frac;
  if (!digits.empty()) {
    if (np.percent) exp10 += 2;
    int64_t ip = exp10 + 1;  // whole digits
    if (ip > 0) {
      whole = digits.substr(0, static_cast<size_t>(std::min<int64_t>(ip, static_cast<int64_t>(digits.size()))));
      whole.append(static_cast<size_t>(ip) - whole.size(), '0');
      if (static_cast<size_t>(ip) < digits.size()) frac = digits.substr(static_cast<size_t>(ip));
    } else if (-ip <= int64_t{d}) {
      frac = std::string(static_cast<size_t>(-ip), '0') + digits;
    }
  }
  bool up = frac.size() > d && frac[d] >= '5';
  frac.resize(d, '0');
  std::string all = whole + frac;
  if (up) all = increment_digits(all);
  whole = all.substr(0, all.size() - d);
  frac = all.substr(all.size() - d);
  size_t nz = whole.find_first_not_of('0');
  whole.erase(0, nz == std::string::npos ? whole.size() : nz);
  bool zero = whole.empty() && frac.find_first_not_of('0') == std::string::npos;
  while (frac.size() > np.dec_required && frac.back() == '0') frac.pop_back();
  if (whole.size() < np.int_min) whole.insert(0, np.int_min - whole.size(), '0');
  std::string out = negative && !zero ? "-" : "";
  out += np.prefix;
  out += np.grouping ? group_digits(whole) : whole;
  if (np.point) out += "." + frac;
  out += np.suffix;
  return out;
}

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

std::string format_vba(const Variant& v, std::string_view pattern) {
  std::string lower = to_lower(pattern);
  if (lower.empty() || lower == "general" || lower == "general number") return vba_to_str(v);
  if (auto np = parse_number_pattern(pattern)) {
    if (const int64_t* ip = v.get_if<int64_t>()) {
      uint64_t mag = *ip < 0 ? 0 - static_cast<uint64_t>(*ip) : static_cast<uint64_t>(*ip);
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, mag);
      std::string digits = mag == 0 ? std::string() : std::string(buf, r.ptr);
      return format_digits(*ip < 0, digits, static_cast<int64_t>(digits.size()) - 1, *np);
    }
    if (const double* dp = v.get_if<double>(); dp && std::isfinite(*dp)) {
      std::string digits;
      int e = 0;
      if (*dp != 0) shortest_decimal(*dp, digits, e);
      return format_digits(*dp < 0, digits, e, *np);
    }
  }
  bool grouping = lower.find(',') != std::string::npos;
  uint32_t decimals = 0;
  if (size_t dot = lower.find('.'); dot != std::string::npos) {
    for (size_t i = dot + 1; i < lower.size() && decimals < 65535; ++i)
      if (lower[i] == '0' || lower[i] == '#') ++decimals;
  }
  if (const int64_t* ip = v.get_if<int64_t>()) {
    int64_t i = *ip;
    if (grouping) {
      uint64_t mag = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
      std::string out = i < 0 ? "-" : "";
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, mag);
      out += group_digits(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
      if (decimals > 0) out += "." + std::string(decimals, '0');
      return out;
    }
    if (decimals > 0) return fixed_text(static_cast<double>(i), decimals);
    return format_int(i);
  }
  if (const double* dp = v.get_if<double>()) {
    double x = *dp;
    if (grouping) return grouped_float(x, decimals);
    if (!std::isfinite(x)) return vba_to_str(v);
    return fixed_text(x, decimals);
  }
  return vba_to_str(v);
}

}  // namespace quorvel
