// Criteria parsing and matching, and the "*" / "?" pattern matcher.
#include "formula/criteria.h"

#include <cmath>
#include <limits>
#include <vector>

#include "formula/wildcard.h"
#include "types/unicode.h"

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

bool text_equal(const Variant& cell, const std::string& t) {
  if (auto* s = cell.get_if<std::string>()) return s->size() == t.size() && iequals_ascii(*s, t);
  if (cell.is<Empty>()) return t.empty();
  std::string s = to_str(cell);
  return s.size() == t.size() && iequals_ascii(s, t);
}

double rest_number(std::string_view rest) {
  auto d = read_number_text(rest);
  return d ? *d : std::numeric_limits<double>::quiet_NaN();
}

void decode_into(std::u32string& out, std::string_view s) {
  out.clear();
  for (size_t i = 0; i < s.size();) out.push_back(utf8_next(s, i));
}

}  // namespace

ParsedCriteria parse_criteria(const Variant& criterion) {
  using PC = ParsedCriteria;
  auto* sp = criterion.get_if<std::string>();
  if (!sp) return PC{PC::Value{criterion}};
  std::string_view s = *sp;
  if (s.starts_with(">=")) return PC{PC::Compare{PC::CompareOp::Ge, rest_number(s.substr(2))}};
  if (s.starts_with("<=")) return PC{PC::Compare{PC::CompareOp::Le, rest_number(s.substr(2))}};
  if (s.starts_with("<>")) {
    std::string_view rest = s.substr(2);
    if (auto d = read_number_text(rest)) return PC{PC::Compare{PC::CompareOp::Ne, *d}};
    return PC{PC::TextNe{std::string(rest)}};
  }
  if (s.starts_with("<")) return PC{PC::Compare{PC::CompareOp::Lt, rest_number(s.substr(1))}};
  if (s.starts_with(">")) return PC{PC::Compare{PC::CompareOp::Gt, rest_number(s.substr(1))}};
  if (s.find_first_of("*?") != std::string_view::npos) return PC{PC::Wildcard{upper(s)}};
  if (auto d = read_number_text(s)) return PC{PC::Number{whole_or_float(*d)}};
  return PC{PC::TextEq{std::string(s)}};
}

bool matches_parsed(const Variant& cell, const ParsedCriteria& criteria) {
  using PC = ParsedCriteria;
  switch (criteria.kind.index()) {
    case 0: return variant_eq(cell, std::get<PC::Value>(criteria.kind).value);
    case 1: return variant_eq(cell, std::get<PC::Number>(criteria.kind).value);
    case 2: return text_equal(cell, std::get<PC::TextEq>(criteria.kind).text);
    case 3: return !text_equal(cell, std::get<PC::TextNe>(criteria.kind).text);
    case 4: {
      const std::string& p = std::get<PC::Wildcard>(criteria.kind).pattern;
      if (auto* s = cell.get_if<std::string>()) return wildcard_match(upper(*s), p);
      return wildcard_match(upper(to_str(cell)), p);
    }
    default: {
      const auto& c = std::get<PC::Compare>(criteria.kind);
      auto a = to_float(cell);
      if (!a) return false;
      const double x = *a, b = c.number;
      switch (c.op) {
        case PC::CompareOp::Gt: return x > b;
        case PC::CompareOp::Ge: return x >= b;
        case PC::CompareOp::Lt: return x < b;
        case PC::CompareOp::Le: return x <= b;
        case PC::CompareOp::Ne: return std::fabs(x - b) > std::numeric_limits<double>::epsilon();
      }
      return false;
    }
  }
}

// Without "?", bytes match as characters do; "?" needs whole characters.
bool wildcard_match(std::string_view text, std::string_view pattern) {
  if (pattern.find('?') == std::string_view::npos || (is_ascii(text) && is_ascii(pattern))) {
    return wildcard_full_match(text, pattern);
  }
  thread_local std::u32string t, p;
  decode_into(t, text);
  decode_into(p, pattern);
  return wildcard_full_match(std::u32string_view(t), std::u32string_view(p));
}

}  // namespace quorvel::formula
