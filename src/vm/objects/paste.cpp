// Copy and paste of values, with the shape, Transpose, multi-area and
// merged-range rules.
#include "vm/objects/paste.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "types/address.h"
#include "types/interrupt.h"
#include "types/numtext.h"
#include "vm/core/messages.h"
#include "vm/core/operators.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"
#include "vm/objects/objects_detail.h"

namespace quorvel {

namespace {

// Copying reads the values of each area into a ClipboardState held by the Vm, and pasting writes
// them to the active sheet as plain values without formulas. The exec_ functions turn statements
// into those two steps, and a copy with a destination still goes through the clipboard. A single
// area keeps its values in grid, several areas keep theirs in area_grids, and do_paste chooses its
// route by that count. Long reads and writes look for an interrupt as they go and return it as a
// failed Result.
std::string text_of(uint32_t n) { return format_int(static_cast<int64_t>(n)); }

std::string size_text(uint32_t rows, uint32_t cols) { return text_of(rows) + "x" + text_of(cols); }

Result<void> paste_error(std::string_view what, std::string_view address) {
  return fail("Paste error: " + std::string(what) + " '" + std::string(address) + "'");
}

// Rows and columns are swapped independently: rows 5..2 with columns 1..3 become rows 2..5 with
// columns 1..3.
Rect ordered(Rect r) {
  if (r.first_row > r.last_row) std::swap(r.first_row, r.last_row);
  if (r.first_col > r.last_col) std::swap(r.first_col, r.last_col);
  return r;
}

// The values of `r` on `cells` (nullptr: no cells), and the elements of the
// arrays among them. Charged by cells, row by row: a stop lands inside a
// large read.
Result<std::pair<CellGrid, uint64_t>> read_grid(Vm& vm, const CellMap* cells, const Rect& r) {
  std::pair<CellGrid, uint64_t> out;
  CellGrid& grid = out.first;
  grid.rows = static_cast<size_t>(rect_rows(r));
  grid.cols = static_cast<size_t>(rect_cols(r));
  // Room for the whole grid is reserved once, so growing it row by row below moves nothing.
  grid.values.reserve(grid.rows * grid.cols);
  for (size_t i = 0; i < grid.rows; ++i) {
    vm_charge(vm, grid.cols);
    if (vm_interrupted(vm)) return fail(std::string(kInterrupted));
    grid.values.resize(grid.values.size() + grid.cols);
  }
  // With no cells the grid still has its full shape, each value as default-constructed.
  if (!cells) return out;
  bool stopped = false;
  visit_rect(*cells, r.first_row, r.first_col, r.last_row, r.last_col,
             [&](uint32_t row, uint32_t col, const CellContent& cell) {
               if (vm_interrupted(vm)) {
                 // Returning false only ends the walk; the flag lets the function report the stop
                 // afterwards.
                 stopped = true;
                 return false;
               }
               // Values lie row by row from the rectangle's corner. With 4 columns and a corner at
               // row 3, column 2, the cell at row 5, column 3 goes to 2 * 4 + 1 = 9.
               Variant& slot = grid.values[(row - r.first_row) * grid.cols + (col - r.first_col)];
               slot = cell.value;
               out.second += nested_elements(slot);
               return true;
             });
  if (stopped) return fail(std::string(kInterrupted));
  return out;
}

// (first corner, second corner) offsets of one merged range.
using Layout = std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t>>;

// Edges are inclusive, so a rectangle is inside itself.
bool inside(const Rect& m, const Rect& t) {
  return t.first_row <= m.first_row && m.last_row <= t.last_row && t.first_col <= m.first_col &&
         m.last_col <= t.last_col;
}

// The active sheet's merges are the destination's, and those of clip.sheet are the source's. The
// anchor is checked first, then the edges of the target, then whether both sides are merged alike.
Result<void> check_merge_conflicts(const Vm& vm, const ClipboardState& clip, const Rect& t, bool one_cell,
                                   bool transpose) {
  const std::vector<Rect>* merges = vm.wb.merges(vm.active());
  static const std::vector<Rect> none;
  if (!merges) merges = &none;
  for (const Rect& m : *merges) {
    const bool holds_anchor = m.first_row <= t.first_row && t.first_row <= m.last_row &&
                              m.first_col <= t.first_col && t.first_col <= m.last_col;
    // A merge that starts exactly at the anchor passes; one that merely covers it does not.
    if (holds_anchor && (m.first_row != t.first_row || m.first_col != t.first_col)) {
      return fail("Paste error: destination cell is inside a merged range but isn't its top-left cell");
    }
  }
  // A one-cell target skips this test: a merge meeting it also holds the anchor and was judged
  // above. Testing it here would refuse a paste onto the top-left cell of a merge.
  if (t.first_row != t.last_row || t.first_col != t.last_col) {
    for (const Rect& m : *merges) {
      const bool meets = m.first_row <= t.last_row && m.last_row >= t.first_row && m.first_col <= t.last_col &&
                         m.last_col >= t.first_col;
      if (meets && !inside(m, t)) return fail("Paste error: destination partially overlaps a merged range");
    }
  }
  // A single value has no merge layout to compare, whatever the size of the target.
  if (one_cell) return {};
  auto source = resolve_range_addr(vm, clip.source_text);
  // A source text that does not resolve to a range ends the checks with success, without comparing
  // layouts.
  if (!source) return {};
  const Rect r = ordered(*source);
  Layout from;
  if (const std::vector<Rect>* src = vm.wb.merges(clip.sheet)) {
    for (const Rect& m : *src) {
      if (!inside(m, r)) continue;
      // Offsets from the range's own corner make layouts comparable wherever they stand. In a
      // range starting at row 5, column 2, a merge of rows 6..7 and columns 2..3 becomes (1, 0, 2,
      // 1).
      from.emplace_back(int64_t{m.first_row} - r.first_row, int64_t{m.first_col} - r.first_col,
                        int64_t{m.last_row} - r.first_row, int64_t{m.last_col} - r.first_col);
    }
  }
  Layout to;
  for (const Rect& m : *merges) {
    if (!inside(m, t)) continue;
    const int64_t r1 = int64_t{m.first_row} - t.first_row, c1 = int64_t{m.first_col} - t.first_col;
    const int64_t r2 = int64_t{m.last_row} - t.first_row, c2 = int64_t{m.last_col} - t.first_col;
    if (transpose) {
      // Destination offsets are turned back to the source's orientation: a merge three rows tall,
      // (0, 0, 2, 0), becomes (0, 0, 0, 2) and matches a source merge three columns wide.
      to.emplace_back(c1, r1, c2, r2);
    } else {
      to.emplace_back(r1, c1, r2, c2);
    }
  }
  // The lists may name the same merges in different orders, so both are sorted before comparing.
  std::sort(from.begin(), from.end());
  std::sort(to.begin(), to.end());
  if (from != to) return fail("Paste error: source and destination merge layouts differ");
  return {};
}

// One cell of a paste; a stop lands between two cells.
Result<void> write_cell(Vm& vm, uint64_t row, uint64_t col, const Variant& value) {
  if (vm_interrupted(vm)) return fail(std::string(kInterrupted));
  // The content is replaced whole with an empty formula, so a formula in the target cell is
  // dropped.
  return vm.wb.set_cell(static_cast<uint32_t>(row), static_cast<uint32_t>(col), CellContent{std::nullopt, value});
}

// Areas are paired by position in the two lists. Count and shapes are checked for the whole list
// before anything is written.
Result<void> paste_areas(Vm& vm, const ClipboardState& clip, const std::vector<Rect>& dest, bool transpose) {
  const size_t s = clip.areas.size();
  if (dest.size() == 1) {
    return fail("Paste error: source has " + format_int(static_cast<int64_t>(s)) +
                " disjoint areas but the destination is a single area");
  }
  if (dest.size() != s) {
    return fail("Paste error: source has " + format_int(static_cast<int64_t>(s)) + " areas but destination has " +
                format_int(static_cast<int64_t>(dest.size())) + " areas");
  }
  for (size_t i = 0; i < s; ++i) {
    const Rect& a = clip.areas[i];
    const Rect& d = dest[i];
    // Differences of the corners are enough to compare sizes; they need ordered corners, which
    // copying and do_paste's void check provide.
    if (a.last_row - a.first_row != d.last_row - d.first_row || a.last_col - a.first_col != d.last_col - d.first_col) {
      return fail("Paste error: area " + format_int(static_cast<int64_t>(i + 1)) + " shape mismatch (source " +
                  size_text(a.last_row - a.first_row + 1, a.last_col - a.first_col + 1) + ", destination " +
                  size_text(d.last_row - d.first_row + 1, d.last_col - d.first_col + 1) + ")");
    }
  }
  if (transpose) {
    return fail(std::string(msg::kMultiAreaPaste));
  }
  // Areas are written in list order, so where destinations overlap the later area's values remain.
  for (size_t i = 0; i < s; ++i) {
    const CellGrid& grid = clip.area_grids[i];
    for (size_t r = 0; r < grid.rows; ++r) {
      for (size_t c = 0; c < grid.cols; ++c) {
        QV_TRY_VOID(write_cell(vm, uint64_t{dest[i].first_row} + r, uint64_t{dest[i].first_col} + c, grid.at(r, c)));
      }
    }
  }
  return {};
}

}  // namespace

Result<void> copy_areas_to_clipboard(Vm& vm, std::string_view sheet, std::vector<Rect> areas,
                                     std::string_view source_text) {
  // Two rectangles near 4294967295 by 4294967295 would already overflow a 64-bit sum.
  unsigned __int128 total = 0;
  for (Rect& r : areas) {
    r = ordered(r);
    total += rect_cells(r);
  }
  // Checked before any read, because read_grid reserves room for the full rectangle.
  if (total > kMaxRangeCells) return fail("Copy: range has more than 4194304 cells");
  ClipboardState clip;
  clip.source_text = std::string(source_text);
  clip.sheet = std::string(sheet);
  // Arrays held in the cells are copied too: the clipboard stays within the
  // array cap.
  unsigned __int128 values = total;
  for (const Rect& r : areas) {
    QV_TRY(const CellMap* cells, cells_to_read(vm, sheet, r));
    QV_TRY(auto read, read_grid(vm, cells, r));
    // The count starts at one per cell and adds array elements: 10 cells, one holding an array of
    // 5, count as 15.
    values += read.second;
    clip.area_grids.push_back(std::move(read.first));
  }
  if (values > kArrayElementCap) {
    return fail("Copy: the range holds more than the limit of " + format_int(static_cast<int64_t>(kArrayElementCap)) +
                " values");
  }
  // do_paste reads a lone area from grid, so its values move there and area_grids is left empty.
  if (areas.size() == 1) {
    clip.grid = std::move(clip.area_grids.front());
    clip.area_grids.clear();
  }
  // Size of the first area only, which do_paste uses just for a single-area clipboard. The list
  // must not be empty, and must be read before it is moved below.
  clip.rows = areas.front().last_row - areas.front().first_row + 1;
  clip.cols = areas.front().last_col - areas.front().first_col + 1;
  clip.areas = std::move(areas);
  // Replaced only at the end, so a failed or interrupted copy keeps the previous clipboard.
  vm.clipboard = std::move(clip);
  return {};
}

Result<void> do_paste(Vm& vm, std::string_view destination, bool transpose) {
  QV_TRY_VOID(check_sheet_not_protected(vm, vm.active(), vm.active()));
  if (!vm.clipboard) return fail("Paste error: Clipboard is empty");
  // A reference, so the clipboard must not be replaced while cells are written. It is not cleared
  // afterwards and can be pasted again.
  const ClipboardState& clip = *vm.clipboard;
  // A failure here is not final for a single-area clipboard, since the destination is parsed again
  // below.
  auto dest = resolve_multi_area_addr(vm, destination);
  // Reversed corners would wrap the walk to billions of cells.
  if (dest && std::any_of(dest->begin(), dest->end(), [](const Rect& r) { return rect_is_void(r); })) {
    return paste_error("invalid destination range", destination);
  }
  if (clip.areas.size() > 1) {
    if (!dest) return paste_error("invalid destination range", destination);
    return paste_areas(vm, clip, *dest, transpose);
  }
  if (dest && dest->size() > 1) {
    return fail(std::string(msg::kMultiAreaPaste));
  }

  const bool one_cell = clip.rows == 1 && clip.cols == 1;
  // The size the target must have: a 2x3 source needs 3x2 when transposed.
  const uint64_t er = transpose ? clip.cols : clip.rows;
  const uint64_t ec = transpose ? clip.rows : clip.cols;
  uint64_t anchor_row = 0, anchor_col = 0, size_rows = er, size_cols = ec;
  if (destination.find(':') != std::string_view::npos) {
    auto rect = resolve_range_addr(vm, destination);
    if (!rect || rect_is_void(*rect)) return paste_error("invalid destination range", destination);
    const uint64_t dr = rect_rows(*rect), dc = rect_cols(*rect);
    // A range must match the source's size exactly, except that a single cell fills a range of any
    // size.
    if (!one_cell && (dr != er || dc != ec)) {
      return fail("Paste error: shape mismatch (source " + size_text(static_cast<uint32_t>(er), static_cast<uint32_t>(ec)) +
                  ", destination " + size_text(static_cast<uint32_t>(dr), static_cast<uint32_t>(dc)) + ")");
    }
    anchor_row = rect->first_row;
    anchor_col = rect->first_col;
    size_rows = dr;
    size_cols = dc;
  } else {
    // Without a colon the address is only the top-left corner: a 2x3 source at row 5, column 2
    // covers rows 5..6 and columns 2..4.
    auto cell = parse_cell_addr(destination);
    if (!cell) return paste_error("invalid destination address", destination);
    anchor_row = cell->row;
    anchor_col = cell->col;
  }
  // The sums are 64-bit, so row 4294967295 with two rows gives 4294967296 and is refused instead
  // of wrapping to 0. This must precede the narrowing casts below.
  if (anchor_row + size_rows - 1 > kMaxRow || anchor_col + size_cols - 1 > kMaxRow) {
    return fail("Paste error: destination '" + std::string(destination) + "' runs past row or column 4294967295");
  }
  const Rect t{static_cast<uint32_t>(anchor_row), static_cast<uint32_t>(anchor_col),
               static_cast<uint32_t>(anchor_row + size_rows - 1), static_cast<uint32_t>(anchor_col + size_cols - 1)};
  QV_TRY_VOID(check_rect_cells(t, "Paste"));
  QV_TRY_VOID(check_merge_conflicts(vm, clip, t, one_cell, transpose));
  // One value is stored once per target cell, so an array in it multiplies; larger sources were
  // already counted at copy time.
  if (one_cell) QV_TRY_VOID(check_stored_values("Paste", size_rows * size_cols, clip.grid.at(0, 0)));

  for (uint64_t r = 0; r < size_rows; ++r) {
    for (uint64_t c = 0; c < size_cols; ++c) {
      // When transposed, target (r, c) takes source (c, r), so the loop bounds are the target's.
      const Variant& v = one_cell ? clip.grid.at(0, 0) : transpose ? clip.grid.at(c, r) : clip.grid.at(r, c);
      QV_TRY_VOID(write_cell(vm, anchor_row + r, anchor_col + c, v));
    }
  }
  return {};
}

Result<void> exec_range_copy(Vm& vm, const vba::Stmt::RangeCopy& s) {
  auto areas = resolve_multi_area_addr(vm, s.source);
  if (!areas) return fail("RangeCopy: invalid source range '" + s.source + "'");
  QV_TRY_VOID(copy_areas_to_clipboard(vm, vm.active(), std::move(*areas), s.source));
  if (s.destination) return do_paste(vm, *s.destination, false);
  return {};
}

Result<void> exec_object_copy(Vm& vm, const vba::Stmt::ObjectCopy& s) {
  QV_TRY_VOID(require_live_object(vm, s.variable));
  auto it = vm.object_vars.find(s.variable);
  if (it == vm.object_vars.end()) return fail(never_set_message(vm, s.variable));
  QV_TRY(RangeRef range, expect_range_ref(it->second, "Copy"));
  // The range's own sheet is read, which need not be the active one.
  QV_TRY_VOID(copy_areas_to_clipboard(vm, range.sheet, std::move(range.areas), "<" + s.variable + ">"));
  if (s.destination) return do_paste(vm, *s.destination, false);
  return {};
}

Result<void> exec_range_paste(Vm& vm, const vba::Stmt::RangePaste& s) {
  bool transpose = false;
  if (s.transpose) {
    // Evaluated before do_paste runs, so an error in this expression comes ahead of any paste
    // error.
    QV_TRY(Variant t, eval_expr(vm, *s.transpose));
    transpose = is_truthy(t);
  }
  return do_paste(vm, s.address, transpose);
}

Result<void> exec_sheet_paste(Vm& vm, const vba::Stmt::SheetPaste& s) {
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, s.sheet));
  QV_TRY(std::string key, ensure_designated_sheet(vm, sheet));
  // do_paste writes to the active sheet, so the target sheet is activated for the call and the
  // previous key is kept to return to.
  std::string previous = vm.active();
  QV_TRY_VOID(vm.wb.set_active_sheet(key));
  // The result is held rather than returned at once, so that the previous sheet becomes active
  // again even when the paste fails.
  Result<void> result = do_paste(vm, s.destination, false);
  (void)vm.wb.set_active_sheet(previous);
  return result;
}

}  // namespace quorvel
