// What a text typed into a cell reads as: the one rule of a macro's value
// writes.
#pragma once

#include <optional>
#include <string_view>

#include "types/variant.h"

namespace quorvel {

// The value a text stands for when it is no text: a number as
// parse_typed_number reads it (finite only; a plain whole number exactly,
// past 2^53 too), TRUE or FALSE in any case, or a whole date as
// typed_date_serial reads it; none for every other text, times and dates
// with a time of day included. Blanks around it do not count.
std::optional<Variant> typed_cell_value(std::string_view s);

}  // namespace quorvel
