#include "types/typed_text.h"

#include <cmath>

#include "types/date_text.h"
#include "types/numtext.h"
#include "types/unicode.h"

namespace quorvel {

std::optional<Variant> typed_cell_value(std::string_view s) {
  const std::string_view t = trim_white_space(s);
  if (auto d = parse_typed_number(t)) {
    if (!std::isfinite(*d)) return std::nullopt;
    if (auto i = parse_int_text(t)) return Variant(*i);
    return whole_or_float(*d);
  }
  if (iequals_ascii(t, "true")) return Variant(true);
  if (iequals_ascii(t, "false")) return Variant(false);
  if (auto serial = typed_date_serial(t)) return Variant(Date{*serial});
  return std::nullopt;
}

}  // namespace quorvel
