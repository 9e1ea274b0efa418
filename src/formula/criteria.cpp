// Criteria parsing and matching, and the "*" / "?" pattern matcher.
#include "formula/criteria.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "formula/wildcard.h"
#include "types/serial.h"
#include "types/unicode.h"
#include "types/variant_index.h"

namespace quorvel::formula {

namespace {

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Full upper-casing; ASCII texts skip the Unicode tables.
std::string upper(std::string_view s) {
  if (is_ascii(s)) return ascii_upper(s);
  return to_upper(s);
}

// An Empty cell equals only the empty text, so the criterion "" finds blank cells. Kinds other
// than text are compared through their to_str form, and unequal lengths settle the answer before
// any letters are compared.
bool text_equal(const Variant& cell, const std::string& t) {
  if (auto* s = cell.get_if<std::string>()) return s->size() == t.size() && iequals_ascii(*s, t);
  if (cell.is<Empty>()) return t.empty();
  std::string s = to_str(cell);
  return s.size() == t.size() && iequals_ascii(s, t);
}

// Exactly `width` ASCII digits (at least `width` when `or_more`).
std::optional<uint32_t> digits_of(std::string_view s, size_t width, bool or_more) {
  // Nine digits are the most that fit for certain: 999999999 stays below the uint32_t limit of
  // 4294967295, so the loop cannot overflow.
  if (s.size() < width || (!or_more && s.size() != width) || s.size() > 9) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

// The serial of a date written as a Date displays (YYYY-MM-DD), so that
// ">="&DATE(2020,2,1) compares with the date it was built from.
std::optional<double> display_date_serial(std::string_view s) {
  const size_t dash2 = s.rfind('-');
  // Besides ruling out short years, this keeps dash2 - 1 from wrapping below zero. In "2020-02-01"
  // dash2 is 7 and dash1 is 4.
  if (dash2 == std::string_view::npos || dash2 < 3) return std::nullopt;
  const size_t dash1 = s.rfind('-', dash2 - 1);
  if (dash1 == std::string_view::npos) return std::nullopt;
  auto year = digits_of(s.substr(0, dash1), 4, true);
  auto month = digits_of(s.substr(dash1 + 1, dash2 - dash1 - 1), 2, false);
  auto day = digits_of(s.substr(dash2 + 1), 2, false);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day > 31) return std::nullopt;
  // Plain days since 1899-12-31; serials count 1900-02-29 from March 1900 on.
  const int64_t n = days_from_civil(*year, *month, *day) - kSerialEpochDays;
  // Worked values: 1900-03-01 is day 60 and becomes serial 61, while 1900-02-28 stays 59.
  // 2020-02-01 is day 43861 and becomes 43862.
  return static_cast<double>(n >= 60 ? n + 1 : n);
}

std::optional<double> threshold_of(std::string_view rest) {
  if (auto d = read_number_text(rest)) return d;
  return display_date_serial(rest);
}

double rest_number(std::string_view rest) {
  auto d = threshold_of(rest);
  // Ordered comparisons with NaN are false, so a criterion such as ">abc" matches no cell instead
  // of failing.
  return d ? *d : std::numeric_limits<double>::quiet_NaN();
}

void decode_into(std::u32string& out, std::string_view s) {
  out.clear();
  // utf8_next moves i past the character it reads, which is why the loop has no step of its own.
  for (size_t i = 0; i < s.size();) out.push_back(utf8_next(s, i));
}

}  // namespace

ParsedCriteria parse_criteria(const Variant& criterion) {
  using PC = ParsedCriteria;
  auto* sp = criterion.get_if<std::string>();
  if (!sp) return PC{PC::Value{criterion}};
  std::string_view s = *sp;
  // Two-character operators must be tested before "<" and ">". Otherwise "<=5" would be taken as
  // "<" with the rest "=5", which is no number.
  if (s.starts_with(">=")) return PC{PC::Compare{PC::CompareOp::Ge, rest_number(s.substr(2))}};
  if (s.starts_with("<=")) return PC{PC::Compare{PC::CompareOp::Le, rest_number(s.substr(2))}};
  if (s.starts_with("<>")) {
    std::string_view rest = s.substr(2);
    if (auto d = threshold_of(rest)) return PC{PC::Compare{PC::CompareOp::Ne, *d}};
    return PC{PC::TextNe{std::string(rest)}};
  }
  if (s.starts_with("<")) return PC{PC::Compare{PC::CompareOp::Lt, rest_number(s.substr(1))}};
  if (s.starts_with(">")) return PC{PC::Compare{PC::CompareOp::Gt, rest_number(s.substr(1))}};
  // Operators were handled above, so in "<>a*" the star is an ordinary character of a TextNe.
  if (s.find_first_of("*?") != std::string_view::npos) return PC{PC::Wildcard{upper(s)}};
  if (auto d = read_number_text(s)) return PC{PC::Number{whole_or_float(*d)}};
  return PC{PC::TextEq{std::string(s)}};
}

bool matches_parsed(const Variant& cell, const ParsedCriteria& criteria) {
  using PC = ParsedCriteria;
  using K = decltype(PC::kind);
  switch (criteria.kind.index()) {
    case alt<K, PC::Value>: return variant_eq(cell, std::get_if<PC::Value>(&criteria.kind)->value);
    case alt<K, PC::Number>: return variant_eq(cell, std::get_if<PC::Number>(&criteria.kind)->value);
    case alt<K, PC::TextEq>: return text_equal(cell, std::get_if<PC::TextEq>(&criteria.kind)->text);
    case alt<K, PC::TextNe>: return !text_equal(cell, std::get_if<PC::TextNe>(&criteria.kind)->text);
    case alt<K, PC::Wildcard>: {
      const std::string& p = std::get_if<PC::Wildcard>(&criteria.kind)->pattern;
      // The pattern was upper-cased once at parsing, so only the cell's text is folded here, once
      // per cell.
      if (auto* s = cell.get_if<std::string>()) return wildcard_match(upper(*s), p);
      return wildcard_match(upper(to_str(cell)), p);
    }
    case alt<K, PC::Compare>: {
      const auto& c = *std::get_if<PC::Compare>(&criteria.kind);
      auto a = to_float(cell);
      if (!a) return false;
      const double x = *a, b = c.number;
      switch (c.op) {
        case PC::CompareOp::Gt: return x > b;
        case PC::CompareOp::Ge: return x >= b;
        case PC::CompareOp::Lt: return x < b;
        case PC::CompareOp::Le: return x <= b;
        // The tolerance is absolute, about 2.2e-16. 0.1+0.2 differs from 0.3 by about 5.6e-17 and
        // so counts as equal to it; neighbouring doubles from 2 upwards lie further apart than
        // that, so there the test is exact.
        case PC::CompareOp::Ne: return std::fabs(x - b) > std::numeric_limits<double>::epsilon();
      }
      return false;
    }
  }
  return false;
}

// Without "?", bytes match as characters do; "?" needs whole characters.
bool wildcard_match(std::string_view text, std::string_view pattern) {
  // In UTF-8 "é" takes two bytes, so a bytewise "?" would cover half of it. "*" and literal
  // characters have no such trouble.
  if (pattern.find('?') == std::string_view::npos || (is_ascii(text) && is_ascii(pattern))) {
    return wildcard_full_match(text, pattern);
  }
  // Kept per thread so that matching a long range reuses the buffers' capacity. The views passed
  // on are valid only until the next decode.
  thread_local std::u32string t, p;
  decode_into(t, text);
  decode_into(p, pattern);
  return wildcard_full_match(std::u32string_view(t), std::u32string_view(p));
}

}  // namespace quorvel::formula
