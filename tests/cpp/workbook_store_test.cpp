#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "workbook/workbook.h"

using namespace quorvel;

namespace {

CellContent val(Variant v) { return CellContent{std::nullopt, std::move(v)}; }

// End queries as the interpreter combines them.
uint32_t end_down(Workbook& wb, uint32_t row, uint32_t col) {
  uint32_t r = wb.first_empty_row(col, row);
  return r == 0 ? 0 : r - 1;
}
uint32_t end_up(Workbook& wb, uint32_t row, uint32_t col) { return wb.last_nonempty_row(col, row); }

}  // namespace

TEST(Workbook, FreshHasOneActiveEmptySheet) {
  Workbook wb;
  EXPECT_EQ(wb.sheet_names(), std::vector<std::string>{"sheet1"});
  EXPECT_EQ(wb.active(), "sheet1");
  EXPECT_TRUE(wb.cells().empty());
  EXPECT_TRUE(wb.index_stale());
  EXPECT_TRUE(wb.get_cell(1, 1).is_empty());
}

TEST(Workbook, SheetsKeepTheirOrderAndSpellingUnderLowerCasedKeys) {
  Workbook wb;
  wb.ensure_sheet("Zeta");
  wb.ensure_sheet("data");
  wb.ensure_sheet("ÄRGER");
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "Zeta", "data", "ÄRGER"}));
  EXPECT_EQ(wb.sheet_count(), 4u);

  wb.ensure_sheet("Data");
  ASSERT_TRUE(wb.set_sheet_cell("Data", 1, 1, val(Variant(int64_t{7}))));
  EXPECT_EQ(wb.ensure_sheet("DATA"), "data");
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "Zeta", "data", "ÄRGER"}));
  ASSERT_NE(wb.get_sheet_cells("dAtA"), nullptr);
  EXPECT_EQ(wb.get_sheet_cells("dAtA")->size(), 1u);
  EXPECT_EQ(wb.get_sheet_cells("nope"), nullptr);
}

TEST(Workbook, SetActiveSheet) {
  Workbook wb;
  auto r = wb.set_active_sheet("Nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Sheet 'Nope' not found");
  EXPECT_EQ(wb.active(), "sheet1");

  wb.ensure_sheet("Report");
  ASSERT_TRUE(wb.set_active_sheet("REPORT"));
  EXPECT_EQ(wb.active(), "report");
  wb.set_cell(2, 3, val(Variant("x")));
  EXPECT_EQ(wb.get_sheet_cells("report")->size(), 1u);
  EXPECT_TRUE(wb.get_sheet_cells("sheet1")->empty());
  EXPECT_EQ(wb.get_cell(2, 3).as<std::string>(), "x");
}

TEST(Workbook, StaleFlag) {
  Workbook wb;
  wb.rebuild_cell_index();
  EXPECT_FALSE(wb.index_stale());
  wb.cells_mut();
  EXPECT_TRUE(wb.index_stale());
  wb.rebuild_cell_index();
  EXPECT_EQ(wb.sheet_cells_mut("no such sheet"), nullptr);
  EXPECT_TRUE(wb.index_stale());
  wb.rebuild_cell_index();
  wb.ensure_sheet("other");
  EXPECT_FALSE(wb.index_stale());
  ASSERT_TRUE(wb.set_active_sheet("other"));
  EXPECT_TRUE(wb.index_stale());
}

TEST(Workbook, EndQueries) {
  Workbook wb;
  for (uint32_t r : {1u, 2u, 3u, 5u}) wb.set_cell(r, 1, val(Variant(int64_t{r})));
  struct Case {
    bool down;
    uint32_t row;
    uint32_t want;
  };
  const Case cases[] = {
      {true, 1, 3}, {true, 4, 3}, {true, 5, 5},  {false, 10, 5}, {false, 4, 3},
      {false, 3, 3}, {false, 5, 5}, {false, 0, 1}, {true, 0, 3},
  };
  for (const Case& c : cases) {
    uint32_t got = c.down ? end_down(wb, c.row, 1) : end_up(wb, c.row, 1);
    EXPECT_EQ(got, c.want) << (c.down ? "down from " : "up from ") << c.row;
  }
  EXPECT_EQ(wb.first_empty_row(1, 1), 4u);
  EXPECT_EQ(wb.first_empty_row(1, 4), 4u);
  EXPECT_EQ(wb.first_empty_row(1, 5), 6u);
  // The next filled cell at or after a start.
  const Case next_filled[] = {{true, 2, 2}, {true, 4, 5}, {true, 6, 0}, {true, 0, 1}};
  for (const Case& c : next_filled) EXPECT_EQ(wb.first_nonempty_row(1, c.row), c.want) << "from " << c.row;
  EXPECT_EQ(wb.first_nonempty_row(2, 1), 0u);
  // An empty column.
  EXPECT_EQ(end_up(wb, 77, 2), 1u);
  EXPECT_EQ(end_down(wb, 1, 2), 0u);
  EXPECT_EQ(wb.first_empty_row(2, 0), 0u);
  // Along a row.
  wb.set_cell(1, 2, val(Variant(1.5)));
  wb.set_cell(1, 4, val(Variant(true)));
  EXPECT_EQ(wb.first_empty_col(1, 1), 3u);
  EXPECT_EQ(wb.last_nonempty_col(1, 100), 4u);
  EXPECT_EQ(wb.last_nonempty_col(1, 3), 2u);
  EXPECT_EQ(wb.last_nonempty_col(9, 3), 1u);
  EXPECT_EQ(wb.first_nonempty_col(1, 3), 4u);
  EXPECT_EQ(wb.first_nonempty_col(1, 5), 0u);
}

TEST(Workbook, EmptyValueCountsAsEmpty) {
  Workbook wb;
  wb.set_cell(1, 1, val(Variant(int64_t{1})));
  wb.set_cell(2, 1, val(Variant()));
  wb.set_cell(3, 1, val(Variant(int64_t{3})));
  EXPECT_EQ(wb.first_empty_row(1, 1), 2u);
  wb.cells_mut()[CellKey{3, 1}] = val(Variant());
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 1u);
  wb.set_cell(2, 1, val(Variant("b")));
  EXPECT_EQ(wb.first_empty_row(1, 1), 3u);
  wb.erase_cell(1, 1);
  EXPECT_EQ(wb.last_nonempty_row(1, 1), 1u);
  EXPECT_EQ(wb.first_empty_row(1, 1), 1u);
  EXPECT_EQ(wb.first_empty_row(1, 2), 3u);
}

TEST(Workbook, EndAnswersForTheNewActiveSheet) {
  Workbook wb;
  wb.ensure_sheet("two");
  for (uint32_t r = 1; r <= 4; ++r) wb.set_cell(r, 1, val(Variant(int64_t{r})));
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 4u);
  ASSERT_TRUE(wb.set_sheet_cell("two", 9, 1, val(Variant(int64_t{9}))));
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 4u);
  ASSERT_TRUE(wb.set_active_sheet("Two"));
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 9u);
  ASSERT_TRUE(wb.set_sheet_cell("sheet1", 20, 1, val(Variant(int64_t{20}))));
  ASSERT_TRUE(wb.set_active_sheet("sheet1"));
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 20u);
}

TEST(Workbook, LastRowBoundary) {
  Workbook wb;
  wb.set_cell(UINT32_MAX, 1, val(Variant(int64_t{1})));
  wb.set_cell(UINT32_MAX - 1, 1, val(Variant(int64_t{1})));
  EXPECT_EQ(wb.last_nonempty_row(1, UINT32_MAX), UINT32_MAX);
  EXPECT_EQ(wb.first_empty_row(1, UINT32_MAX - 1), 0u);
  wb.erase_cell(UINT32_MAX, 1);
  EXPECT_EQ(wb.first_empty_row(1, UINT32_MAX - 1), UINT32_MAX);
}

// The index kept current by single-cell writes answers exactly as one rebuilt
// from the sheet.
TEST(Workbook, IncrementalIndexMatchesRebuild) {
  std::mt19937 rng(12345);
  Workbook live;
  Workbook lazy;
  for (int step = 0; step < 4000; ++step) {
    auto r = static_cast<uint32_t>(rng() % 24 + 1);
    auto c = static_cast<uint32_t>(rng() % 6 + 1);
    int op = static_cast<int>(rng() % 4);
    if (op == 0) {
      live.erase_cell(r, c);
      lazy.cells_mut().erase(CellKey{r, c});
    } else {
      Variant v = op == 1 ? Variant() : Variant(int64_t{step});
      live.set_cell(r, c, val(v));
      lazy.cells_mut()[CellKey{r, c}] = val(v);
    }
    auto qr = static_cast<uint32_t>(rng() % 27);
    auto qc = static_cast<uint32_t>(rng() % 8);
    ASSERT_EQ(live.first_empty_row(qc, qr), lazy.first_empty_row(qc, qr)) << step;
    ASSERT_EQ(live.last_nonempty_row(qc, qr), lazy.last_nonempty_row(qc, qr)) << step;
    ASSERT_EQ(live.first_empty_col(qr, qc), lazy.first_empty_col(qr, qc)) << step;
    ASSERT_EQ(live.last_nonempty_col(qr, qc), lazy.last_nonempty_col(qr, qc)) << step;
    EXPECT_FALSE(live.index_stale());
  }
}

TEST(Workbook, RemoveSheetNeverTheActive) {
  Workbook wb;
  wb.ensure_sheet("b");
  wb.protect("B");
  EXPECT_FALSE(wb.remove_sheet("Sheet1"));
  EXPECT_TRUE(wb.remove_sheet("B"));
  EXPECT_FALSE(wb.remove_sheet("b"));
  EXPECT_EQ(wb.sheet_names(), std::vector<std::string>{"sheet1"});
  // The others keep their order; a sheet added again goes last.
  wb.ensure_sheet("C");
  wb.ensure_sheet("d");
  wb.ensure_sheet("e");
  EXPECT_TRUE(wb.remove_sheet("D"));
  wb.ensure_sheet("D");
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "C", "e", "D"}));
  EXPECT_EQ(wb.sheet_count(), 4u);
  EXPECT_TRUE(wb.is_protected("b"));
  wb.unprotect("b");
  EXPECT_FALSE(wb.is_protected("b"));
}

// A renamed sheet keeps its place, cells, merges, hidden runs, protection
// and whether it is active; its map stays where it was, so the journal still
// names its writes.
TEST(Workbook, RenameSheetKeepsEverythingTheSheetHas) {
  Workbook wb;
  wb.ensure_sheet("Data");
  wb.ensure_sheet("other");
  ASSERT_TRUE(wb.set_active_sheet("data").has_value());
  wb.set_cell(2, 3, val(int64_t{7}));
  wb.set_merges("data", {Rect{1, 1, 2, 2}});
  wb.set_visibility("data", SheetVisibility{{Interval{4, 5}}, {}});
  wb.protect("data");
  const CellMap* cells = &wb.cells();
  wb.open_journal(8);
  ASSERT_TRUE(wb.rename_sheet("DATA", "Report"));
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "Report", "other"}));
  EXPECT_EQ(wb.active(), "report");
  EXPECT_FALSE(wb.has_sheet("data"));
  EXPECT_EQ(wb.get_sheet_cells("REPORT"), cells);
  EXPECT_EQ(&wb.cells(), cells);
  EXPECT_EQ(wb.get_cell(2, 3).as<int64_t>(), 7);
  ASSERT_NE(wb.merges("report"), nullptr);
  EXPECT_EQ(wb.merges("report")->size(), 1u);
  EXPECT_EQ(wb.merges("data"), nullptr);
  ASSERT_NE(wb.visibility("Report"), nullptr);
  EXPECT_EQ(wb.visibility("Report")->hidden_rows.size(), 1u);
  EXPECT_EQ(wb.visibility("data"), nullptr);
  EXPECT_TRUE(wb.is_protected("report"));
  EXPECT_FALSE(wb.is_protected("data"));
  EXPECT_FALSE(wb.journal_lost());
  wb.set_cell(3, 3, val(int64_t{8}));
  EXPECT_EQ(wb.journal(), (std::vector<Workbook::CellWrite>{{cells, 3, 3}}));
  EXPECT_EQ(wb.last_nonempty_row(3, 100), 3u);  // the index still answers for it
  // Another spelling of its own name changes the spelling only.
  ASSERT_TRUE(wb.rename_sheet("report", "REPORT"));
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "REPORT", "other"}));
  EXPECT_EQ(wb.active(), "report");
  // A name another sheet has, or a missing sheet: nothing changes.
  EXPECT_FALSE(wb.rename_sheet("report", "Other"));
  EXPECT_FALSE(wb.rename_sheet("missing", "x"));
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "REPORT", "other"}));
  // A sheet that is not the active one.
  ASSERT_TRUE(wb.rename_sheet("other", "Ölmenge"));
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "REPORT", "Ölmenge"}));
  EXPECT_TRUE(wb.has_sheet("ölmenge"));
  EXPECT_EQ(wb.active(), "report");
}

TEST(Workbook, CopyKeepsItsOwnActiveSheet) {
  Workbook wb;
  wb.set_cell(1, 1, val(Variant(int64_t{1})));
  Workbook copy(wb);
  copy.set_cell(1, 1, val(Variant(int64_t{2})));
  EXPECT_EQ(wb.get_cell(1, 1).as<int64_t>(), 1);
  EXPECT_EQ(copy.get_cell(1, 1).as<int64_t>(), 2);
  Workbook moved(std::move(copy));
  EXPECT_EQ(moved.get_cell(1, 1).as<int64_t>(), 2);
  wb = moved;
  EXPECT_EQ(wb.get_cell(1, 1).as<int64_t>(), 2);
}

TEST(Workbook, PopulateFromSheets) {
  Workbook wb;
  std::vector<WorkbookSheet> records(2);
  records[0].name = "Report";
  records[0].cells[CellKey{1, 1}] = val(Variant(int64_t{5}));
  records[0].cells[CellKey{1, 2}] = val(Variant(2.5));
  records[0].cells[CellKey{2, 1}] = val(Variant(std::string("hi")));
  records[0].cells[CellKey{2, 2}] = val(Variant(true));
  records[0].merged = {Rect{3, 3, 1, 1}};
  records[1].name = "Data";
  records[1].hidden_cols = {Interval{2, 4}};

  auto keys = wb.populate_from_sheets(records);
  EXPECT_EQ(keys, (std::vector<std::string>{"report", "data"}));
  // The file's sheets only, in file order and spelling: no fresh sheet1.
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"Report", "Data"}));
  EXPECT_FALSE(wb.has_sheet("sheet1"));
  wb.ensure_sheet("Later");
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"Report", "Data", "Later"}));
  EXPECT_EQ(wb.active(), "report");
  EXPECT_EQ(wb.get_cell(1, 1).as<int64_t>(), 5);
  EXPECT_EQ(wb.get_cell(1, 2).as<double>(), 2.5);
  EXPECT_EQ(wb.get_cell(2, 1).as<std::string>(), "hi");
  EXPECT_EQ(wb.get_cell(2, 2).as<bool>(), true);
  EXPECT_FALSE(wb.cells().at(CellKey{1, 1}).formula.has_value());
  ASSERT_NE(wb.merges("REPORT"), nullptr);
  EXPECT_EQ(*wb.merges("report"), std::vector<Rect>{(Rect{3, 3, 1, 1})});
  ASSERT_NE(wb.visibility("data"), nullptr);
  EXPECT_TRUE(wb.visibility("data")->hidden_rows.empty());
  EXPECT_EQ(wb.visibility("data")->hidden_cols, std::vector<Interval>{(Interval{2, 4})});
  EXPECT_EQ(wb.visibility("report"), nullptr);
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 2u);
}

TEST(Workbook, PopulateMergesRecordsDifferingInCase) {
  Workbook wb;
  std::vector<WorkbookSheet> records(2);
  records[0].name = "Data";
  records[0].cells[CellKey{1, 1}] = val(Variant(int64_t{1}));
  records[0].cells[CellKey{1, 2}] = val(Variant(int64_t{2}));
  records[0].merged = {Rect{1, 1, 2, 2}};
  records[0].hidden_rows = {Interval{5, 6}};
  records[1].name = "DATA";
  records[1].cells[CellKey{1, 1}] = val(Variant(std::string("later")));
  auto keys = wb.populate_from_sheets(records);
  EXPECT_EQ(keys, (std::vector<std::string>{"data", "data"}));
  EXPECT_EQ(wb.sheet_names(), std::vector<std::string>{"Data"});
  EXPECT_EQ(wb.active(), "data");
  EXPECT_EQ(wb.get_cell(1, 1).as<std::string>(), "later");
  EXPECT_EQ(wb.get_cell(1, 2).as<int64_t>(), 2);
  // The later record had no merges or runs: the earlier ones stay.
  EXPECT_EQ(wb.merges("data")->size(), 1u);
  EXPECT_EQ(wb.visibility("data")->hidden_rows.size(), 1u);

  Workbook one;
  std::vector<WorkbookSheet> only(1);
  only[0].name = "SHEET1";
  EXPECT_EQ(one.populate_from_sheets(only), std::vector<std::string>{"sheet1"});
  EXPECT_EQ(one.sheet_names(), std::vector<std::string>{"SHEET1"});
  EXPECT_TRUE(one.cells().empty());
}

// --- Cell store: nodes live in each map's own slabs -----------------------------

namespace {

// Every value kind, one formula cell among them, spread over rows and columns.
CellMap every_kind() {
  CellMap m;
  const Variant kinds[] = {Variant(int64_t{-7}), Variant(2.5), Variant(std::string(40, 'x')), Variant(true),
                           Variant(Date{45000}), Variant(ExcelError::NA), Variant(), Variant(Null{}),
                           Variant(Array{Variant(1), Variant("a")}), Variant(Record{{{"f", Variant(3)}}})};
  uint32_t col = 1;
  for (const Variant& v : kinds) m.emplace(CellKey{col % 3 + 1, col}, val(v)), ++col;
  m.emplace(CellKey{9, 9}, CellContent{std::string("=1+1"), Variant(int64_t{2})});
  return m;
}

std::vector<std::string> texts(const CellMap& m) {
  std::vector<std::string> out;
  for (const auto& [k, c] : m) {
    out.push_back(std::to_string(k.row) + "," + std::to_string(k.col) + "=" + debug_text(c.value) +
                  (c.formula ? *c.formula : ""));
  }
  return out;
}

}  // namespace

TEST(CellStore, CopiesMovesAndSwapsKeepEveryKind) {
  const CellMap original = every_kind();
  const auto want = texts(original);
  CellMap copy = original;  // its own slabs
  EXPECT_NE(copy.get_allocator(), original.get_allocator());
  EXPECT_EQ(texts(copy), want);
  CellMap assigned = every_kind();
  assigned.emplace(CellKey{100, 1}, val(Variant(1)));
  assigned = original;
  EXPECT_EQ(texts(assigned), want);
  CellMap moved = std::move(copy);
  EXPECT_EQ(texts(moved), want);
  CellMap other;
  other.emplace(CellKey{1, 1}, val(Variant("o")));
  std::swap(other, moved);
  EXPECT_EQ(texts(other), want);
  EXPECT_EQ(moved.size(), 1u);
  moved = std::move(other);
  EXPECT_EQ(texts(moved), want);
}

TEST(CellStore, ErasedNodesAreReused) {
  CellMap m;
  for (uint32_t r = 1; r <= 5000; ++r) m.emplace(CellKey{r, 1}, val(Variant(int64_t{r})));
  for (uint32_t r = 1; r <= 5000; r += 2) m.erase(CellKey{r, 1});
  for (uint32_t r = 1; r <= 5000; r += 2) m.emplace(CellKey{r, 2}, val(Variant(std::string(30, 'y'))));
  EXPECT_EQ(m.size(), 5000u);
  EXPECT_EQ(cell_value(m, 5000, 1).as<int64_t>(), 5000);
  EXPECT_EQ(cell_value(m, 4999, 2).as<std::string>(), std::string(30, 'y'));
  EXPECT_EQ(cell_value(m, 2, 1).as<int64_t>(), 2);
}

TEST(Workbook, JournalNamesEachSingleCellWrite) {
  Workbook wb;
  EXPECT_TRUE(wb.journal_lost());
  wb.set_cell(1, 1, val(int64_t{1}));  // before opening: not kept
  wb.ensure_sheet("other");
  wb.open_journal(8);
  EXPECT_FALSE(wb.journal_lost());
  wb.set_cell(2, 3, val(int64_t{1}));
  wb.set_cell(2, 3, val(int64_t{2}));  // again at once: noted once
  wb.erase_cell(1, 1);
  wb.erase_cell(9, 9);  // nothing there: nothing changes
  ASSERT_TRUE(wb.set_sheet_cell("other", 4, 5, val(int64_t{3})));
  const CellMap* active = &wb.cells();
  const CellMap* other = wb.get_sheet_cells("other");
  using W = Workbook::CellWrite;
  EXPECT_EQ(wb.journal(), (std::vector<W>{{active, 2, 3}, {active, 1, 1}, {other, 4, 5}}));
  wb.open_journal(8);
  EXPECT_TRUE(wb.journal().empty());
}

TEST(Workbook, JournalIsLostByAnyOtherChange) {
  using Change = void (*)(Workbook&);
  const std::vector<std::pair<const char*, Change>> changes = {
      {"raw access", [](Workbook& wb) { wb.cells_mut(); }},
      {"raw access by name", [](Workbook& wb) { wb.sheet_cells_mut("other"); }},
      {"a sheet removed", [](Workbook& wb) { wb.remove_sheet("other"); }},
      {"assigned", [](Workbook& wb) { wb = Workbook(); }},
      {"past the cap", [](Workbook& wb) {
         for (uint32_t r = 1; r <= 5; ++r) wb.set_cell(r, 1, val(int64_t{r}));
       }},
  };
  for (const auto& [name, change] : changes) {
    Workbook wb;
    wb.ensure_sheet("other");
    wb.open_journal(4);
    change(wb);
    EXPECT_TRUE(wb.journal_lost()) << name;
    EXPECT_TRUE(wb.journal().empty()) << name;
    Workbook copy(wb);
    EXPECT_TRUE(copy.journal_lost()) << name;
  }
  Workbook wb;
  wb.open_journal(4);
  Workbook copy(wb);
  EXPECT_TRUE(copy.journal_lost());
  wb.set_cell(1, 1, val(int64_t{1}));
  EXPECT_FALSE(wb.journal_lost());
}

// --- Budget for what cells hold ------------------------------------------------

namespace {

Variant array_of(size_t n) { return Variant(Array(n, Variant(int64_t{1}))); }
Variant text_of(size_t n) { return Variant(std::string(n, 'x')); }

// The counts kept step by step, and the same counted afresh from the cells.
void expect_held(Workbook& wb, uint64_t elements, uint64_t text_bytes, const char* step) {
  EXPECT_EQ(wb.held().elements, elements) << step;
  EXPECT_EQ(wb.held().text_bytes, text_bytes) << step;
  wb.cells_mut();  // marks the counts stale: next read counts the cells
  EXPECT_EQ(wb.held().elements, elements) << step << " (recounted)";
  EXPECT_EQ(wb.held().text_bytes, text_bytes) << step << " (recounted)";
}

}  // namespace

TEST(WorkbookBudget, PlainValuesAndShortTextsCostNothing) {
  EXPECT_EQ(held_cost(Variant(int64_t{7})).elements, 0u);
  EXPECT_EQ(held_cost(text_of(kLongCellText)).text_bytes, 0u);
  EXPECT_EQ(held_cost(text_of(kLongCellText + 1)).text_bytes, kLongCellText + 1);
  // Nested arrays count every element, and the long texts inside them.
  Array inner{text_of(1000), Variant(int64_t{1})};
  Variant nested(Array{Variant(inner), Variant(inner), text_of(3)});
  EXPECT_EQ(held_cost(nested).elements, 3u + 2u + 2u);
  EXPECT_EQ(held_cost(nested).text_bytes, 2000u);
}

TEST(WorkbookBudget, CountsFollowEveryWayAValueComesAndGoes) {
  Workbook wb;
  wb.ensure_sheet("other");
  wb.set_cell(1, 1, val(array_of(10)));
  wb.set_cell(2, 1, val(text_of(1000)));
  ASSERT_TRUE(wb.set_sheet_cell("other", 1, 1, val(array_of(5))));
  expect_held(wb, 15, 1000, "stored");
  wb.set_cell(1, 1, val(array_of(4)));
  expect_held(wb, 9, 1000, "array overwritten");
  wb.set_cell(2, 1, val(Variant(int64_t{3})));
  expect_held(wb, 9, 0, "text overwritten by a number");
  wb.erase_cell(1, 1);
  expect_held(wb, 5, 0, "erased");
  ASSERT_TRUE(wb.set_sheet_cell("other", 2, 2, val(text_of(500))));
  expect_held(wb, 5, 500, "stored on another sheet");
  ASSERT_TRUE(wb.remove_sheet("other"));
  expect_held(wb, 0, 0, "sheet removed");
  wb.set_cell(3, 3, val(array_of(2)));
  CellMap& raw = wb.cells_mut();
  raw.clear();
  expect_held(wb, 0, 0, "cleared through raw access");
  wb.set_cell(3, 3, val(array_of(2)));
  Workbook copy = wb;
  copy.set_cell(4, 4, val(array_of(6)));
  expect_held(copy, 8, 0, "copy");
  expect_held(wb, 2, 0, "copied from");
}

TEST(WorkbookBudget, ChecksBeforeAStoreAndKeepsWhatIsStored) {
  Workbook wb;
  wb.set_budget(HeldCost{100, 2000});
  wb.set_cell(1, 1, val(array_of(60)));
  EXPECT_TRUE(wb.check_budget("", 2, 1, array_of(40)));
  auto over = wb.check_budget("", 2, 1, array_of(41));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Workbook budget: the cells of a workbook hold at most 100 array elements in all");
  // Replacing the cell that holds the array frees what it held.
  EXPECT_TRUE(wb.check_budget("Sheet1", 1, 1, array_of(100)));
  EXPECT_TRUE(wb.check_budget("", 2, 1, Variant(int64_t{1})));
  wb.set_cell(2, 1, val(text_of(1500)));
  auto long_text = wb.check_budget("", 3, 1, text_of(501));
  ASSERT_FALSE(long_text);
  EXPECT_EQ(long_text.error(), "Workbook budget: the cells of a workbook hold at most 2000 bytes of long text in all");
  EXPECT_TRUE(wb.check_budget("", 3, 1, text_of(kLongCellText)));
  // A refused replacement leaves the cell as it was.
  CellContent& cell = wb.cells_mut().find(CellKey{1, 1})->second;
  EXPECT_FALSE(wb.replace_value(cell, array_of(101)));
  EXPECT_EQ(cell.value.get_if<Array>()->size(), 60u);
  EXPECT_TRUE(wb.replace_value(cell, Variant(int64_t{1})));
  expect_held(wb, 0, 1500, "after replacing");
}
