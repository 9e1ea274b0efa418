// The interpreter's workbook: sheets by lower-cased key in the order they
// were added, each with its name as first spelled, the active sheet, merged
// ranges, hidden row and column runs, protection, and the occupancy
// index behind the End queries.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "types/cell_map.h"
#include "types/result.h"
#include "types/variant.h"
#include "types/workbook_sheet.h"

namespace quorvel {

// Hidden runs of one sheet, in the order and form the file gave them.
struct SheetVisibility {
  std::vector<Interval> hidden_rows;
  std::vector<Interval> hidden_cols;
};

// Lower-cased sheet key of a sheet name (full Unicode lower-casing).
std::string sheet_key(std::string_view name);

// Occupied (non-Empty) positions along one row or column, as maximal runs of
// consecutive numbers: first -> last. Point insert and erase cost O(log n),
// so the index can follow every single-cell write.
using OccupancyRuns = std::map<uint32_t, uint32_t>;

// One budget for what all the cells of a workbook hold beyond plain values,
// so that many cells holding one large result cannot exhaust memory: array
// elements (as many as an array in a macro may have), and bytes of texts
// longer than kLongCellText (2 GiB; a cell's text is capped far below, so
// only very many long texts meet it). Plain values and short texts count
// nothing: ordinary workbooks never come near either budget.
inline constexpr uint64_t kCellArrayBudget = 16ull << 20;
inline constexpr uint64_t kCellTextBudget = 2ull << 30;
inline constexpr size_t kLongCellText = 256;

struct HeldCost {
  uint64_t elements = 0;    // array elements, nested ones included
  uint64_t text_bytes = 0;  // bytes of long texts, inside arrays too
};

// What one value costs against the budgets.
HeldCost held_cost(const Variant& v);

class Workbook {
 public:
  // One empty sheet "sheet1", active; index stale.
  Workbook();
  Workbook(const Workbook& other);
  Workbook(Workbook&& other) noexcept;
  Workbook& operator=(const Workbook& other);
  Workbook& operator=(Workbook&& other) noexcept;

  // --- Sheets -------------------------------------------------------------
  // Every sheet's name as first spelled, in the order the sheets were added
  // (also the Sheets(n) order and the order a save writes).
  std::vector<std::string> sheet_names() const;
  size_t sheet_count() const { return order_.size(); }
  // Adds an empty sheet named as given, after the others, unless one with the
  // same lower-cased key exists; returns the key. Leaves the active sheet and
  // the index alone.
  std::string ensure_sheet(std::string_view name);
  bool has_sheet(std::string_view name) const;
  // Fails with "Sheet '{}' not found" (name as given); nothing changes then.
  Result<void> set_active_sheet(std::string_view name);
  const std::string& active() const { return active_key_; }
  // The active sheet's name as first spelled, as sheet_names() gives it.
  std::string active_name() const;
  // Removes a sheet that is not the active one. False when the sheet is the
  // active sheet or missing. Its merges, runs and protection stay.
  bool remove_sheet(std::string_view name);
  // Gives a sheet a new name (a new spelling of its own name included),
  // keeping its place in the order, its cells, merges, hidden runs,
  // protection and whether it is active. False, with nothing changed, when
  // the sheet is missing or another sheet has the new name's key.
  bool rename_sheet(std::string_view name, std::string_view new_name);

  // --- Cells --------------------------------------------------------------
  // Reading only: the methods below are the one way cells change, so each
  // change keeps the journal, the budget counts, the End index and the
  // written_since_recalc() flag.
  // "As stored": formula cells are not brought up to date with the writes
  // since the last recalculation. Macro reads take cells through
  // cells_to_read (vm/objects/formula_cells.h), which does that first;
  // tests/python/test_read_seam.py lists every other caller.
  const CellMap& cells_as_stored() const { return *active_; }
  Variant value_as_stored(uint32_t row, uint32_t col) const;
  const CellMap* sheet_cells_as_stored(std::string_view name) const;

  // Stores `content` at (row, col) of the active sheet if the budget allows
  // it (see check_budget), walking a large value once for the check and the
  // count; on failure nothing changes.
  Result<void> set_cell(uint32_t row, uint32_t col, CellContent content);
  // The same on the sheet `name`; fails when there is no such sheet.
  Result<void> set_sheet_cell(std::string_view name, uint32_t row, uint32_t col, CellContent content);
  // Removes one cell of the active sheet.
  void erase_cell(uint32_t row, uint32_t col);
  // The same for a sheet by name; false when there is no such sheet.
  bool erase_sheet_cell(std::string_view name, uint32_t row, uint32_t col);

  // --- Row operations on the active sheet -----------------------------------
  // Many cells at once: each loses the journal (the next recalculation is a
  // whole one) and leaves the budget counts as the cells now hold. Both are
  // all-or-nothing: `stop` (when given) is asked every few hundred cells,
  // with their count; when it says stop, the call fails with kInterrupted
  // and nothing has changed, unless the change was past its middle, which
  // then ends first (a stop is heard again at the caller's next question).
  // Removes rows first..last (first <= last); the rows below move up.
  Result<void> delete_rows(uint32_t first, uint32_t last, const std::function<bool(uint64_t)>& stop = {});
  // Moves the rows from `first` on down by n; fails, changing nothing, when
  // a stored cell would pass row 4294967295.
  Result<void> insert_rows(uint32_t first, uint64_t n, const std::function<bool(uint64_t)>& stop = {});
  // Sort's move inside `rect` (corners in order): row i of the rectangle
  // takes the values row order[i] held, as plain values (a formula cell
  // there keeps its value, not its formula), and every position of the
  // rectangle is stored. Values only change places, so the budget holds as
  // before. Fails, changing nothing, unless `order` is a permutation of the
  // rectangle's rows. `stop` (when given) is asked row by row, with the
  // cells handled since, until the values move, which they then do at once;
  // when it says stop, the call fails with kInterrupted and no value has
  // moved. Callers check the rectangle's size, and read it through the read
  // seam first, so the values moved are current ones.
  Result<void> reorder_rows(const Rect& rect, std::span<const size_t> order,
                            const std::function<bool(uint64_t)>& stop = {});

  // --- Recalculation ----------------------------------------------------------
  // Cells changed since the last recalculation began (a file's cells do not
  // count: they hold no formulas to follow).
  bool written_since_recalc() const { return written_since_recalc_; }
  // A recalculation begins: it follows every write so far.
  void begin_recalc() { written_since_recalc_ = false; }
  // It was stopped before its end: formula cells stay behind.
  void recalc_stopped() { written_since_recalc_ = true; }
  // Formula cells of the sheet (0 for no such sheet).
  uint64_t formula_count(std::string_view name);
  // Stores a new formula result in `cell`, the formula cell found at (row,
  // col) of the active sheet, under the budget; on failure it keeps its
  // value. Not a write: the journal and written_since_recalc() do not hear
  // of it. Fails for a cell without a formula.
  Result<void> store_result(uint32_t row, uint32_t col, const CellContent& cell, Variant value);

  // --- Budget for what cells hold ---------------------------------------------
  // Fails, naming the budget, when `value` stored at (row, col) of the sheet
  // (the active one when name is empty) would take the workbook past one;
  // set_cell checks this before it stores. Instant for plain values.
  Result<void> check_budget(std::string_view name, uint32_t row, uint32_t col, const Variant& value);
  // What the cells hold now (counted afresh after a file's cells came in).
  HeldCost held();
  // Lowers the budgets, so tests can meet them with little memory.
  void set_budget(const HeldCost& budget) { budget_ = budget; }

  // --- Write journal ------------------------------------------------------
  // The cells written or erased one by one (set_cell, erase_cell, their
  // sheet forms, and reorder_rows) since the journal was opened, so a
  // recalculation can follow just those. Any other change of cells (a row
  // operation, a file's sheets, removing a sheet, a copy) loses it, and so
  // does passing its cap; it stays lost until opened again.
  struct CellWrite {
    const CellMap* sheet = nullptr;
    uint32_t row = 0;
    uint32_t col = 0;
    bool operator==(const CellWrite&) const = default;
  };
  void open_journal(size_t cap);
  bool journal_lost() const { return !journal_open_; }
  // Why it is lost: never opened, passed its cap, or any other change.
  enum class JournalLoss : uint8_t { Unopened, Full, CellsReplaced };
  JournalLoss journal_loss() const { return journal_loss_; }
  const std::vector<CellWrite>& journal() const { return journal_; }

  // --- Occupancy index and End queries --------------------------------------
  void mark_index_stale() { index_stale_ = true; }
  bool index_stale() const { return index_stale_; }
  void rebuild_cell_index();
  // First gap at or after start down the column (start 0 reads as 1; a column
  // with no entry gives start). Past row 4294967295 it wraps to 0.
  uint32_t first_empty_row(uint32_t col, uint32_t start);
  uint32_t first_empty_col(uint32_t row, uint32_t start);
  // Least occupied row at or after start, 0 when there is none.
  uint32_t first_nonempty_row(uint32_t col, uint32_t start);
  uint32_t first_nonempty_col(uint32_t row, uint32_t start);
  // Greatest occupied row at or above start, 1 when there is none.
  uint32_t last_nonempty_row(uint32_t col, uint32_t start);
  uint32_t last_nonempty_col(uint32_t row, uint32_t start);
  // Whether a formula cell of the active sheet lies inside `rect` (corners
  // in order), answered from the index, whatever the rectangle's size.
  bool formula_within(const Rect& rect);

  // --- Merged ranges, hidden runs, protection -------------------------------
  const std::vector<Rect>* merges(std::string_view name) const;
  const SheetVisibility* visibility(std::string_view name) const;
  void set_merges(std::string_view name, std::vector<Rect> rects);
  void set_visibility(std::string_view name, SheetVisibility vis);
  bool is_protected(std::string_view name) const;
  void protect(std::string_view name);
  void unprotect(std::string_view name);

  // Replaces every sheet with the records read from a file (non-empty list;
  // the caller rejects an empty one), in record order and spelling; records
  // whose names differ only in case fill one sheet, the later cells winning.
  // Returns their keys in record order; the first record's sheet becomes
  // active. A record's formula_cells is taken as its count.
  std::vector<std::string> populate_from_sheets(std::vector<WorkbookSheet> sheets);

 private:
  void relink();
  CellMap* find_sheet(std::string_view key);
  const CellMap* find_sheet(std::string_view key) const;
  Result<void> store_checked(CellMap& sheet, uint32_t row, uint32_t col, CellContent content);
  // `known` holds the costs (leaving, coming) when they were counted already.
  void store(CellMap& sheet, bool is_active, uint32_t row, uint32_t col, CellContent content,
             const std::pair<HeldCost, HeldCost>* known = nullptr);
  void remove(CellMap& sheet, bool is_active, uint32_t row, uint32_t col);
  void index_add(uint32_t row, uint32_t col);
  void index_remove(uint32_t row, uint32_t col);
  void held_change(const Variant& before, const Variant& after);
  void held_apply(const HeldCost& leaving, const HeldCost& coming);
  Result<void> check_held(const HeldCost& leaving, const HeldCost& coming);
  void journal_note(const CellMap& sheet, uint32_t row, uint32_t col);
  void lose_journal(JournalLoss why = JournalLoss::CellsReplaced);
  void formulas_change(const CellMap& sheet, int64_t delta);
  // Many cells of the active sheet changed at once.
  void changed_in_bulk();

  std::map<std::string, CellMap, std::less<>> sheets_;
  // (key, name as first spelled) of every sheet, in the order added.
  std::vector<std::pair<std::string, std::string>> order_;
  std::string active_key_;
  CellMap* active_ = nullptr;  // node of sheets_[active_key_]; nodes are stable
  std::unordered_map<uint32_t, OccupancyRuns> col_index_;
  std::unordered_map<uint32_t, OccupancyRuns> row_index_;
  std::unordered_map<uint32_t, OccupancyRuns> formula_cols_;  // rows of formula cells, by column
  bool index_stale_ = true;
  std::vector<CellWrite> journal_;
  size_t journal_cap_ = 0;
  bool journal_open_ = false;
  JournalLoss journal_loss_ = JournalLoss::Unopened;
  std::map<std::string, std::vector<Rect>, std::less<>> merges_;
  std::map<std::string, SheetVisibility, std::less<>> visibility_;
  std::set<std::string, std::less<>> protected_;
  HeldCost held_;
  HeldCost budget_{kCellArrayBudget, kCellTextBudget};
  // A file's cells came in since the last count: held_ is counted afresh
  // when next needed.
  bool held_stale_ = false;
  // Formula cells of each sheet by its map; a sheet missing here (after a
  // copy) is counted when next asked.
  std::unordered_map<const CellMap*, uint64_t> formulas_;
  bool written_since_recalc_ = false;
};

}  // namespace quorvel
