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
  char buf[kShortestDigitsRoom];
  digits.assign(buf, shortest_digits(d, buf, exp10));
}

size_t shortest_digits(double d, char* digits, int& exp10) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  if (p < end && *p == '-') ++p;
  size_t n = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int sign = 1;
  if (p < end) ++p;  // the 'e'
  if (p < end && (*p == '+' || *p == '-')) sign = *p++ == '-' ? -1 : 1;
  int v = 0;
  std::from_chars(p, end, v);
  exp10 = sign * v;
  while (n > 1 && digits[n - 1] == '0') --n;
  return n;
}

void round_decimal_digits(char* digits, size_t& size, int64_t& exp10, int64_t places, DecimalRounding how) {
  auto drop_zeros = [&] {
    while (size > 0 && digits[size - 1] == '0') --size;
  };
  if (size == 0) return;
  // Digits kept: those standing at 10^-places or above. The sum cannot
  // overflow: exponents and places come from 32-bit sources.
  const int64_t keep = exp10 + places + 1;
  if (keep >= static_cast<int64_t>(size)) {
    drop_zeros();
    return;
  }
  // What is cut: the digits from `keep` on, or, when every digit stands
  // below the first place cut, all of them and never a half.
  const size_t first_cut = keep >= 0 ? static_cast<size_t>(keep) : 0;
  const std::string_view cut(digits + first_cut, size - first_cut);
  bool up = false;
  switch (how) {
    case DecimalRounding::HalfAway: up = keep >= 0 && cut.front() >= '5'; break;
    case DecimalRounding::Away: up = cut.find_first_not_of('0') != std::string_view::npos; break;
    case DecimalRounding::TowardZero: break;
  }
  size = first_cut;
  if (up) {
    size_t i = size;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      // All nines, or nothing kept: one unit of the last place kept.
      std::memmove(digits + 1, digits, size);
      digits[0] = '1';
      ++size;
      exp10 = size == 1 ? -places : exp10 + 1;
    } else {
      ++digits[i - 1];
    }
  }
  drop_zeros();
}

void round_decimal_digits(std::string& digits, int64_t& exp10, int64_t places, DecimalRounding how) {
  size_t size = digits.size();
  digits.push_back('0');  // room for a carry
  round_decimal_digits(digits.data(), size, exp10, places, how);
  digits.resize(size);
}

size_t shown_digits(double d, char* digits, int& exp10) {
  size_t size = shortest_digits(d, digits, exp10);
  if (size <= kShownDigits) return size;
  // round_decimal_digits' half away at the 15th digit, in the few steps that
  // at most 17 digits without trailing zeros need.
  const bool up = digits[kShownDigits] >= '5';
  size = kShownDigits;
  if (up) {
    while (size > 0 && digits[size - 1] == '9') --size;
    if (size == 0) {
      digits[size++] = '1';
      ++exp10;
    } else {
      ++digits[size - 1];
    }
  }
  while (digits[size - 1] == '0') --size;
  return size;
}

void shown_decimal(double d, std::string& digits, int& exp10) {
  char buf[kShortestDigitsRoom];
  digits.assign(buf, shown_digits(d, buf, exp10));
}

double round_shown_plain(double d, int64_t places, DecimalRounding how) {
  if (!std::isfinite(d) || d == 0) return d;
  char digits[kShortestDigitsRoom];
  int e = 0;
  size_t size = shown_digits(d, digits, e);
  int64_t exp10 = e;
  round_decimal_digits(digits, size, exp10, places, how);
  const double zero = std::signbit(d) ? -0.0 : 0.0;
  if (size == 0) return zero;
  // The digits as d.ddd e N, read back exactly as any number text is.
  char text[kShortestDigitsRoom + 32];
  size_t n = 0;
  text[n++] = digits[0];
  if (size > 1) {
    text[n++] = '.';
    std::memcpy(text + n, digits + 1, size - 1);
    n += size - 1;
  }
  text[n++] = 'e';
  n = static_cast<size_t>(std::to_chars(text + n, text + sizeof text, exp10).ptr - text);
  const double magnitude = parse_float_text(std::string_view(text, n)).value_or(0.0);
  return std::signbit(d) ? -magnitude : magnitude;
}

bool round_quick_path = true;

namespace {

// The scales the binary path uses: every one exact.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int64_t kMaxExactScale = 22;

}  // namespace

std::optional<double> round_shown_binary(double d, int64_t places, DecimalRounding how) {
  if (!std::isnormal(d) || places < -kMaxExactScale || places > kMaxExactScale) return std::nullopt;
  // y, |d| scaled and rounded once, lies within 5.3e-15 y of the shown
  // decimal scaled (the cut to 15 digits moves at most 5e-15 of the value,
  // the shortest digits and the scaling half an ulp each). Further than
  // 1e-14 y from every point where the decimal's rounding changes, both
  // round to the same whole n, below 5e13 and so exact; n unscaled is one
  // correctly rounded operation on exact operands, the nearest double to the
  // rounded decimal, as reading its digits gives.
  const double scale = kPow10[places < 0 ? -places : places];
  const double y = places < 0 ? std::fabs(d) / scale : std::fabs(d) * scale;
  const double margin = 1e-14 * y;
  const double whole = std::floor(y);
  const double frac = y - whole;  // exact
  bool clear = false;
  double n = whole;
  switch (how) {
    case DecimalRounding::HalfAway:
      clear = std::fabs(frac - 0.5) > margin;
      if (frac > 0.5) n += 1;
      break;
    case DecimalRounding::Away:
      clear = frac > margin && 1 - frac > margin;
      n += 1;
      break;
    case DecimalRounding::TowardZero:
      clear = frac > margin && 1 - frac > margin;
      break;
  }
  // A subnormal y carries an absolute error the margin does not cover.
  if (!clear || y < std::numeric_limits<double>::min()) return std::nullopt;
  return std::copysign(places < 0 ? n * scale : n / scale, d);
}

double round_shown(double d, int64_t places, DecimalRounding how) {
  if (round_quick_path) {
    if (std::optional<double> r = round_shown_binary(d, places, how)) return *r;
  }
  return round_shown_plain(d, places, how);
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

// Moves the point of a number text that keeps to the number grammar two
// places left, before any exponent: "12.3" becomes "0.123", "5e2" "0.05e2".
void shift_point_left2(std::string& s) {
  const size_t end = std::min(s.find_first_of("eE"), s.size());
  const size_t point = std::min(s.find('.'), end);
  std::string whole = s.substr(0, point);
  const std::string frac = point < end ? s.substr(point + 1, end - point - 1) : std::string();
  if (whole.size() < 3) whole.insert(0, 3 - whole.size(), '0');
  std::string out = whole.substr(0, whole.size() - 2);
  out += '.';
  out.append(whole, whole.size() - 2, 2);
  out += frac;
  out.append(s, end, std::string::npos);
  s = std::move(out);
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
  size_t whole_end = 0;
  while (whole_end < t.size() && ((t[whole_end] >= '0' && t[whole_end] <= '9') || t[whole_end] == ',')) ++whole_end;
  const bool grouped = t.substr(0, whole_end).find(',') != std::string_view::npos;
  if (!grouped && !percent) {
    d = parse_float_text(t);
  } else {
    if (grouped && !grouped_in_threes(t.substr(0, whole_end))) return std::nullopt;
    std::string plain;
    plain.reserve(t.size() + 3);
    for (char c : t.substr(0, whole_end))
      if (c != ',') plain.push_back(c);
    plain.append(t.substr(whole_end));
    // A hundredth is taken in the text, moving its point two places left,
    // so the number is rounded once: "12.3%" is the double nearest 0.123.
    if (percent && parse_float_text(plain)) shift_point_left2(plain);
    d = parse_float_text(plain);
  }
  if (!d) return std::nullopt;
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
