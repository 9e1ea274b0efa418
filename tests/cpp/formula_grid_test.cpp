// The grid a rectangle reads (formula/grid.h): where Arrays held in cells lay
// their items, read by a walk and one position at a time, from a map that
// keeps a record of its Array cells and from one that does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/grid.h"
#include "types/address.h"

namespace {

using quorvel::Array;
using quorvel::CellContent;
using quorvel::CellKey;
using quorvel::CellMap;
using quorvel::ExcelError;
using quorvel::Rect;
using quorvel::Variant;
namespace formula = quorvel::formula;

Variant n(int64_t v) { return Variant(v); }
Variant column(std::initializer_list<int64_t> items) {
  Array a;
  for (int64_t v : items) a.push_back(n(v));
  return Variant(std::move(a));
}
Variant rows(std::initializer_list<Variant> items) { return Variant(Array(items)); }
// Items row by row in `height` rows of `width`; a 0 stands for a list.
Variant block(uint32_t height, uint32_t width, std::initializer_list<int64_t> items) {
  Array a;
  for (int64_t v : items) a.push_back(v == 0 ? column({1, 2}) : n(v));
  a.height = height;
  a.width = width;
  return Variant(std::move(a));
}
// A shape of two rows of two over three items.
Variant miscounted() {
  Array a{n(1), n(2), n(3)};
  a.height = 2;
  a.width = 2;
  return Variant(std::move(a));
}

Rect rect_of(const char* range) {
  auto r = quorvel::parse_range_addr(range);
  return Rect{r->first.row, r->first.col, r->second.row, r->second.col};
}

// The window's positions row by row as the walk gives them, "." for none.
std::string walked(const CellMap& cells, const Rect& rect, const Rect& window) {
  std::vector<std::string> out(static_cast<size_t>((window.last_row - window.first_row + 1) *
                                                   (window.last_col - window.first_col + 1)),
                               ".");
  const uint64_t width = window.last_col - window.first_col + 1;
  uint64_t last = 0;
  bool first = true;
  formula::visit_grid(cells, rect, window, formula::every_cell, [&](uint32_t row, uint32_t col, const Variant& v) {
    const uint64_t at = (uint64_t{row} - window.first_row) * width + (col - window.first_col);
    EXPECT_TRUE(first || at > last) << "positions out of order";
    first = false;
    last = at;
    out[static_cast<size_t>(at)] = quorvel::debug_text(v);
  });
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) text += (i ? " " : "") + out[i];
  return text;
}

// The same positions read one at a time ("." for Empty).
std::string pointwise(const CellMap& cells, const Rect& rect, const Rect& window) {
  std::string text;
  for (uint64_t r = window.first_row; r <= window.last_row; ++r) {
    for (uint64_t c = window.first_col; c <= window.last_col; ++c) {
      const Variant v =
          formula::grid_value(cells, rect, static_cast<uint32_t>(r), static_cast<uint32_t>(c));
      if (!text.empty()) text += " ";
      text += v.is_empty() ? "." : quorvel::debug_text(v);
    }
  }
  return text;
}

struct GridCase {
  const char* name;
  std::vector<std::pair<const char*, Variant>> cells;
  const char* rect;
  const char* expected;  // the rectangle's positions row by row
};

std::vector<GridCase> cases() {
  return {
      {"a column at the start, clipped", {{"A1", column({1, 2, 3})}}, "A1:A2", "Integer(1) Integer(2)"},
      {"a column in the middle", {{"A1", n(0)}, {"A2", column({1, 2})}, {"A4", n(9)}}, "A1:A4",
       "Integer(0) Integer(1) Integer(2) Integer(9)"},
      {"a column at the end, clipped", {{"A3", column({1, 2, 3})}}, "A1:A3", ". . Integer(1)"},
      {"a cell outside the rectangle lays nothing out", {{"A1", column({1, 2, 3})}}, "A2:A3", ". ."},
      {"blocked by a value", {{"A1", column({1, 2, 3})}, {"A2", n(5)}}, "A1:A3", "Error(Value) Integer(5) ."},
      {"blocked by another Array cell", {{"A1", column({1, 2})}, {"A2", column({7, 8})}}, "A1:A3",
       "Error(Value) Integer(7) Integer(8)"},
      {"a value past the rectangle blocks too", {{"A1", column({1, 2, 3})}, {"A3", n(5)}}, "A1:A2",
       "Error(Value) ."},
      {"a value past the rectangle's far corner blocks a block", {{"A1", block(2, 2, {1, 2, 3, 4})}, {"B2", n(5)}},
       "A1:A2", "Error(Value) ."},
      {"rows of columns", {{"A1", rows({column({1, 2}), column({3, 4})})}}, "A1:C3",
       "Integer(1) Integer(2) . Integer(3) Integer(4) . . . ."},
      {"rows clipped at the right edge", {{"A1", rows({column({1, 2}), column({3, 4})})}}, "A1:A2",
       "Integer(1) Integer(3)"},
      {"a short row, a plain item and a list in a row",
       {{"A1", rows({column({1, 2}), n(3), rows({n(4), column({5})})})}}, "A1:B3",
       "Integer(1) Integer(2) Integer(3) Error(NA) Integer(4) Error(Value)"},
      {"an empty Array lays nothing out", {{"A1", Variant(Array{})}, {"A2", n(1)}}, "A1:A2", ". Integer(1)"},
      {"where two Arrays meet the first keeps its items, the other is blocked",
       {{"B1", column({1, 2, 3})}, {"A2", rows({column({7, 8, 9})})}}, "A1:C3",
       ". Integer(1) . Error(Value) Integer(2) . . Integer(3) ."},
      {"an Array blocked by one outside the rectangle",
       {{"B1", column({1, 2, 3})}, {"A2", rows({column({7, 8, 9})})}}, "A2:C2", "Error(Value) . ."},
      {"one blocked takes no place from a later one",
       {{"B1", column({1, 2, 3})}, {"B3", n(9)}, {"A2", block(1, 2, {6, 7})}}, "A1:C3",
       ". Error(Value) . Integer(6) Integer(7) . . Integer(9) ."},
      {"a spill from a cell outside the rectangle lays nothing in it",
       {{"A1", block(2, 2, {1, 2, 3, 4})}}, "B1:B2", ". ."},
      {"a block by its rows and columns", {{"A1", block(2, 3, {1, 2, 3, 4, 5, 6})}}, "A1:C2",
       "Integer(1) Integer(2) Integer(3) Integer(4) Integer(5) Integer(6)"},
      {"a row", {{"B2", block(1, 3, {1, 2, 3})}}, "A1:D3", ". . . . . Integer(1) Integer(2) Integer(3) . . . ."},
      {"a shape that no longer counts the items is a column", {{"A1", miscounted()}}, "A1:B3",
       "Integer(1) . Integer(2) . Integer(3) ."},
      {"a list in a place of a block", {{"A1", block(1, 2, {1, 0})}}, "A1:B1", "Integer(1) Error(Value)"},
      {"two blocks side by side beside stored cells",
       {{"A1", n(9)}, {"B1", block(2, 1, {1, 2})}, {"C1", n(8)}, {"D1", block(3, 2, {3, 4, 5, 6, 7, 8})},
        {"A2", n(10)}, {"C3", n(11)}},
       "A1:F3",
       "Integer(9) Integer(1) Integer(8) Integer(3) Integer(4) . Integer(10) Integer(2) . Integer(5) Integer(6) . "
       ". . Integer(11) Integer(7) Integer(8) ."},
      {"beside stored cells, row by row", {{"A1", column({1, 2})}, {"B1", n(10)}, {"B2", n(20)}, {"C2", n(30)}},
       "A1:C2", "Integer(1) Integer(10) . Integer(2) Integer(20) Integer(30)"},
  };
}

// Both maps: the workbook's kind, which keeps a record of its Array cells,
// and a plain one, which is searched.
std::vector<CellMap> maps_of(const GridCase& c) {
  CellMap plain;
  for (const auto& [addr, v] : c.cells) {
    auto a = quorvel::parse_cell_addr(addr);
    plain[CellKey{a->row, a->col}] = CellContent{std::nullopt, v};
  }
  CellMap kept = plain;
  kept.keep_array_cells();
  return {plain, kept};
}

TEST(Grid, ArraysLayTheirItemsOverTheRectangle) {
  for (const GridCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const Rect rect = rect_of(c.rect);
    for (const CellMap& cells : maps_of(c)) {
      EXPECT_EQ(walked(cells, rect, rect), c.expected);
      EXPECT_EQ(pointwise(cells, rect, rect), c.expected);
    }
  }
}

// Every window of a rectangle reads what the whole rectangle's grid holds
// there, by a walk and one position at a time.
TEST(Grid, WindowsReadTheirRectanglesGrid) {
  for (const GridCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const Rect rect = rect_of(c.rect);
    for (const CellMap& cells : maps_of(c)) {
      for (uint32_t top = rect.first_row; top <= rect.last_row; ++top) {
        for (uint32_t left = rect.first_col; left <= rect.last_col; ++left) {
          for (uint32_t bottom = top; bottom <= rect.last_row; ++bottom) {
            for (uint32_t right = left; right <= rect.last_col; ++right) {
              const Rect window{top, left, bottom, right};
              EXPECT_EQ(walked(cells, rect, window), pointwise(cells, rect, window));
            }
          }
        }
      }
    }
  }
}

// A walk stops where its reader says so.
TEST(Grid, AWalkStopsWhenAsked) {
  CellMap cells;
  cells[CellKey{1, 1}] = CellContent{std::nullopt, column({1, 2, 3})};
  cells[CellKey{5, 1}] = CellContent{std::nullopt, n(9)};
  std::vector<std::string> seen;
  const Rect rect{1, 1, 5, 1};
  const bool whole = formula::visit_grid(cells, rect, rect, formula::every_cell,
                                         [&](uint32_t, uint32_t, const Variant& v) {
                                           seen.push_back(quorvel::debug_text(v));
                                           return seen.size() < 2;
                                         });
  EXPECT_FALSE(whole);
  EXPECT_EQ(seen, (std::vector<std::string>{"Integer(1)", "Integer(2)"}));
}

// A cell the reader refuses stands for nothing, nor do its items; it still
// keeps another Array from showing over it.
TEST(Grid, RefusedCellsAndTheirItemsAreAbsent) {
  CellMap cells;
  cells[CellKey{1, 1}] = CellContent{std::nullopt, rows({column({1, 2})})};
  cells[CellKey{1, 2}] = CellContent{std::string("=X()"), n(5)};
  cells[CellKey{1, 3}] = CellContent{std::string("=X()"), column({3, 4})};
  cells[CellKey{2, 4}] = CellContent{std::nullopt, n(6)};
  cells.keep_array_cells();
  std::string text;
  const Rect rect{1, 1, 2, 4};
  formula::visit_grid(cells, rect, rect, [](const CellContent& c) { return !c.formula; },
                      [&](uint32_t row, uint32_t col, const Variant& v) {
                        text += std::to_string(row) + "," + std::to_string(col) + "=" + quorvel::debug_text(v) + " ";
                      });
  EXPECT_EQ(text, "1,1=Error(Value) 2,4=Integer(6) ");
}

// The record follows the map's writer; a change of many cells at once has
// the record found afresh.
TEST(Grid, TheRecordFollowsItsWriter) {
  CellMap cells;
  EXPECT_EQ(cells.array_cells(), nullptr);
  cells.keep_array_cells();
  ASSERT_NE(cells.array_cells(), nullptr);
  EXPECT_TRUE(cells.array_cells()->empty());
  cells[CellKey{4, 2}] = CellContent{std::nullopt, column({1})};
  cells.array_cell(4, 2, true);
  EXPECT_EQ(formula::holds_array_cells(cells, Rect{1, 1, 4, 2}), true);
  EXPECT_EQ(formula::holds_array_cells(cells, Rect{1, 1, 3, 9}), false);
  EXPECT_EQ(formula::holds_array_cells(cells, Rect{5, 1, 9, 9}), false);
  cells[CellKey{4, 2}] = CellContent{std::nullopt, n(1)};
  cells.array_cell(4, 2, false);
  EXPECT_EQ(formula::holds_array_cells(cells, Rect{1, 1, 9, 9}), false);
  cells[CellKey{7, 7}] = CellContent{std::nullopt, column({1})};
  cells.array_cells_changed();
  EXPECT_EQ(formula::holds_array_cells(cells, Rect{7, 7, 7, 7}), true);
}

}  // namespace

namespace {

bool blocked_at(const CellMap& cells, uint32_t row, uint32_t col) {
  const quorvel::Spill* s = cells.spill_table()->find(CellKey{row, col});
  return s && s->blocked;
}

std::vector<CellKey> flipped(const CellMap& cells) { return cells.take_spill_flips().cells; }

}  // namespace

// The sheet's spills follow the writer's reports: a value written in an
// Array's way blocks it, clearing it frees it, an Array that grows is laid
// out afresh, and each change of an Array's showing is told once.
TEST(Grid, TheSpillsFollowTheirWriter) {
  CellMap cells;
  cells.keep_array_cells();
  auto put = [&](uint32_t row, uint32_t col, Variant v) {
    const bool was = cells.contains(CellKey{row, col}) && cells[CellKey{row, col}].value.is<Array>();
    cells[CellKey{row, col}] = CellContent{std::nullopt, v};
    if (was != v.is<Array>()) cells.array_cell(row, col, v.is<Array>());
    cells.cell_changed(row, col);
  };
  auto erase = [&](uint32_t row, uint32_t col) {
    cells.erase(CellKey{row, col});
    cells.cell_changed(row, col);
  };
  put(1, 2, column({1, 2, 3}));  // B1:B3
  EXPECT_FALSE(blocked_at(cells, 1, 2));
  EXPECT_TRUE(flipped(cells).empty());

  put(3, 2, n(5));
  EXPECT_TRUE(blocked_at(cells, 1, 2));
  EXPECT_EQ(flipped(cells), (std::vector<CellKey>{{1, 2}}));
  EXPECT_TRUE(flipped(cells).empty());
  erase(3, 2);
  EXPECT_FALSE(blocked_at(cells, 1, 2));
  EXPECT_EQ(flipped(cells), (std::vector<CellKey>{{1, 2}}));

  // A value past its rectangle stands in no one's way, until the Array
  // grows over it.
  put(4, 2, n(5));
  EXPECT_FALSE(blocked_at(cells, 1, 2));
  put(1, 2, column({1, 2, 3, 4}));
  EXPECT_TRUE(blocked_at(cells, 1, 2));
  EXPECT_EQ(flipped(cells), (std::vector<CellKey>{{1, 2}}));
  erase(4, 2);

  // A2:B2, after B1 in row order, meets B1's column at B2: blocked while the
  // column shows, shown once the column is blocked.
  put(2, 1, block(1, 2, {7, 8}));
  EXPECT_FALSE(blocked_at(cells, 1, 2));
  EXPECT_TRUE(blocked_at(cells, 2, 1));
  (void)flipped(cells);
  cells[CellKey{2, 2}];  // an Empty cell under the column blocks nothing
  cells.cell_changed(2, 2);
  EXPECT_FALSE(blocked_at(cells, 1, 2));
  put(4, 2, n(9));
  EXPECT_TRUE(blocked_at(cells, 1, 2));
  EXPECT_FALSE(blocked_at(cells, 2, 1));
  EXPECT_EQ(flipped(cells), (std::vector<CellKey>{{1, 2}, {2, 1}}));
}
