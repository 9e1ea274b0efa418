/*
 * Drives a Workbook through its public calls and checks what it keeps beside its cells: sheet
 * names and order, the index behind the End queries, the journal of single-cell writes, the count
 * of array elements and long text held, and the formula counts. The early tests state the expected
 * answers outright. The later ones make random or interrupted changes and compare the kept state
 * with the same worked out again from the cells, through the helpers recount, texts and
 * expect_books_match. Much of this state belongs to the active sheet or to one cell map, so
 * switching, renaming, copying and moving are tested as closely as writing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "workbook/workbook.h"

using namespace quorvel;

namespace {

// A cell without a formula; formula_cell further down is its counterpart. Callers may pass a bare
// int64_t, which converts to a Variant here.
CellContent val(Variant v) { return CellContent{std::nullopt, std::move(v)}; }

// End queries as the interpreter combines them.
uint32_t end_down(Workbook& wb, uint32_t row, uint32_t col) {
  // With rows 1 to 3 filled, the first empty row from 1 is 4, so the run ends at 3. An answer of 0
  // is passed on as it is, because 0 - 1 would wrap to UINT32_MAX.
  uint32_t r = wb.first_empty_row(col, row);
  return r == 0 ? 0 : r - 1;
}
// An answer of 1 is ambiguous: row 1 may be filled, or nothing at or above the start is.
uint32_t end_up(Workbook& wb, uint32_t row, uint32_t col) { return wb.last_nonempty_row(col, row); }

}  // namespace

TEST(Workbook, FreshHasOneActiveEmptySheet) {
  Workbook wb;
  EXPECT_EQ(wb.sheet_names(), std::vector<std::string>{"sheet1"});
  EXPECT_EQ(wb.active(), "sheet1");
  EXPECT_TRUE(wb.cells_as_stored().empty());
  // The index starts out stale, not empty and current, so it is the first End query that builds
  // it.
  EXPECT_TRUE(wb.index_stale());
  EXPECT_TRUE(wb.value_as_stored(1, 1).is_empty());
}

TEST(Workbook, SheetsKeepTheirOrderAndSpellingUnderLowerCasedKeys) {
  Workbook wb;
  wb.ensure_sheet("Zeta");
  wb.ensure_sheet("data");
  wb.ensure_sheet("ÄRGER");
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "Zeta", "data", "ÄRGER"}));
  EXPECT_EQ(wb.sheet_count(), 4u);

  // This meets the key "data" that is already there, so no second sheet is made and the first
  // spelling stays.
  wb.ensure_sheet("Data");
  ASSERT_TRUE(wb.set_sheet_cell("Data", 1, 1, val(Variant(int64_t{7}))));
  // The return value is the lower-cased key, not the spelling asked for or the one kept.
  EXPECT_EQ(wb.ensure_sheet("DATA"), "data");
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "Zeta", "data", "ÄRGER"}));
  ASSERT_NE(wb.sheet_cells_as_stored("dAtA"), nullptr);
  EXPECT_EQ(wb.sheet_cells_as_stored("dAtA")->size(), 1u);
  // Asking for an unknown sheet gives null and does not create it, unlike ensure_sheet.
  EXPECT_EQ(wb.sheet_cells_as_stored("nope"), nullptr);
}

TEST(Workbook, SetActiveSheet) {
  Workbook wb;
  auto r = wb.set_active_sheet("Nope");
  ASSERT_FALSE(r);
  // The message repeats the caller's spelling, and the failed call leaves the active sheet as it
  // was.
  EXPECT_EQ(r.error(), "Sheet 'Nope' not found");
  EXPECT_EQ(wb.active(), "sheet1");

  wb.ensure_sheet("Report");
  ASSERT_TRUE(wb.set_active_sheet("REPORT"));
  // active() gives the key, while sheet_names() gives the spelling; code that compares the two
  // must fold case first.
  EXPECT_EQ(wb.active(), "report");
  EXPECT_TRUE(wb.set_cell(2, 3, val(Variant("x"))));
  EXPECT_EQ(wb.sheet_cells_as_stored("report")->size(), 1u);
  EXPECT_TRUE(wb.sheet_cells_as_stored("sheet1")->empty());
  EXPECT_EQ(wb.value_as_stored(2, 3).as<std::string>(), "x");
}

TEST(Workbook, StaleFlag) {
  Workbook wb;
  wb.rebuild_cell_index();
  EXPECT_FALSE(wb.index_stale());
  ASSERT_TRUE(wb.set_cell(2, 1, val(Variant(int64_t{1}))));
  EXPECT_FALSE(wb.index_stale());  // one cell keeps the index current
  // The cell in row 2 moves up to row 1. Row operations shift many cells at once, so they mark the
  // index stale where a single write updates it.
  EXPECT_TRUE(wb.delete_rows(1, 1));
  EXPECT_TRUE(wb.index_stale());
  wb.rebuild_cell_index();
  ASSERT_TRUE(wb.insert_rows(1, 3));
  EXPECT_TRUE(wb.index_stale());
  wb.rebuild_cell_index();
  // A new sheet does not become active, so the index still describes the right cells.
  wb.ensure_sheet("other");
  EXPECT_FALSE(wb.index_stale());
  // There is one index and it covers the active sheet, so switching makes it stale even though no
  // cell changed.
  ASSERT_TRUE(wb.set_active_sheet("other"));
  EXPECT_TRUE(wb.index_stale());
}

TEST(Workbook, EndQueries) {
  Workbook wb;
  // Rows 1, 2, 3 and 5 are filled. The gap at 4 lets the cases below start before, on and after
  // it.
  for (uint32_t r : {1u, 2u, 3u, 5u}) EXPECT_TRUE(wb.set_cell(r, 1, val(Variant(int64_t{r}))));
  struct Case {
    bool down;
    uint32_t row;
    uint32_t want;
  };
  // Down from the gap at 4, the first empty row is 4 itself, so the answer is 3, above the start.
  // A start of 0 is accepted: going down it finds the run from row 1 and gives 3, going up it
  // finds nothing and gives 1.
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
  // Only the start and the wanted row of each case are used here; the direction flag has no part
  // in it. From the gap at 4 the next filled row is 5, and past the last filled row the answer is
  // 0.
  for (const Case& c : next_filled) EXPECT_EQ(wb.first_nonempty_row(1, c.row), c.want) << "from " << c.row;
  EXPECT_EQ(wb.first_nonempty_row(2, 1), 0u);
  // An empty column.
  EXPECT_EQ(end_up(wb, 77, 2), 1u);
  EXPECT_EQ(end_down(wb, 1, 2), 0u);
  // In an empty column a start of 0 comes back as 0, whereas in column 1 the same start leads to
  // 4.
  EXPECT_EQ(wb.first_empty_row(2, 0), 0u);
  // Along a row.
  EXPECT_TRUE(wb.set_cell(1, 2, val(Variant(1.5))));
  EXPECT_TRUE(wb.set_cell(1, 4, val(Variant(true))));
  // Row 1 now holds columns 1, 2 and 4, column 1 having been filled by the loop at the top, so the
  // first gap is 3.
  EXPECT_EQ(wb.first_empty_col(1, 1), 3u);
  EXPECT_EQ(wb.last_nonempty_col(1, 100), 4u);
  EXPECT_EQ(wb.last_nonempty_col(1, 3), 2u);
  // Row 9 has no cells, and the search to the left falls back to 1 just as the search upwards
  // does.
  EXPECT_EQ(wb.last_nonempty_col(9, 3), 1u);
  EXPECT_EQ(wb.first_nonempty_col(1, 3), 4u);
  EXPECT_EQ(wb.first_nonempty_col(1, 5), 0u);
}

TEST(Workbook, EmptyValueCountsAsEmpty) {
  Workbook wb;
  EXPECT_TRUE(wb.set_cell(1, 1, val(Variant(int64_t{1}))));
  // This stores a cell whose value is Empty. The cell exists in the map, yet the End queries must
  // pass over it as if it were absent.
  EXPECT_TRUE(wb.set_cell(2, 1, val(Variant())));
  EXPECT_TRUE(wb.set_cell(3, 1, val(Variant(int64_t{3}))));
  EXPECT_EQ(wb.first_empty_row(1, 1), 2u);
  // Row 3 held a number and now holds Empty, so the index must drop it: of the three rows only row
  // 1 still counts as filled.
  EXPECT_TRUE(wb.set_cell(3, 1, val(Variant())));
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 1u);
  EXPECT_TRUE(wb.set_cell(2, 1, val(Variant("b"))));
  EXPECT_EQ(wb.first_empty_row(1, 1), 3u);
  wb.erase_cell(1, 1);
  // Only row 2 is filled now. Nothing lies at or above row 1, so this 1 is the fallback, and the
  // next line shows that row 1 is in fact empty.
  EXPECT_EQ(wb.last_nonempty_row(1, 1), 1u);
  EXPECT_EQ(wb.first_empty_row(1, 1), 1u);
  EXPECT_EQ(wb.first_empty_row(1, 2), 3u);
}

TEST(Workbook, EndAnswersForTheNewActiveSheet) {
  Workbook wb;
  wb.ensure_sheet("two");
  for (uint32_t r = 1; r <= 4; ++r) EXPECT_TRUE(wb.set_cell(r, 1, val(Variant(int64_t{r}))));
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 4u);
  // A write to a sheet that is not active must stay out of the index, or the next query would
  // answer 9 in place of 4.
  ASSERT_TRUE(wb.set_sheet_cell("two", 9, 1, val(Variant(int64_t{9}))));
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 4u);
  ASSERT_TRUE(wb.set_active_sheet("Two"));
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 9u);
  // Sheet1 is written while "two" is active. Switching back must index sheet1 afresh; its earlier
  // answer of 4 no longer holds.
  ASSERT_TRUE(wb.set_sheet_cell("sheet1", 20, 1, val(Variant(int64_t{20}))));
  ASSERT_TRUE(wb.set_active_sheet("sheet1"));
  EXPECT_EQ(wb.last_nonempty_row(1, 100), 20u);
}

TEST(Workbook, LastRowBoundary) {
  Workbook wb;
  EXPECT_TRUE(wb.set_cell(UINT32_MAX, 1, val(Variant(int64_t{1}))));
  EXPECT_TRUE(wb.set_cell(UINT32_MAX - 1, 1, val(Variant(int64_t{1}))));
  EXPECT_EQ(wb.last_nonempty_row(1, UINT32_MAX), UINT32_MAX);
  // Both of the last two rows are filled and no row follows them. The search has to report 0 for
  // none and must not step past UINT32_MAX, where the row number would wrap.
  EXPECT_EQ(wb.first_empty_row(1, UINT32_MAX - 1), 0u);
  wb.erase_cell(UINT32_MAX, 1);
  EXPECT_EQ(wb.first_empty_row(1, UINT32_MAX - 1), UINT32_MAX);
}

// The index kept current by single-cell writes answers exactly as one rebuilt
// from the sheet.
TEST(Workbook, IncrementalIndexMatchesRebuild) {
  // The seed is fixed and the standard defines what mt19937 yields, so a failing step comes back
  // on the next run.
  std::mt19937 rng(12345);
  Workbook live;
  Workbook lazy;
  for (int step = 0; step < 4000; ++step) {
    auto r = static_cast<uint32_t>(rng() % 24 + 1);
    auto c = static_cast<uint32_t>(rng() % 6 + 1);
    int op = static_cast<int>(rng() % 4);
    // One step in four erases, one in four writes an Empty value and the other two write a number,
    // so cells keep turning from filled to empty and back in a small grid of 24 by 6.
    if (op == 0) {
      live.erase_cell(r, c);
      lazy.erase_cell(r, c);
    } else {
      Variant v = op == 1 ? Variant() : Variant(int64_t{step});
      EXPECT_TRUE(live.set_cell(r, c, val(v)));
      EXPECT_TRUE(lazy.set_cell(r, c, val(v)));
    }
    // Marking the index stale at every step makes the next query on lazy rebuild it from the
    // cells, while live goes on with the index its own writes have updated.
    lazy.mark_index_stale();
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
  // The active sheet is refused under any spelling, since the workbook must keep a sheet for its
  // plain cell calls to work on.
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
  // Protection is held by name and outlives the sheet: "b" was removed above and still counts as
  // protected until it is lifted.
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
  EXPECT_TRUE(wb.set_cell(2, 3, val(int64_t{7})));
  wb.set_merges("data", {Rect{1, 1, 2, 2}});
  wb.set_visibility("data", SheetVisibility{{Interval{4, 5}}, {}});
  wb.protect("data");
  // The address is the identity of the sheet's cells. The journal names writes by it, so renaming
  // must not move the map or build a new one.
  const CellMap* cells = &wb.cells_as_stored();
  // The journal opens after the setup, so if it is lost later on, the renaming is what lost it.
  wb.open_journal(8);
  ASSERT_TRUE(wb.rename_sheet("DATA", "Report"));
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"sheet1", "Report", "other"}));
  EXPECT_EQ(wb.active(), "report");
  EXPECT_FALSE(wb.has_sheet("data"));
  EXPECT_EQ(wb.sheet_cells_as_stored("REPORT"), cells);
  EXPECT_EQ(&wb.cells_as_stored(), cells);
  EXPECT_EQ(wb.value_as_stored(2, 3).as<int64_t>(), 7);
  ASSERT_NE(wb.merges("report"), nullptr);
  EXPECT_EQ(wb.merges("report")->size(), 1u);
  // The old key must not keep a leftover entry, or a later sheet called "data" would take over
  // these merges.
  EXPECT_EQ(wb.merges("data"), nullptr);
  ASSERT_NE(wb.visibility("Report"), nullptr);
  EXPECT_EQ(wb.visibility("Report")->hidden_rows.size(), 1u);
  EXPECT_EQ(wb.visibility("data"), nullptr);
  EXPECT_TRUE(wb.is_protected("report"));
  EXPECT_FALSE(wb.is_protected("data"));
  EXPECT_FALSE(wb.journal_lost());
  EXPECT_TRUE(wb.set_cell(3, 3, val(int64_t{8})));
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
  // Folding case reaches beyond ASCII: the sheet spelled with a capital Ö is found under the small
  // one.
  EXPECT_TRUE(wb.has_sheet("ölmenge"));
  EXPECT_EQ(wb.active(), "report");
}

TEST(Workbook, CopyKeepsItsOwnActiveSheet) {
  Workbook wb;
  EXPECT_TRUE(wb.set_cell(1, 1, val(Variant(int64_t{1}))));
  // The copy must work on its own cell map. If it kept referring to the original's active sheet,
  // the write of 2 below would show up in wb.
  Workbook copy(wb);
  EXPECT_TRUE(copy.set_cell(1, 1, val(Variant(int64_t{2}))));
  EXPECT_EQ(wb.value_as_stored(1, 1).as<int64_t>(), 1);
  EXPECT_EQ(copy.value_as_stored(1, 1).as<int64_t>(), 2);
  Workbook moved(std::move(copy));
  EXPECT_EQ(moved.value_as_stored(1, 1).as<int64_t>(), 2);
  // Assigning over a workbook that already has cells must replace them and leave wb with an active
  // sheet of its own, here holding 2 where it held 1.
  wb = moved;
  EXPECT_EQ(wb.value_as_stored(1, 1).as<int64_t>(), 2);
}

TEST(Workbook, PopulateFromSheets) {
  Workbook wb;
  std::vector<WorkbookSheet> records(2);
  records[0].name = "Report";
  records[0].cells[CellKey{1, 1}] = val(Variant(int64_t{5}));
  records[0].cells[CellKey{1, 2}] = val(Variant(2.5));
  records[0].cells[CellKey{2, 1}] = val(Variant(std::string("hi")));
  records[0].cells[CellKey{2, 2}] = val(Variant(true));
  // The last row and column of this rectangle lie before the first ones. It comes back exactly as
  // given, with the corners not put in order.
  records[0].merged = {Rect{3, 3, 1, 1}};
  records[1].name = "Data";
  records[1].hidden_cols = {Interval{2, 4}};

  // One key is returned per record, in record order, and the first record's sheet becomes the
  // active one.
  auto keys = wb.populate_from_sheets(records);
  EXPECT_EQ(keys, (std::vector<std::string>{"report", "data"}));
  // The file's sheets only, in file order and spelling: no fresh sheet1.
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"Report", "Data"}));
  EXPECT_FALSE(wb.has_sheet("sheet1"));
  wb.ensure_sheet("Later");
  EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"Report", "Data", "Later"}));
  EXPECT_EQ(wb.active(), "report");
  EXPECT_EQ(wb.value_as_stored(1, 1).as<int64_t>(), 5);
  EXPECT_EQ(wb.value_as_stored(1, 2).as<double>(), 2.5);
  EXPECT_EQ(wb.value_as_stored(2, 1).as<std::string>(), "hi");
  EXPECT_EQ(wb.value_as_stored(2, 2).as<bool>(), true);
  EXPECT_FALSE(wb.cells_as_stored().at(CellKey{1, 1}).formula.has_value());
  EXPECT_EQ(wb.formula_count("report"), 0u);
  ASSERT_TRUE(wb.set_cell(5, 5, CellContent{std::string("=1"), Variant(int64_t{1})}));
  EXPECT_EQ(wb.formula_count("report"), 1u);
  ASSERT_NE(wb.merges("REPORT"), nullptr);
  // The inner parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside Rect would split the macro's arguments.
  EXPECT_EQ(*wb.merges("report"), std::vector<Rect>{(Rect{3, 3, 1, 1})});
  ASSERT_NE(wb.visibility("data"), nullptr);
  EXPECT_TRUE(wb.visibility("data")->hidden_rows.empty());
  EXPECT_EQ(wb.visibility("data")->hidden_cols, std::vector<Interval>{(Interval{2, 4})});
  // A sheet whose record had no hidden runs has no entry at all, so callers must expect null here
  // and not an empty SheetVisibility.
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
  // Both records lead to the same sheet, so its key appears twice; the result still lines up with
  // the records by position.
  EXPECT_EQ(keys, (std::vector<std::string>{"data", "data"}));
  EXPECT_EQ(wb.sheet_names(), std::vector<std::string>{"Data"});
  EXPECT_EQ(wb.active(), "data");
  // Cells merge one by one: A1 takes the later record's value, while B1, which the later record
  // does not mention, keeps its 2.
  EXPECT_EQ(wb.value_as_stored(1, 1).as<std::string>(), "later");
  EXPECT_EQ(wb.value_as_stored(1, 2).as<int64_t>(), 2);
  EXPECT_EQ(wb.formula_count("data"), 0u);
  // The later record had no merges or runs: the earlier ones stay.
  EXPECT_EQ(wb.merges("data")->size(), 1u);
  EXPECT_EQ(wb.visibility("data")->hidden_rows.size(), 1u);

  Workbook one;
  std::vector<WorkbookSheet> only(1);
  // The record's name matches the key of the sheet a new workbook starts with. The record's
  // spelling must win over the built-in "sheet1".
  only[0].name = "SHEET1";
  EXPECT_EQ(one.populate_from_sheets(only), std::vector<std::string>{"sheet1"});
  EXPECT_EQ(one.sheet_names(), std::vector<std::string>{"SHEET1"});
  EXPECT_TRUE(one.cells_as_stored().empty());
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
  // The keys run (2,1), (3,2), (1,3), (2,4) and so on. Each value gets a column of its own, so no
  // emplace meets an existing key and drops its value. Column 9 falls in row 1, which leaves (9,9)
  // free for the formula cell.
  for (const Variant& v : kinds) m.emplace(CellKey{col % 3 + 1, col}, val(v)), ++col;
  m.emplace(CellKey{9, 9}, CellContent{std::string("=1+1"), Variant(int64_t{2})});
  return m;
}

// Gives one line per cell in the map's own order, for example "9,9=Integer(2)=1+1", so two maps
// can be compared by content without regard to where their nodes live.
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
  // Unequal allocators mean that neither map may free the other's nodes, so the copy has to build
  // its own.
  EXPECT_NE(copy.get_allocator(), original.get_allocator());
  EXPECT_EQ(texts(copy), want);
  CellMap assigned = every_kind();
  // The target gets a cell the source lacks, so the assignment must also remove what was there and
  // not just overwrite matching keys.
  assigned.emplace(CellKey{100, 1}, val(Variant(1)));
  assigned = original;
  EXPECT_EQ(texts(assigned), want);
  CellMap moved = std::move(copy);
  EXPECT_EQ(texts(moved), want);
  CellMap other;
  other.emplace(CellKey{1, 1}, val(Variant("o")));
  // The nodes have to stay with the allocator that made them, so the two must change sides
  // together. Afterwards moved holds the single "o" cell.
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
  // 2500 cells were erased and 2500 are added, so the size returns to 5000. The new values are
  // texts where numbers stood, and the spot checks below cover both new cells and ones that were
  // left alone.
  for (uint32_t r = 1; r <= 5000; r += 2) m.emplace(CellKey{r, 2}, val(Variant(std::string(30, 'y'))));
  EXPECT_EQ(m.size(), 5000u);
  EXPECT_EQ(cell_value(m, 5000, 1).as<int64_t>(), 5000);
  EXPECT_EQ(cell_value(m, 4999, 2).as<std::string>(), std::string(30, 'y'));
  EXPECT_EQ(cell_value(m, 2, 1).as<int64_t>(), 2);
}

TEST(Workbook, JournalNamesEachSingleCellWrite) {
  Workbook wb;
  // A journal that was never opened counts as lost, so a reader cannot take its emptiness to mean
  // that nothing changed.
  EXPECT_TRUE(wb.journal_lost());
  EXPECT_TRUE(wb.set_cell(1, 1, val(int64_t{1})));  // before opening: not kept
  wb.ensure_sheet("other");
  wb.open_journal(8);
  EXPECT_FALSE(wb.journal_lost());
  EXPECT_TRUE(wb.set_cell(2, 3, val(int64_t{1})));
  EXPECT_TRUE(wb.set_cell(2, 3, val(int64_t{2})));  // again at once: noted once
  wb.erase_cell(1, 1);
  wb.erase_cell(9, 9);  // nothing there: nothing changes
  ASSERT_TRUE(wb.set_sheet_cell("other", 4, 5, val(int64_t{3})));
  const CellMap* active = &wb.cells_as_stored();
  const CellMap* other = wb.sheet_cells_as_stored("other");
  using W = Workbook::CellWrite;
  // An erase is noted in the same form as a write, and entries stand in the order of the changes
  // across both sheets. The map's address tells the sheets apart.
  EXPECT_EQ(wb.journal(), (std::vector<W>{{active, 2, 3}, {active, 1, 1}, {other, 4, 5}}));
  wb.open_journal(8);
  EXPECT_TRUE(wb.journal().empty());
}

TEST(Workbook, JournalIsLostByAnyOtherChange) {
  using Change = void (*)(Workbook&);
  // Each change runs on a new workbook whose journal holds at most 4 entries. Deleting rows 2 to 3
  // loses it even though the sheet is empty, and the last case writes five different rows, one
  // more than the cap.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"rows deleted", [](Workbook& wb) { EXPECT_TRUE(wb.delete_rows(2, 3)); }},
      {"rows inserted", [](Workbook& wb) {
         // Row 1 needs a cell so that the insertion has something to move.
         EXPECT_TRUE(wb.set_cell(1, 1, val(int64_t{1})));
         ASSERT_TRUE(wb.insert_rows(1, 2));
       }},
      {"a sheet removed", [](Workbook& wb) { wb.remove_sheet("other"); }},
      {"assigned", [](Workbook& wb) { wb = Workbook(); }},
      {"past the cap", [](Workbook& wb) {
         for (uint32_t r = 1; r <= 5; ++r) EXPECT_TRUE(wb.set_cell(r, 1, val(int64_t{r})));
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
  // Entries name maps by address and the copy has maps of its own, so the copy starts with its
  // journal lost. The source's journal must stay open, which the last line checks after another
  // write.
  Workbook copy(wb);
  EXPECT_TRUE(copy.journal_lost());
  EXPECT_TRUE(wb.set_cell(1, 1, val(int64_t{1})));
  EXPECT_FALSE(wb.journal_lost());
}

// --- Budget for what cells hold ------------------------------------------------

namespace {

// The elements are plain numbers, which cost nothing themselves, so the whole costs exactly n
// elements.
Variant array_of(size_t n) { return Variant(Array(n, Variant(int64_t{1}))); }
Variant text_of(size_t n) { return Variant(std::string(n, 'x')); }

// What every sheet's cells hold, counted afresh.
HeldCost recount(const Workbook& wb) {
  // The sum is taken from the cell maps and not from held(), so it can disagree with the kept
  // counts.
  HeldCost all;
  for (const std::string& name : wb.sheet_names()) {
    for (const auto& [pos, cell] : *wb.sheet_cells_as_stored(name)) {
      const HeldCost cost = held_cost(cell.value);
      all.elements += cost.elements;
      all.text_bytes += cost.text_bytes;
    }
  }
  return all;
}

// The counts kept step by step, and the same counted afresh from the cells.
void expect_held(Workbook& wb, uint64_t elements, uint64_t text_bytes, const char* step) {
  EXPECT_EQ(wb.held().elements, elements) << step;
  EXPECT_EQ(wb.held().text_bytes, text_bytes) << step;
  // If only the two checks above fail, the kept counts have drifted from the cells. If these fail
  // as well, the cells do not hold what the test expected.
  EXPECT_EQ(recount(wb).elements, elements) << step << " (recounted)";
  EXPECT_EQ(recount(wb).text_bytes, text_bytes) << step << " (recounted)";
}

}  // namespace

TEST(WorkbookBudget, PlainValuesAndShortTextsCostNothing) {
  EXPECT_EQ(held_cost(Variant(int64_t{7})).elements, 0u);
  EXPECT_EQ(held_cost(text_of(kLongCellText)).text_bytes, 0u);
  // Past the limit a text costs its full length, not just the part beyond the limit.
  EXPECT_EQ(held_cost(text_of(kLongCellText + 1)).text_bytes, kLongCellText + 1);
  // Nested arrays count every element, and the long texts inside them.
  Array inner{text_of(1000), Variant(int64_t{1})};
  Variant nested(Array{Variant(inner), Variant(inner), text_of(3)});
  // The outer array counts 3 and each inner one 2, so the sum is 7. The same inner array is
  // counted once for each place it stands in, which also gives two long texts of 1000 bytes.
  EXPECT_EQ(held_cost(nested).elements, 3u + 2u + 2u);
  EXPECT_EQ(held_cost(nested).text_bytes, 2000u);
}

TEST(WorkbookBudget, CountsFollowEveryWayAValueComesAndGoes) {
  Workbook wb;
  wb.ensure_sheet("other");
  EXPECT_TRUE(wb.set_cell(1, 1, val(array_of(10))));
  EXPECT_TRUE(wb.set_cell(2, 1, val(text_of(1000))));
  ASSERT_TRUE(wb.set_sheet_cell("other", 1, 1, val(array_of(5))));
  expect_held(wb, 15, 1000, "stored");
  EXPECT_TRUE(wb.set_cell(1, 1, val(array_of(4))));
  // The array of 10 must be given back before the 4 are added: 4 here and 5 on the other sheet
  // make 9.
  expect_held(wb, 9, 1000, "array overwritten");
  EXPECT_TRUE(wb.set_cell(2, 1, val(Variant(int64_t{3}))));
  expect_held(wb, 9, 0, "text overwritten by a number");
  wb.erase_cell(1, 1);
  expect_held(wb, 5, 0, "erased");
  ASSERT_TRUE(wb.set_sheet_cell("other", 2, 2, val(text_of(500))));
  expect_held(wb, 5, 500, "stored on another sheet");
  // Removing a sheet gives back everything its cells held, here 5 elements and 500 bytes.
  ASSERT_TRUE(wb.remove_sheet("other"));
  expect_held(wb, 0, 0, "sheet removed");
  EXPECT_TRUE(wb.set_cell(3, 3, val(array_of(2))));
  EXPECT_TRUE(wb.set_cell(5, 3, val(array_of(7))));
  ASSERT_TRUE(wb.insert_rows(4, 2));
  expect_held(wb, 9, 0, "rows inserted");
  // The insertion moved the array of 7 from row 5 to row 7. Reversing rows 3 to 7 brings it to row
  // 3 and sends the array of 2 to row 7, so the deletion of rows 1 to 5 that follows leaves 2.
  ASSERT_TRUE(wb.reorder_rows(Rect{3, 3, 7, 3}, std::vector<size_t>{4, 3, 2, 1, 0}));
  expect_held(wb, 9, 0, "rows reordered");
  EXPECT_TRUE(wb.delete_rows(1, 5));
  expect_held(wb, 2, 0, "rows deleted");
  EXPECT_TRUE(wb.delete_rows(1, UINT32_MAX));
  expect_held(wb, 0, 0, "every row deleted");
  EXPECT_TRUE(wb.set_cell(3, 3, val(array_of(2))));
  // The copy takes over the count of 2 and then goes its own way: 2 + 6 = 8 there, still 2 in wb.
  Workbook copy = wb;
  EXPECT_TRUE(copy.set_cell(4, 4, val(array_of(6))));
  expect_held(copy, 8, 0, "copy");
  expect_held(wb, 2, 0, "copied from");
}

TEST(WorkbookBudget, ChecksBeforeAStoreAndKeepsWhatIsStored) {
  Workbook wb;
  wb.set_budget(HeldCost{100, 2000});
  EXPECT_TRUE(wb.set_cell(1, 1, val(array_of(60))));
  // The limit is inclusive: 60 held and 40 more make exactly 100, while 41 are refused. A check
  // stores nothing, so the checks that follow still start from 60.
  EXPECT_TRUE(wb.check_budget("", 2, 1, array_of(40)));
  auto over = wb.check_budget("", 2, 1, array_of(41));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Workbook budget: the cells of a workbook hold at most 100 array elements in all");
  // Replacing the cell that holds the array frees what it held.
  EXPECT_TRUE(wb.check_budget("Sheet1", 1, 1, array_of(100)));
  EXPECT_TRUE(wb.check_budget("", 2, 1, Variant(int64_t{1})));
  EXPECT_TRUE(wb.set_cell(2, 1, val(text_of(1500))));
  // 1500 + 501 = 2001, one byte over. The text of kLongCellText bytes below passes because it
  // costs nothing, however little room is left.
  auto long_text = wb.check_budget("", 3, 1, text_of(501));
  ASSERT_FALSE(long_text);
  EXPECT_EQ(long_text.error(), "Workbook budget: the cells of a workbook hold at most 2000 bytes of long text in all");
  EXPECT_TRUE(wb.check_budget("", 3, 1, text_of(kLongCellText)));
  // set_cell makes the same check itself and returns the same error, and a refused store must not
  // leave a cell behind.
  auto refused = wb.set_cell(2, 2, val(array_of(41)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), over.error());
  EXPECT_TRUE(wb.value_as_stored(2, 2).is_empty());
  // A formula result is checked as well; a refused one leaves the cell as it was.
  ASSERT_TRUE(wb.set_cell(1, 1, CellContent{std::string("=SEQUENCE(60)"), array_of(60)}));
  const CellContent& cell = wb.cells_as_stored().at(CellKey{1, 1});
  // The old result's 60 elements are given back first in this sum, so it is the 101 alone that
  // exceeds the limit of 100.
  EXPECT_FALSE(wb.store_result(1, 1, cell, array_of(101)));
  EXPECT_EQ(cell.value.get_if<Array>()->size(), 60u);
  EXPECT_TRUE(wb.store_result(1, 1, cell, Variant(int64_t{1})));
  expect_held(wb, 0, 1500, "after replacing");
}

// --- The write seam: every way cells change keeps the workbook's books ---------

namespace {

// The formula text is a fixed stand for any formula. Nothing in these tests evaluates it, so the
// value beside it can be of any kind.
CellContent formula_cell(Variant v) { return CellContent{std::string("=1"), std::move(v)}; }

uint64_t formulas_in(const CellMap& cells) {
  uint64_t n = 0;
  for (const auto& [pos, cell] : cells) n += cell.formula.has_value();
  return n;
}

// The counts, the End index, the formula counts and the formula cells the
// index finds in an area as kept, against the same taken afresh from the
// cells.
void expect_books_match(Workbook& wb, const std::string& step) {
  EXPECT_EQ(wb.held().elements, recount(wb).elements) << step;
  EXPECT_EQ(wb.held().text_bytes, recount(wb).text_bytes) << step;
  for (const std::string& name : wb.sheet_names()) {
    EXPECT_EQ(wb.formula_count(name), formulas_in(*wb.sheet_cells_as_stored(name))) << step << " on " << name;
  }
  // The areas take in the whole grid, single rows and columns, a block and one lone cell, so a row
  // or column bound that is off by one shows up in at least some shape.
  const Rect areas[] = {{1, 1, 9, 9}, {2, 2, 2, 9}, {3, 1, 3, 9}, {1, 4, 9, 4},
                        {5, 5, 6, 6}, {9, 1, 9, 1}, {1, 9, 9, 9}, {4, 2, 7, 3}};
  for (const Rect& area : areas) {
    bool met = false;
    // Walking the cells answers the question without the index, which gives formula_within
    // something independent to be compared with.
    visit_rect(wb.cells_as_stored(), area.first_row, area.first_col, area.last_row, area.last_col,
               [&](uint32_t, uint32_t, const CellContent& cell) { met = met || cell.formula.has_value(); });
    EXPECT_EQ(wb.formula_within(area), met) << step << " in " << area.first_row << "," << area.first_col << ":"
                                            << area.last_row << "," << area.last_col;
  }
  for (const std::string& name : wb.sheet_names()) {
    const CellMap& cells = *wb.sheet_cells_as_stored(name);
    // A column appears here only if it has an Array cell. The kept record must therefore drop a
    // column once its last Array is gone, since an empty set left behind would make the two
    // unequal.
    ArrayCellColumns arrays;
    for (const auto& [key, cell] : cells) {
      if (cell.value.is<Array>()) arrays[key.col].insert(key.row);
    }
    ASSERT_NE(cells.array_cells(), nullptr) << step << " on " << name;
    EXPECT_EQ(*cells.array_cells(), arrays) << step << " on " << name;
  }
  Workbook fresh(wb);
  // The copy is marked stale so that it rebuilds its index from the cells. Without this it could
  // answer from an index copied from wb, and both would share the same mistake.
  fresh.mark_index_stale();
  for (uint32_t line = 0; line <= 9; ++line) {
    for (uint32_t start = 0; start <= 9; ++start) {
      ASSERT_EQ(wb.first_empty_row(line, start), fresh.first_empty_row(line, start)) << step;
      ASSERT_EQ(wb.first_nonempty_row(line, start), fresh.first_nonempty_row(line, start)) << step;
      ASSERT_EQ(wb.last_nonempty_row(line, start), fresh.last_nonempty_row(line, start)) << step;
      ASSERT_EQ(wb.first_empty_col(line, start), fresh.first_empty_col(line, start)) << step;
      ASSERT_EQ(wb.last_nonempty_col(line, start), fresh.last_nonempty_col(line, start)) << step;
    }
  }
}

}  // namespace

// Random single-cell writes and erases on two sheets, row operations and
// formula results: after each, the budget counts, the formula counts, the
// End index, the formula cells it finds and the record of Array cells equal
// the same taken afresh,
// every change marks the formula cells as behind, and the journal names
// each single-cell change.
TEST(WorkbookWrites, EveryChangeKeepsTheBooks) {
  std::mt19937 rng(2024);
  Workbook wb;
  wb.ensure_sheet("other");
  // Gives 1 to n, never 0, since rows, columns and lengths here start at 1.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n) + 1; };
  // One value in five is Empty, one a small array, one a text just past the limit so that it is
  // counted, and the rest are numbers. Overwriting thus moves both budget counts up and down.
  auto value = [&]() -> Variant {
    switch (rng() % 5) {
      case 0: return Variant();
      case 1: return array_of(pick(4));
      case 2: return text_of(kLongCellText + pick(50));
      default: return Variant(int64_t{pick(99)});
    }
  };
  for (int step = 0; step < 3000; ++step) {
    // The flag and the journal are reset at every step, so the checks below see the effect of this
    // one change.
    wb.begin_recalc();
    wb.open_journal(1000);
    const uint32_t r = pick(8), c = pick(8);
    const int op = static_cast<int>(rng() % 8);
    std::string what;
    std::vector<Workbook::CellWrite> journal;
    bool row_op = false;
    bool written = true;
    switch (op) {
      case 0:
      case 1: {
        const bool formula = rng() % 3 == 0;
        ASSERT_TRUE(wb.set_cell(r, c, formula ? formula_cell(value()) : val(value())));
        what = "set_cell";
        journal = {{&wb.cells_as_stored(), r, c}};
        break;
      }
      case 2:
        ASSERT_TRUE(wb.set_sheet_cell("Other", r, c, rng() % 2 ? formula_cell(value()) : val(value())));
        what = "set_sheet_cell";
        journal = {{wb.sheet_cells_as_stored("other"), r, c}};
        break;
      case 3: {
        // This has to be asked before erasing. Erasing an absent cell is no change, so neither the
        // flag nor the journal may report it.
        const bool there = wb.cells_as_stored().contains(CellKey{r, c});
        wb.erase_cell(r, c);
        what = "erase_cell";
        written = there;
        if (there) journal = {{&wb.cells_as_stored(), r, c}};
        break;
      }
      case 4: {
        const bool there = wb.sheet_cells_as_stored("other")->contains(CellKey{r, c});
        ASSERT_TRUE(wb.erase_sheet_cell("other", r, c));
        what = "erase_sheet_cell";
        written = there;
        if (there) journal = {{wb.sheet_cells_as_stored("other"), r, c}};
        break;
      }
      case 5: {
        const uint32_t last = r + pick(2) - 1;
        EXPECT_TRUE(wb.delete_rows(r, last));
        what = "delete_rows";
        row_op = true;
        break;
      }
      case 6:
        ASSERT_TRUE(wb.insert_rows(r, pick(2)));
        // Keeps the sheet within the rows the checks read.
        EXPECT_TRUE(wb.delete_rows(9, UINT32_MAX));
        what = "insert_rows";
        row_op = true;
        break;
      default: {
        // The rectangle has two to four rows and one or two columns, cut off at 9. As r is at most
        // 8, there are at least two rows to reorder.
        const Rect rect{r, c, std::min<uint32_t>(r + pick(3), 9), std::min<uint32_t>(c + pick(2) - 1, 9)};
        std::vector<size_t> order(rect.last_row - rect.first_row + 1);
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Shuffling the identity keeps it a permutation, so reorder_rows must accept it. How
        // std::shuffle uses the generator is left to the library, so runs may differ between
        // standard libraries.
        std::shuffle(order.begin(), order.end(), rng);
        ASSERT_TRUE(wb.reorder_rows(rect, order));
        what = "reorder_rows";
        // The journal must name every cell of the rectangle, row by row, whether or not it held
        // anything before.
        for (uint32_t row = rect.first_row; row <= rect.last_row; ++row) {
          for (uint32_t col = rect.first_col; col <= rect.last_col; ++col) journal.push_back({&wb.cells_as_stored(), row, col});
        }
        break;
      }
    }
    const std::string at = what + " at step " + std::to_string(step);
    EXPECT_EQ(wb.written_since_recalc(), written) << at;
    if (row_op) {
      EXPECT_TRUE(wb.journal_lost()) << at;
    } else {
      ASSERT_FALSE(wb.journal_lost()) << at;
      EXPECT_EQ(wb.journal(), journal) << at;
    }
    // A formula result is no write: neither the flag nor the journal hear of it.
    for (const auto& [key, cell] : wb.cells_as_stored()) {
      if (!cell.formula) continue;
      // Resets the flag and the journal again, so that whatever they show next comes from
      // store_result alone. One formula cell per step is enough, hence the break.
      wb.begin_recalc();
      wb.open_journal(8);
      ASSERT_TRUE(wb.store_result(key.row, key.col, cell, value())) << at;
      EXPECT_FALSE(wb.written_since_recalc()) << at;
      EXPECT_TRUE(wb.journal().empty()) << at;
      break;
    }
    expect_books_match(wb, at);
    // An ASSERT inside expect_books_match returns from that helper only, so the loop has to stop
    // itself or it would repeat the failure for thousands of steps.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(WorkbookWrites, ReorderRowsMovesValuesAndDropsFormulas) {
  Workbook wb;
  // B1:C3 with one formula, one absent cell, and a cell beside the rectangle.
  EXPECT_TRUE(wb.set_cell(1, 2, val(Variant(int64_t{1}))));
  EXPECT_TRUE(wb.set_cell(1, 3, val(Variant("a"))));
  EXPECT_TRUE(wb.set_cell(2, 2, formula_cell(Variant(int64_t{2}))));
  EXPECT_TRUE(wb.set_cell(3, 2, val(Variant(int64_t{3}))));
  EXPECT_TRUE(wb.set_cell(3, 3, val(Variant("c"))));
  EXPECT_TRUE(wb.set_cell(2, 4, val(Variant("beside"))));
  // Each entry names the old row that moves to that place: row 1 takes old row 3, row 2 takes old
  // row 1 and row 3 takes old row 2. C2 did not exist, so C3 ends up as a stored Empty, and the
  // formula in B2 arrives in B3 as its plain value 2.
  ASSERT_TRUE(wb.reorder_rows(Rect{1, 2, 3, 3}, std::vector<size_t>{2, 0, 1}));
  const std::vector<std::string> want = {"1,2=Integer(3)", "1,3=Str(\"c\")", "2,2=Integer(1)", "2,3=Str(\"a\")",
                                         "2,4=Str(\"beside\")", "3,2=Integer(2)", "3,3=Empty"};
  EXPECT_EQ(texts(wb.cells_as_stored()), want);
  EXPECT_EQ(wb.formula_count("sheet1"), 0u);
  // Orders that are not a permutation of the rows change nothing.
  const std::vector<std::vector<size_t>> refused = {{0, 1}, {0, 1, 1}, {0, 1, 3}, {0, 1, 2, 3}};
  for (const auto& order : refused) {
    auto r = wb.reorder_rows(Rect{1, 2, 3, 3}, order);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "reorder_rows: the order does not name each row once");
    EXPECT_EQ(texts(wb.cells_as_stored()), want);
  }
  // Rows with no Empty value keep the End index; the formula dropped leaves it.
  Workbook full;
  EXPECT_TRUE(full.set_cell(1, 1, val(Variant(int64_t{2}))));
  EXPECT_TRUE(full.set_cell(2, 1, formula_cell(Variant(int64_t{1}))));
  EXPECT_TRUE(full.formula_within(Rect{1, 1, 2, 1}));
  ASSERT_TRUE(full.reorder_rows(Rect{1, 1, 2, 1}, std::vector<size_t>{1, 0}));
  EXPECT_FALSE(full.formula_within(Rect{1, 1, 2, 1}));
  EXPECT_EQ(full.last_nonempty_row(1, 9), 2u);
  // A stop before the values move leaves every value where it was.
  for (int after : {1, 4}) {
    int asked = 0;
    // The callback says stop at the second question in one round and at the fifth in the other.
    // The call must fail both times, so it asks at least five times before it moves a value.
    auto r = wb.reorder_rows(Rect{1, 2, 3, 3}, std::vector<size_t>{1, 2, 0}, [&](uint64_t) { return ++asked > after; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Interrupted");
    EXPECT_EQ(texts(wb.cells_as_stored()), want) << after;
  }
}

// A row operation stopped after any number of questions changes nothing
// or, once past its middle, all; the books match the cells either way.
TEST(WorkbookWrites, StoppedRowOperationsChangeAllOrNothing) {
  Workbook start;
  for (uint32_t r = 1; r <= 300; ++r) {
    for (uint32_t c = 1; c <= 8; ++c) {
      // Arrays and long texts are strewn among the numbers so that a half-done operation would
      // show in the budget counts as well as in the cells.
      Variant v = (r + c) % 7 == 0 ? array_of(3) : (r + c) % 11 == 0 ? text_of(kLongCellText + r) : Variant(int64_t{r});
      // 13 is prime and the columns stop at 8, so r * c divides by 13 only when r does: rows 13,
      // 26 and so on hold formulas all the way across.
      ASSERT_TRUE(start.set_cell(r, c, (r * c) % 13 == 0 ? formula_cell(std::move(v)) : val(std::move(v))));
    }
  }
  using Op = std::function<Result<void>(Workbook&, const std::function<bool(uint64_t)>&)>;
  const std::pair<const char*, Op> ops[] = {
      {"delete_rows", [](Workbook& wb, const auto& stop) { return wb.delete_rows(3, 120, stop); }},
      {"delete_rows to the end", [](Workbook& wb, const auto& stop) { return wb.delete_rows(200, UINT32_MAX, stop); }},
      {"insert_rows", [](Workbook& wb, const auto& stop) { return wb.insert_rows(3, 50, stop); }},
  };
  for (const auto& [name, op] : ops) {
    Workbook whole(start);
    // An empty function means no stop, so this run finishes and gives the state a completed
    // operation must match.
    ASSERT_TRUE(op(whole, {}));
    const auto before = texts(start.cells_as_stored()), after = texts(whole.cells_as_stored());
    std::set<bool> outcomes;
    for (int asks = 0; asks < 40; ++asks) {
      Workbook wb(start);
      wb.open_journal(8);
      int asked = 0;
      // A call that reports zero cells is not counted as a question. The first asks questions are
      // let through and the next one stops the operation.
      auto r = op(wb, [&](uint64_t cells) { return cells > 0 && ++asked > asks; });
      const std::string at = std::string(name) + " stopped after " + std::to_string(asks);
      outcomes.insert(bool(r));
      if (r) {
        EXPECT_EQ(texts(wb.cells_as_stored()), after) << at;
        EXPECT_TRUE(wb.journal_lost()) << at;
      } else {
        EXPECT_EQ(r.error(), "Interrupted") << at;
        EXPECT_EQ(texts(wb.cells_as_stored()), before) << at;
        // An operation that stopped changed nothing, so the journal must remain usable; one that
        // completed moved rows and must lose it.
        EXPECT_FALSE(wb.journal_lost()) << at;
      }
      expect_books_match(wb, at);
    }
    // Both outcomes must occur within the 40 rounds. Otherwise the loop would have tested only
    // early stops, or only completed runs.
    EXPECT_EQ(outcomes, (std::set<bool>{false, true})) << name;
  }
}

TEST(WorkbookWrites, InsertPastTheLastRowChangesNothing) {
  Workbook wb;
  // The cell is in row 4294967293. Three more rows would take it to 4294967296, one past the last
  // row, while two more reach the last row exactly, as the end of the test shows.
  EXPECT_TRUE(wb.set_cell(UINT32_MAX - 2, 1, val(Variant(int64_t{1}))));
  wb.open_journal(8);
  auto r = wb.insert_rows(1, 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "inserting 3 rows would move cells past row 4294967295");
  EXPECT_EQ(wb.value_as_stored(UINT32_MAX - 2, 1).as<int64_t>(), 1);
  EXPECT_FALSE(wb.journal_lost());
  // The insertion starts below the only cell, so the count of 5 does not matter although it is
  // more than the rows left.
  EXPECT_TRUE(wb.insert_rows(UINT32_MAX - 1, 5));  // nothing there to move
  EXPECT_TRUE(wb.insert_rows(1, 2));
  EXPECT_EQ(wb.value_as_stored(UINT32_MAX, 1).as<int64_t>(), 1);
}

TEST(WorkbookWrites, ResultsGoOnlyToFormulaCells) {
  Workbook wb;
  EXPECT_TRUE(wb.set_cell(1, 1, val(Variant(int64_t{1}))));
  // The cell has a value but no formula. The result is refused and the stored 1 stays, so a
  // recalculation cannot overwrite typed-in data this way.
  auto r = wb.store_result(1, 1, wb.cells_as_stored().at(CellKey{1, 1}), Variant(int64_t{2}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "A formula result can only go to a formula cell");
  EXPECT_EQ(wb.value_as_stored(1, 1).as<int64_t>(), 1);
}
