#include "types/numtext.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "types/unicode.h"

namespace quorvel {

// Splits the shortest scientific form of a finite non-zero |d| into its
// significant digits and the decimal exponent of the first digit.
void shortest_decimal(double d, std::string& digits, int& exp10) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  size_t e = s.find('e');
  std::string_view mant = s.substr(0, e);
  digits.clear();
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  std::string_view ex = s.substr(e + 1);
  int sign = 1;
  if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
    if (ex[0] == '-') sign = -1;
    ex.remove_prefix(1);
  }
  int v = 0;
  std::from_chars(ex.data(), ex.data() + ex.size(), v);
  exp10 = sign * v;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

std::string format_shortest(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  std::string digits;
  int e = 0;
  shortest_decimal(d, digits, e);
  std::string out;
  if (d < 0) out.push_back('-');
  const int n = static_cast<int>(digits.size());
  if (e < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-e - 1), '0');
    out += digits;
  } else if (e + 1 >= n) {
    out += digits;
    out.append(static_cast<size_t>(e + 1 - n), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(e + 1));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(e + 1), std::string::npos);
  }
  return out;
}

std::string format_debug_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  double a = std::fabs(d);
  if (a < 1e-4 || a >= 1e16) {
    std::string digits;
    int e = 0;
    shortest_decimal(d, digits, e);
    std::string out;
    if (d < 0) out.push_back('-');
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out += std::to_string(e);
    return out;
  }
  std::string s = format_shortest(d);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string format_int(int64_t v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

bool ieq_word(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse_stored_float(std::string_view s) {
  bool neg = !s.empty() && s[0] == '-';
  std::string_view body = s.substr(!s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0);
  if (ieq_word(body, "inf") || ieq_word(body, "infinity"))
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (ieq_word(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  return parse_float_text(s);
}

std::optional<double> parse_float_text(std::string_view s) {
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  std::string_view body = s.substr(i);
  // Check the grammar ourselves: from_chars accepts forms we refuse.
  size_t j = 0, int_digits = 0, frac_digits = 0;
  while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j, ++int_digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  bool exp_negative = false;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) exp_negative = body[j++] == '-';
    size_t exp_digits = 0;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (j != body.size()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range: decide between overflow and underflow from the digits.
    bool all_zero = true;
    for (char c : body.substr(0, body.find_first_of("eE"))) {
      if (c >= '1' && c <= '9') all_zero = false;
    }
    v = (all_zero || exp_negative) ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

namespace {

// Whole digits grouped by ",": the first group of one to three digits, each
// later one of three.
bool grouped_in_threes(std::string_view whole) {
  size_t group = 0;
  bool first = true;
  for (char c : whole) {
    if (c != ',') {
      ++group;
      continue;
    }
    if (group == 0 || group > 3 || (!first && group != 3)) return false;
    first = false;
    group = 0;
  }
  return first || group == 3;
}

}  // namespace

std::optional<double> parse_typed_number(std::string_view s) {
  std::string_view t = trim_white_space(s);
  const bool parenthesised = t.size() >= 2 && t.front() == '(' && t.back() == ')';
  if (parenthesised) t = t.substr(1, t.size() - 2);
  bool minus = parenthesised, signed_ = parenthesised, currency = false;
  while (!t.empty()) {
    if (!signed_ && (t[0] == '+' || t[0] == '-')) {
      minus = t[0] == '-';
      signed_ = true;
    } else if (!currency && t[0] == '$') {
      currency = true;
    } else {
      break;
    }
    t.remove_prefix(1);
  }
  const bool percent = !t.empty() && t.back() == '%';
  if (percent) t.remove_suffix(1);
  // The sign is taken: another one makes no number.
  if (t.empty() || t[0] == '+' || t[0] == '-') return std::nullopt;
  std::optional<double> d;
  const size_t whole_end = std::min(t.find_first_not_of("0123456789,"), t.size());
  if (t.substr(0, whole_end).find(',') == std::string_view::npos) {
    d = parse_float_text(t);
  } else {
    if (!grouped_in_threes(t.substr(0, whole_end))) return std::nullopt;
    std::string plain;
    plain.reserve(t.size());
    for (char c : t.substr(0, whole_end))
      if (c != ',') plain.push_back(c);
    plain.append(t.substr(whole_end));
    d = parse_float_text(plain);
  }
  if (!d) return std::nullopt;
  if (percent) *d /= 100;
  return minus ? -*d : *d;
}

std::optional<int64_t> parse_int_text(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (*b == '+') ++b;
  if (b == e || (*b == '-' && b + 1 == e)) return std::nullopt;
  int64_t v = 0;
  auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
  return v;
}

}  // namespace quorvel
