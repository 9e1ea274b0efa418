#include "types/typed_text.h"

#include <cmath>

#include "types/date_text.h"
#include "types/numtext.h"
#include "types/unicode.h"

namespace quorvel {

std::optional<Variant> typed_cell_value(std::string_view s) {
  const std::string_view t = trim_white_space(s);
  if (t.empty()) return std::nullopt;
  // Most texts written are refused by their first and last bytes: a number
  // starts with a digit, a sign, "$", "(" or ".", a date with a digit or a
  // month's name and ends on a digit.
  const char first = ascii_lower(t.front());
  if (first == 't' && iequals_ascii(t, "true")) return Variant(true);
  if (first == 'f' && iequals_ascii(t, "false")) return Variant(false);
  const bool digit = first >= '0' && first <= '9';
  if (!digit && first != '+' && first != '-' && first != '$' && first != '(' && first != '.') {
    if (first < 'a' || first > 'z' || t.back() < '0' || t.back() > '9') return std::nullopt;
    if (auto serial = typed_date_serial(t)) return Variant(Date{*serial});
    return std::nullopt;
  }
  if (auto d = parse_typed_number(t)) {
    if (!std::isfinite(*d)) return std::nullopt;
    // A plain whole number is read exactly, past 2^53 too.
    if (auto i = parse_int_text(t)) return Variant(*i);
    return whole_or_float(*d);
  }
  if (!digit) return std::nullopt;
  if (auto serial = typed_date_serial(t)) return Variant(Date{*serial});
  return std::nullopt;
}

}  // namespace quorvel
