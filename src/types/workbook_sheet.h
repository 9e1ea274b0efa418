// Records that cross from the workbook file readers to the workbook model.
// They live here, below both, so neither depends on the other.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "types/cell_map.h"

namespace quorvel {

// A rectangle of cells, inclusive; corners as given (not reordered).
struct Rect {
  uint32_t first_row = 0;
  uint32_t first_col = 0;
  uint32_t last_row = 0;
  uint32_t last_col = 0;
  bool operator==(const Rect&) const = default;
};

// An inclusive run of row or column numbers.
struct Interval {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const Interval&) const = default;
};

// A cell value as read from a file: integer, float, text, boolean or date.
using SheetCell = std::variant<int64_t, double, std::string, bool, Date>;

// Every file kind (number, text, logical, date) is a Variant alternative.
inline Variant sheet_cell_value(SheetCell&& cell) {
  return std::visit([](auto& v) { return Variant(std::move(v)); }, cell);
}

struct WorkbookSheet {
  std::string name;
  std::vector<Rect> merged;
  std::vector<Interval> hidden_rows;
  std::vector<Interval> hidden_cols;
  CellMap cells;  // filled by the readers, taken over by the workbook as is
  // How many of the cells hold a formula text (the readers store values
  // only), so the workbook need not walk them to know.
  uint64_t formula_cells = 0;
};

}  // namespace quorvel
