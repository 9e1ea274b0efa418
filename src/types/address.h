// A1 cell and range addresses ("B3", "A1:C4") to 1-based coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

struct CellAddr {
  uint32_t row = 0;
  uint32_t col = 0;
  bool operator==(const CellAddr&) const = default;
};

// Trimmed and upper-cased; split at the first ASCII digit; every character
// before it folds into the column (no letter check, wrapping 32-bit); the rest
// is the row. A "$" may stand before the column letters and before the row
// digits ("$A$1" is A1); any other "$" makes the address malformed.
std::optional<CellAddr> parse_cell_addr(std::string_view text);
// The row number a run of ASCII digits spells (0 for none); nullopt at any
// other byte or past UINT32_MAX.
std::optional<uint32_t> parse_row_digits(std::string_view digits);

// One cell ("B2", both corners the same) or two joined by ':', as written.
std::optional<std::pair<CellAddr, CellAddr>> parse_range_addr(std::string_view text);

// Bijective base 26: 1 "A", 27 "AA"; 0 gives "".
std::string column_letters(uint32_t col);

}  // namespace quorvel
