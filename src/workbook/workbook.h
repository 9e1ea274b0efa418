// The interpreter's workbook: sheets by lower-cased key in the order they
// were added, each with its name as first spelled, the active sheet, merged
// ranges, hidden row and column runs, protection, and the occupancy
// index behind the End queries.
#pragma once

#include <cstdint>
#include <map>
#include <set>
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
  const CellMap& cells() const { return *active_; }
  // Raw write access: marks the index stale. Prefer set_cell/erase_cell for
  // single cells, which keep the index current.
  CellMap& cells_mut();
  Variant get_cell(uint32_t row, uint32_t col) const;
  const CellMap* get_sheet_cells(std::string_view name) const;
  // Marks the index stale whatever the name; nullptr when no such sheet.
  CellMap* sheet_cells_mut(std::string_view name);

  // Stores one cell of the active sheet, keeping the index current.
  void set_cell(uint32_t row, uint32_t col, CellContent content);
  // Removes one cell of the active sheet, keeping the index current.
  void erase_cell(uint32_t row, uint32_t col);
  // The same for a sheet by name; false when there is no such sheet.
  bool set_sheet_cell(std::string_view name, uint32_t row, uint32_t col, CellContent content);
  bool erase_sheet_cell(std::string_view name, uint32_t row, uint32_t col);

  // --- Budget for what cells hold ---------------------------------------------
  // Fails, naming the budget, when `value` stored at (row, col) of the sheet
  // (the active one when name is empty) would take the workbook past one;
  // checked before a value is stored. Instant for plain values.
  Result<void> check_budget(std::string_view name, uint32_t row, uint32_t col, const Variant& value);
  // Stores `content` at (row, col) of the sheet (the active one when name is
  // empty; nothing when there is no such sheet) if the budget allows it,
  // walking a large value once for the check and the count.
  Result<void> set_cell_within_budget(std::string_view name, uint32_t row, uint32_t col, CellContent content);
  // Puts a new value into a stored cell of the active sheet under the same
  // check (a formula result during recalculation); on failure the cell keeps
  // its value.
  Result<void> replace_value(CellContent& cell, Variant value);
  // What the cells hold now (counted afresh after raw access).
  HeldCost held();
  // Lowers the budgets, so tests can meet them with little memory.
  void set_budget(const HeldCost& budget) { budget_ = budget; }

  // --- Write journal ------------------------------------------------------
  // The cells written or erased one by one (set_cell, erase_cell and their
  // sheet forms) since the journal was opened, so a recalculation can follow
  // just those. Any other change of cells (raw map access, a file's sheets,
  // removing a sheet, a copy) loses it, and so does passing its cap; it stays
  // lost until opened again.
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
  // active.
  std::vector<std::string> populate_from_sheets(std::vector<WorkbookSheet> sheets);

 private:
  void relink();
  CellMap* find_sheet(std::string_view key);
  const CellMap* find_sheet(std::string_view key) const;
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

  std::map<std::string, CellMap, std::less<>> sheets_;
  // (key, name as first spelled) of every sheet, in the order added.
  std::vector<std::pair<std::string, std::string>> order_;
  std::string active_key_;
  CellMap* active_ = nullptr;  // node of sheets_[active_key_]; nodes are stable
  std::unordered_map<uint32_t, OccupancyRuns> col_index_;
  std::unordered_map<uint32_t, OccupancyRuns> row_index_;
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
  // Raw access since the last count: held_ is counted afresh when next needed.
  bool held_stale_ = false;
};

}  // namespace quorvel
