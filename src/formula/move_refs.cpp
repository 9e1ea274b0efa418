// Relative references of a formula filled over a range. This grammar has no
// "$" markers, so every reference moves.
#include "formula/move_refs.h"

#include "types/address.h"
#include "types/numtext.h"

namespace quorvel::formula {

namespace {

// A coordinate moved by delta, or none off the sheet. A 0 (no letters or a
// row 0 written) names no cell and stays.
bool move_coord(uint32_t at, int64_t delta, uint32_t& out) {
  if (at == 0) {
    out = 0;
    return true;
  }
  const __int128 moved = static_cast<__int128>(at) + delta;
  if (moved < 1 || moved > UINT32_MAX) return false;
  out = static_cast<uint32_t>(moved);
  return true;
}

void append_corner(std::string& out, uint32_t col, uint32_t row) {
  out += column_letters(col);
  out += format_int(row);
}

}  // namespace

MovedFormula move_formula_refs(std::string_view text, std::span<const RefSpan> spans, int64_t rows, int64_t cols) {
  MovedFormula out;
  size_t done = 0;
  for (const RefSpan& span : spans) {
    out.text.append(text.substr(done, span.begin - done));
    done = span.end;
    uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    const bool on_sheet = move_coord(span.col1, cols, c1) && move_coord(span.row1, rows, r1) &&
                          (!span.is_range || (move_coord(span.col2, cols, c2) && move_coord(span.row2, rows, r2)));
    if (!on_sheet) {
      out.text += "#REF!";
      out.off_sheet = true;
      continue;
    }
    append_corner(out.text, c1, r1);
    if (span.is_range) {
      out.text += ':';
      append_corner(out.text, c2, r2);
    }
  }
  out.text.append(text.substr(done));
  return out;
}

}  // namespace quorvel::formula
