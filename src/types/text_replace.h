// Replacing every occurrence of one text by another, shared by the formula
// functions and the VBA built-ins.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// `text` with every non-overlapping occurrence of `from`, found left to
// right, replaced by `to`. An empty `from` leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace quorvel
