// Helpers shared by the object-model files: sheet designators, the guards the
// statements share, and rectangle reads and writes on one sheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/result.h"
#include "types/variant.h"
#include "types/workbook_sheet.h"
#include "vm/objects/objects.h"
#include "vm/objects/objects_geom.h"

namespace quorvel {

// Sheet key (for the store) and display text (for messages).
struct SheetDesignation {
  std::string key;
  std::string display;
};

std::optional<std::vector<Rect>> resolve_multi_area_addr(const Vm& vm, std::string_view address);
Result<SheetDesignation> resolve_sheet_expr(Vm& vm, const vba::Expr& designator);
// resolve_sheet_expr for a sheet that must exist: "Subscript out of range"
// (Err 9) for a missing one or an index past the sheets.
Result<SheetDesignation> existing_sheet(Vm& vm, const vba::Expr& designator);
// The key of the designated sheet, made first when missing (named as
// written); a name no saved workbook may hold is refused.
Result<std::string> ensure_designated_sheet(Vm& vm, const SheetDesignation& sheet);
// The key of the sheet `name`, made first when missing, as by
// ensure_designated_sheet.
Result<std::string> ensure_named_sheet(Vm& vm, std::string_view name);
Result<void> require_sheet_exists(const Vm& vm, std::string_view key, std::string_view display);
Result<void> check_sheet_not_protected(const Vm& vm, std::string_view key, std::string_view display);
Result<RangeRef> expect_range_ref(ObjectRef object, std::string_view what);

// Evaluates an expression and converts it to a cell index.
Result<uint32_t> eval_cell_index(Vm& vm, const vba::Expr& expr, std::string_view what);
// Evaluates an Offset argument, truncated toward zero (saturating).
Result<int64_t> eval_offset(Vm& vm, const vba::Expr& expr);

// Value of one rectangle of a sheet (nullptr: a sheet without cells): the
// cell itself for one cell, else a row-major Array. Capped in size.
Result<Variant> read_rect(const CellMap* cells, const Rect& rect, std::string_view what);
// A macro's value write of one cell of the sheet `key` (which must exist),
// storing a text as typing it would: "" clears the cell (as ClearContents
// does), a text starting with "=" is a formula, a number text its number.
Result<void> write_cell_value(Vm& vm, std::string_view key, uint32_t row, uint32_t col, Variant value);
// Elements of an array, those of nested arrays included; 0 for a scalar.
uint64_t nested_elements(const Variant& value);
// Fails, naming `what`, when `cells` copies of an array value would store
// more values than Dim and ReDim may make.
Result<void> check_stored_values(std::string_view what, uint64_t cells, const Variant& value);
// Stores `value` on the sheet `key` (which must exist) by write_cell_value:
// an Array is spread over the cells row by row (#N/A past its end, elements
// past the rectangle dropped), a formula text is written as by
// write_rect_formula, any other value goes whole into every cell. The caller
// has checked the rectangle's size.
Result<void> write_rect_value(Vm& vm, std::string_view key, const Rect& rect, Variant value, std::string_view what);
// Formula writes, cell by cell, on the sheet `key` made active for the walk:
// the first cell gets the text, each other cell the text with its references
// moved by the cell's offset from the first; "" clears the cells.
Result<void> write_rect_formula(Vm& vm, std::string_view key, const Rect& rect, const Variant& value,
                                 std::string_view what);

// Sheets that an open With-sheet block will make active again when it ends:
// none once the active sheet was switched inside it (Activate, Select,
// Sheets.Add), which then stays.
bool is_pending_restore(const Vm& vm, std::string_view key);
void push_pending_restore(const Vm& vm, std::string key);
// Ends the latest restore of `vm`: the sheet to make active, if any.
std::optional<std::string> pop_pending_restore(const Vm& vm);
// A renamed sheet is returned to under its new key.
void rename_pending_restores(const Vm& vm, std::string_view key, const std::string& new_key);

// Holds one pending restore for the life of a With-sheet block, also when the
// block is left by an exception.
class PendingRestore {
 public:
  PendingRestore(const Vm& vm, std::string key) : vm_(vm) { push_pending_restore(vm, std::move(key)); }
  ~PendingRestore() {
    if (!finished_) (void)pop_pending_restore(vm_);
  }
  PendingRestore(const PendingRestore&) = delete;
  PendingRestore& operator=(const PendingRestore&) = delete;
  // The sheet to make active again as the block ends, if any.
  std::optional<std::string> finish() {
    finished_ = true;
    return pop_pending_restore(vm_);
  }

 private:
  const Vm& vm_;
  bool finished_ = false;
};

}  // namespace quorvel
