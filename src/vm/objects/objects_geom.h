// Rectangle arithmetic of the object model: address texts to rectangles,
// size caps and wrap checks, visible runs between hidden rows or columns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.h"
#include "types/workbook_sheet.h"

namespace quorvel {

// Largest rectangle whose cells are materialised at once (an Array read, a
// value or formula write, a Sort grid).
inline constexpr uint64_t kMaxRangeCells = 4'194'304;
// Largest number of areas SpecialCells may produce.
inline constexpr uint64_t kMaxAreas = 1'000'000;
inline constexpr uint32_t kMaxRow = UINT32_MAX;
// The last row and column a sheet shows (what Rows.Count and Columns.Count
// give); coordinates go on past them up to kMaxRow.
inline constexpr uint32_t kSheetRows = 1048576;
inline constexpr uint32_t kSheetCols = 16384;

// Corners as written; reversed corners cover no cell.
inline bool rect_is_void(const Rect& r) { return r.first_row > r.last_row || r.first_col > r.last_col; }
inline uint64_t rect_rows(const Rect& r) {
  return rect_is_void(r) ? 0 : uint64_t{r.last_row} - r.first_row + 1;
}
inline uint64_t rect_cols(const Rect& r) {
  return rect_is_void(r) ? 0 : uint64_t{r.last_col} - r.first_col + 1;
}
// Exact cell count (no 64-bit wrap: a full sheet has 2^64 cells).
inline unsigned __int128 rect_cells(const Rect& r) {
  return static_cast<unsigned __int128>(rect_rows(r)) * rect_cols(r);
}

// One A1 cell or range ("B2", "A1:C3"), its corners put in order; no names,
// no lists.
std::optional<Rect> parse_rect(std::string_view text);
// Comma-separated pieces, each a range; any unreadable piece makes the whole
// absent ("A1," has an empty second piece).
std::optional<std::vector<Rect>> parse_multi_area_addr(std::string_view text);

// Fails with "{what}: range has more than 4194304 cells" for a rectangle too
// big to materialise.
Result<void> check_rect_cells(const Rect& r, std::string_view what);

// Maximal runs of [lo, hi] that no hidden run covers, ascending.
std::vector<Interval> visible_runs(uint32_t lo, uint32_t hi, const std::vector<Interval>& hidden);

}  // namespace quorvel

namespace quorvel {

struct Variant;

// Sort key of one cell value. The ordering is total and consistent across
// kinds: Empty, numbers (Integer and Float compared exactly), texts
// (lower-cased bytes), Booleans, Dates, errors, Null, arrays, records, and
// NaN after everything.
struct SortKey {
  uint8_t rank = 0;
  bool is_int = false;
  int64_t i = 0;
  double d = 0;
  std::string text;
};
SortKey sort_key(const Variant& v);
// -1, 0 or 1.
int compare_sort_keys(const SortKey& a, const SortKey& b);
// Stable order of `keys` (ascending or descending), as indices; none when
// `stop` (when given, asked every few thousand keys with the number of keys
// handled since) said stop.
std::optional<std::vector<size_t>> stable_sort_order(const std::vector<SortKey>& keys, bool descending,
                                                     const std::function<bool(uint64_t)>& stop = {});

}  // namespace quorvel
