// The cells of one sheet: a sparse, row-major ordered map from (row, column)
// to CellContent. Absent cells read as Empty.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>

#include "types/variant.h"

namespace quorvel {

struct CellKey {
  uint32_t row = 0;
  uint32_t col = 0;
  auto operator<=>(const CellKey&) const = default;
};

using CellMap = std::map<CellKey, CellContent>;

inline const CellContent* find_cell(const CellMap& cells, uint32_t row, uint32_t col) {
  auto it = cells.find(CellKey{row, col});
  return it == cells.end() ? nullptr : &it->second;
}

inline Variant cell_value(const CellMap& cells, uint32_t row, uint32_t col) {
  const CellContent* c = find_cell(cells, row, col);
  return c ? c->value : Variant();
}

// Number of cells in the rectangle, exact (no 32-bit wrap).
inline unsigned __int128 rect_area(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
  uint64_t rows = (r1 <= r2 ? r2 - r1 : r1 - r2) + uint64_t{1};
  uint64_t cols = (c1 <= c2 ? c2 - c1 : c1 - c2) + uint64_t{1};
  return static_cast<unsigned __int128>(rows) * cols;
}

// Calls f(row, col, const CellContent&) for every stored cell inside the
// rectangle (corners in either order), rows outer and columns inner. The cost
// follows the stored cells of the rows touched, not the rectangle's area.
// f may return false to stop early.
template <class F>
void visit_rect(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, F&& f) {
  if (r1 > r2) std::swap(r1, r2);
  if (c1 > c2) std::swap(c1, c2);
  auto it = cells.lower_bound(CellKey{r1, c1});
  while (it != cells.end() && it->first.row <= r2) {
    const CellKey k = it->first;
    if (k.col < c1) {
      it = cells.lower_bound(CellKey{k.row, c1});
    } else if (k.col > c2) {
      if (k.row == UINT32_MAX) break;
      // A few cells past the rectangle usually end the row; step over them
      // before paying for a search.
      const CellKey next{k.row + 1, c1};
      int steps = 0;
      while (it != cells.end() && it->first < next && steps < 4) {
        ++it;
        ++steps;
      }
      if (it != cells.end() && it->first < next) it = cells.lower_bound(next);
    } else {
      if constexpr (std::is_same_v<decltype(f(k.row, k.col, it->second)), bool>) {
        if (!f(k.row, k.col, it->second)) return;
      } else {
        f(k.row, k.col, it->second);
      }
      ++it;
    }
  }
}

}  // namespace quorvel
