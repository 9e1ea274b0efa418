/*
 * Turns A1-style text into row and column numbers, and column numbers back into letters. A range
 * is cut at its first colon and each side goes through the cell parser, which folds the letters
 * itself and leaves the digits to the row parser. A nullopt from either parser fails the whole
 * address.
 */
#include "types/address.h"

#include "types/unicode.h"

namespace quorvel {

std::optional<CellAddr> parse_cell_addr(std::string_view text) {
  std::string up = to_upper(trim_white_space(text));
  size_t digit = up.find_first_of("0123456789");
  if (digit == std::string::npos || digit == 0) return std::nullopt;
  std::string_view letters(up.data(), digit);
  // "$" marks an absolute column or row ("$A$1", "A$1", "$A1"); nowhere else.
  if (letters.starts_with('$')) letters.remove_prefix(1);
  // A row "$" sits just before the first digit, so it ends this view.
  if (letters.ends_with('$')) letters.remove_suffix(1);
  if (letters.empty() || letters.find('$') != std::string_view::npos) return std::nullopt;
  uint32_t col = 0;
  for (size_t i = 0; i < letters.size();) {
    char32_t cp = utf8_next(letters, i);
    // 'A' is 65, so A counts as 1: "AB" gives 1 * 26 + 2 = 28.
    col = col * 26u + (static_cast<uint32_t>(cp) - 64u);
  }
  std::optional<uint32_t> row = parse_row_digits(std::string_view(up).substr(digit));
  if (!row) return std::nullopt;
  return CellAddr{*row, col};
}

std::optional<uint32_t> parse_row_digits(std::string_view digits) {
  uint64_t row = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    row = row * 10 + static_cast<uint64_t>(c - '0');
    // Checked at each digit, so the 64-bit product cannot overflow however long the run.
    if (row > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(row);
}

std::optional<std::pair<CellAddr, CellAddr>> parse_range_addr(std::string_view text) {
  std::string_view t = trim_white_space(text);
  size_t colon = t.find(':');
  if (colon == std::string_view::npos) {
    auto a = parse_cell_addr(t);
    if (!a) return std::nullopt;
    return std::pair{*a, *a};
  }
  auto a = parse_cell_addr(t.substr(0, colon));
  // A second colon lands in this half and fails as a row digit.
  auto b = parse_cell_addr(t.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

std::string column_letters(uint32_t col) {
  std::string out;
  uint64_t n = col;
  while (n > 0) {
    // Digits run 1 to 26 with no zero, hence the n - 1: 28 gives 'B', then 1 gives 'A', put in
    // front.
    uint64_t rem = (n - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + rem));
    n = (n - 1) / 26;
  }
  return out;
}

}  // namespace quorvel
