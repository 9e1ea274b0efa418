// Statements that act on the workbook: cell and range writes, clearing,
// deleting, inserting and sorting rows, names, protection, sheets, Set, With
// over a sheet, Application settings.
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "types/address.h"
#include "types/cell_map.h"
#include "types/numtext.h"
#include "types/sheet_name.h"
#include "types/unicode.h"
#include "vm/core/format.h"
#include "vm/core/messages.h"
#include "vm/core/operators.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"
#include "vm/objects/objects_detail.h"
#include "vm/objects/paste.h"
#include "vm/objects/recalc.h"

namespace quorvel {

using vba::ObjectExpr;
using vba::Stmt;

namespace {

Result<void> check_active_not_protected(const Vm& vm) {
  return check_sheet_not_protected(vm, vm.active(), vm.active());
}

// Protection is tested before the address is resolved, so on a protected sheet a bad address is
// reported as protection.
Result<Rect> active_rect(const Vm& vm, std::string_view what, std::string_view address) {
  QV_TRY_VOID(check_active_not_protected(vm));
  auto rect = resolve_range_addr(vm, address);
  if (!rect) return fail(msg::invalid_address(what, address));
  return *rect;
}

}  // namespace

Result<void> exec_object(Vm& vm, const Stmt::CellWrite& s) {
  QV_TRY_VOID(check_active_not_protected(vm));
  QV_TRY(uint32_t row, eval_cell_index(vm, s.row, "row"));
  QV_TRY(uint32_t col, eval_cell_index(vm, s.col, "col"));
  QV_TRY(Variant value, eval_expr(vm, s.value));
  return write_rect_value(vm, vm.active(), Rect{row, col, row, col}, std::move(value), "CellWrite");
}

Result<void> exec_object(Vm& vm, const Stmt::RangeWrite& s) {
  QV_TRY_VOID(check_active_not_protected(vm));
  QV_TRY(Variant value, eval_expr(vm, s.value));
  auto rect = resolve_range_addr(vm, s.address);
  if (!rect) return fail(msg::invalid_address("RangeWrite", s.address));
  // write_rect_formula checks the size of the rectangle itself, so the check on the next line
  // serves plain values only.
  if (s.is_formula) return write_rect_formula(vm, vm.active(), *rect, value, "RangeWrite");
  QV_TRY_VOID(check_rect_cells(*rect, "RangeWrite"));
  return write_rect_value(vm, vm.active(), *rect, std::move(value), "RangeWrite");
}

Result<void> exec_object(Vm& vm, const Stmt::SheetCellWrite& s) {
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, s.sheet));
  QV_TRY_VOID(check_sheet_not_protected(vm, sheet.key, sheet.display));
  QV_TRY(uint32_t row, eval_cell_index(vm, s.row, "row"));
  QV_TRY(uint32_t col, eval_cell_index(vm, s.col, "col"));
  QV_TRY(Variant value, eval_expr(vm, s.value));
  // This comes last before the write: a bad index or a failing value has already returned, so the
  // sheet is not asked for on behalf of a statement that writes nothing.
  QV_TRY(std::string key, ensure_designated_sheet(vm, sheet));
  return write_rect_value(vm, key, Rect{row, col, row, col}, std::move(value), "SheetCellWrite");
}

Result<void> exec_object(Vm& vm, const Stmt::SheetRangeWrite& s) {
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, s.sheet));
  QV_TRY_VOID(check_sheet_not_protected(vm, sheet.key, sheet.display));
  auto rect = parse_rect(s.address);
  if (!rect) return fail(msg::invalid_address("SheetRangeWrite", s.address));
  QV_TRY_VOID(check_rect_cells(*rect, "SheetRangeWrite"));
  QV_TRY(Variant value, eval_expr(vm, s.value));
  QV_TRY(std::string key, ensure_designated_sheet(vm, sheet));
  if (s.is_formula) return write_rect_formula(vm, key, *rect, value, "SheetRangeWrite");
  return write_rect_value(vm, key, *rect, std::move(value), "SheetRangeWrite");
}

// The target is one cell, found by adding the offsets to the base address. From C5, which is row 5
// and column 3, offsets of -2 and 1 give row 3, column 4, or D3.
Result<void> exec_object(Vm& vm, const Stmt::RangeOffsetWrite& s) {
  QV_TRY_VOID(check_active_not_protected(vm));
  QV_TRY(Variant value, eval_expr(vm, s.value));
  auto addr = parse_cell_addr(s.address);
  if (!addr) return fail(msg::invalid_address("RangeOffsetWrite", s.address));
  QV_TRY(int64_t dr, eval_offset(vm, s.row_offset));
  QV_TRY(int64_t dc, eval_offset(vm, s.col_offset));
  // 128-bit sums: the target must be a real cell, never a wrapped one.
  __int128 row = static_cast<__int128>(addr->row) + dr;
  __int128 col = static_cast<__int128>(addr->col) + dc;
  // An offset of -5 from row 5 gives 0 and is refused. The upper bound is what a uint32_t holds,
  // which makes the two casts below exact.
  if (row < 1 || row > UINT32_MAX || col < 1 || col > UINT32_MAX) {
    return fail("RangeOffsetWrite: offset (" + format_int(dr) + ", " + format_int(dc) + ") from '" + s.address +
                "' leaves the sheet");
  }
  const auto at_row = static_cast<uint32_t>(row);
  const auto at_col = static_cast<uint32_t>(col);
  return write_rect_value(vm, vm.active(), Rect{at_row, at_col, at_row, at_col}, std::move(value),
                          "RangeOffsetWrite");
}

// The cells are gathered first and erased in a second pass, because erasing while visit_rect walks
// the same map would change it underneath the walk.
Result<void> exec_object(Vm& vm, const Stmt::RangeClear& s) {
  QV_TRY(Rect rect, active_rect(vm, "RangeClear", s.address));
  if (rect_is_void(rect)) return {};
  // Asked per cell, as a fill is: a stop leaves the cells cleared so far
  // cleared and the others as they were.
  std::vector<CellKey> doomed;
  bool stopped = false;
  visit_rect(vm.wb.cells_as_stored(), rect.first_row, rect.first_col, rect.last_row, rect.last_col,
             [&](uint32_t r, uint32_t c, const CellContent&) {
               if (vm_interrupted(vm)) {
                 stopped = true;
                 return false;
               }
               doomed.push_back(CellKey{r, c});
               return true;
             });
  if (stopped) return fail(std::string(kInterrupted));
  for (const CellKey& k : doomed) {
    if (vm_interrupted(vm)) return fail(std::string(kInterrupted));
    vm.wb.erase_cell(k.row, k.col);
  }
  return {};
}

namespace {

// A row operation's stop: charged with the cells handled, asked as Sort's is.
std::function<bool(uint64_t)> row_op_stop(Vm& vm) {
  // The closure holds vm by reference and so must not outlive it. The charge comes before the
  // question, so the answer takes the cells just handled into account.
  return [&vm](uint64_t done) {
    vm_charge(vm, done);
    return vm_interrupted(vm);
  };
}

}  // namespace

Result<void> exec_object(Vm& vm, const Stmt::RangeDelete& s) {
  QV_TRY(Rect rect, active_rect(vm, "RangeDelete", s.address));
  // Columns play no part, since whole rows go: B2:C4 deletes rows 2 to 4. That is why the test
  // looks at the rows alone.
  if (rect.first_row > rect.last_row) return {};
  return vm.wb.delete_rows(rect.first_row, rect.last_row, row_op_stop(vm));
}

Result<void> exec_object(Vm& vm, const Stmt::RangeInsert& s) {
  QV_TRY(Rect rect, active_rect(vm, "RangeInsert", s.address));
  if (rect.first_row > rect.last_row) return {};
  auto inserted = vm.wb.insert_rows(rect.first_row, rect_rows(rect), row_op_stop(vm));
  // An interrupt is recognised by comparing the whole message with kInterrupted, so it is passed
  // on without the prefix that other errors get.
  if (!inserted && inserted.error() == kInterrupted) return inserted;
  if (!inserted) return fail("RangeInsert: " + inserted.error());
  return {};
}

// One key is built for each row, stable_sort_order turns the keys into an order of rows, and
// reorder_rows applies it. Rows move only in that last step, so a stop before it leaves them in
// place.
Result<void> exec_object(Vm& vm, const Stmt::RangeSort& s) {
  QV_TRY(Rect rect, active_rect(vm, "RangeSort", s.address));
  if (rect_is_void(rect)) return {};
  QV_TRY_VOID(check_rect_cells(rect, "RangeSort"));
  const size_t rows = static_cast<size_t>(rect_rows(rect));
  // The rows move whole: every value they hold must be current.
  QV_TRY(const CellMap* cells, cells_to_read(vm, vm.active(), rect));
  // A key column left of the range sorts by its first column; one right of
  // it keeps the order.
  const uint32_t key_col = std::max(s.key_col, rect.first_col);
  // Rows with no stored cell in the key column are not visited below and keep the key of an empty
  // Variant. If the key column lies right of the range, every key stays equal and the stable sort
  // changes nothing.
  std::vector<SortKey> keys(rows, sort_key(Variant()));
  if (key_col <= rect.last_col) {
    // Charged by rows: a stop lands while the keys are built, before any
    // row has moved.
    bool stopped = false;
    // Index of the first row not yet accounted for. With cells at indexes 0 and 4, the first visit
    // charges 0 and sets this to 1, and the second charges 4 - 1 = 3 for the rows passed over. The
    // subtraction is unsigned, so it relies on rows arriving in ascending order.
    size_t next = 0;
    visit_rect(*cells, rect.first_row, key_col, rect.last_row, key_col,
               [&](uint32_t r, uint32_t, const CellContent& cell) {
                 const size_t i = r - rect.first_row;
                 vm_charge(vm, i - next);
                 next = i + 1;
                 if (vm_interrupted(vm)) {
                   stopped = true;
                   return false;
                 }
                 keys[i] = sort_key(cell.value);
                 return true;
               });
    if (stopped) return fail(std::string(kInterrupted));
  }
  auto stop = [&](uint64_t done) {
    vm_charge(vm, done);
    return vm_interrupted(vm);
  };
  std::optional<std::vector<size_t>> order = stable_sort_order(keys, s.descending, stop);
  if (!order) return fail(std::string(kInterrupted));
  return vm.wb.reorder_rows(rect, *order, stop);
}

Result<void> exec_object(Vm& vm, const Stmt::RangeName& s) {
  // The address is kept as text and not parsed here. Names are keyed in lower case, so a later
  // definition that differs only in case replaces the earlier one.
  vm.defined_names[to_lower(s.name)] = s.address;
  return {};
}

Result<void> exec_object(Vm& vm, const Stmt::ApplicationSet& s) {
  // A discarded failure leaves nothing behind: neither its Err.Raise waiting
  // to be recorded against a later, unrelated error, nor its place.
  auto saved_raise = vm.pending_raise;
  auto value = eval_expr(vm, s.value);
  if (!value) {
    vm.pending_raise = std::move(saved_raise);
    vm.failed_at.reset();
    return {};
  }
  // Setting CutCopyMode to a false value ends the pending copy; a true one leaves the clipboard
  // alone. The comparison is exact, so the property name has to arrive in lower case.
  if (s.property == "cutcopymode" && !is_truthy(*value)) vm.clipboard.reset();
  return {};
}

Result<void> exec_object(Vm& vm, const Stmt::SheetProtect& s) {
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, s.sheet));
  QV_TRY_VOID(require_sheet_exists(vm, sheet.key, sheet.display));
  if (!s.protect) {
    vm.wb.unprotect(sheet.key);
    return {};
  }
  if (s.user_interface_only) {
    QV_TRY(Variant ui_only, eval_expr(vm, *s.user_interface_only));
    // UserInterfaceOnly lets macros change a sheet that is locked for the user. The writes made
    // here are macro writes, so a true value is modelled as no protection, and it lifts a
    // protection set earlier.
    if (is_truthy(ui_only)) {
      vm.wb.unprotect(sheet.key);
      return {};
    }
  }
  vm.wb.protect(sheet.key);
  return {};
}

// The added sheet becomes active, as the statements after Sheets.Add expect.
Result<void> exec_object(Vm& vm, const Stmt::SheetsAdd& s) {
  std::string name;
  if (s.name) {
    QV_TRY(Variant given, eval_expr(vm, *s.name));
    name = vba_to_str(given);
    if (vm.wb.has_sheet(name)) return fail(msg::sheet_name_taken("add", name));
    QV_TRY_VOID(check_sheet_name(name));
  } else {
    // sheet{count + 1}, or the next free number after it: at most count
    // names are taken, so this ends within count + 1 tries.
    uint64_t n = vm.wb.sheet_count() + 1;
    // With three sheets the first try is sheet4; if that exists, n has already moved on and the
    // next try is sheet5.
    do {
      name = "sheet" + format_int(static_cast<int64_t>(n++));
    } while (vm.wb.has_sheet(name));
  }
  std::string key = vm.wb.ensure_sheet(name);
  ++vm.sheet_switches;
  return vm.wb.set_active_sheet(key);
}

Result<void> exec_object(Vm& vm, const Stmt::SheetDelete& s) {
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, s.sheet));
  QV_TRY_VOID(check_sheet_not_protected(vm, sheet.key, sheet.display));
  // Deleting the active sheet succeeds and does nothing, so remove_sheet is not called for the
  // sheet that later statements act on.
  if (sheet.key == vm.active()) return {};
  // A With block entered from sheet A puts A back when it ends, so A cannot be deleted from inside
  // it even though another sheet is active by then.
  if (is_pending_restore(vm, sheet.key)) {
    return fail("Cannot delete sheet '" + sheet.display + "': an enclosing With block returns to it");
  }
  vm.wb.remove_sheet(sheet.key);
  return {};
}

Result<void> exec_object(Vm& vm, const Stmt::WithSheet& s) {
  QV_TRY(std::string key, ensure_named_sheet(vm, s.sheet_name));
  std::string previous = vm.active();
  QV_TRY_VOID(vm.wb.set_active_sheet(key));
  Result<void> result;
  std::optional<std::string> back;
  {
    // The guard takes over the key to return to, where rename_pending_restores can update it: if
    // the body renames the previous sheet, finish hands back the new key. A plain local copy would
    // still hold the old one.
    PendingRestore guard(vm, std::move(previous));
    result = run_with_body(vm, WithValue{WithValue::Worksheet{key}}, s.body);
    back = guard.finish();
  }
  // Runs after a failed body too. The body's result is the one returned, so an error in switching
  // back is dropped rather than put in its place.
  if (back) (void)vm.wb.set_active_sheet(*back);
  return result;
}

Result<void> exec_object(Vm& vm, const Stmt::SheetActivate& s) {
  const std::string member = s.select ? "select" : "activate";
  std::string key;
  if (!s.sheet) {
    QV_TRY(WithValue target, current_with(vm));
    const auto* ws = std::get_if<WithValue::Worksheet>(&target.data);
    if (!ws) return report_skipped(vm, "'." + member + "' selects cells, which is not modelled, and was skipped");
    key = ws->key;
  } else {
    // A variable can hold a Range or a Workbook as well as a sheet, so its content is looked at
    // first. An unknown variable leaves data null, skips both tests and is left to existing_sheet.
    if (const auto* var = s.sheet->get_if<vba::Expr::WorksheetMember>()) {
      auto it = vm.object_vars.find(var->variable);
      const auto* data = it == vm.object_vars.end() ? nullptr : &it->second.data;
      if (data && std::holds_alternative<ObjectRef::Range>(*data)) {
        return report_skipped(vm, "'" + var->variable + "." + member +
                                      "' selects cells, which is not modelled, and was skipped");
      }
      // The one workbook is always the active one.
      if (data && std::holds_alternative<ObjectRef::Workbook>(*data)) return {};
    }
    QV_TRY(SheetDesignation sheet, existing_sheet(vm, *s.sheet));
    key = std::move(sheet.key);
  }
  // A With sheet's key may name a sheet deleted since.
  if (!vm.wb.has_sheet(key)) return fail(std::string(msg::kSubscript));
  QV_TRY_VOID(vm.wb.set_active_sheet(key));
  ++vm.sheet_switches;
  return {};
}

Result<void> exec_object(Vm& vm, const Stmt::SheetRename& s) {
  QV_TRY(SheetDesignation sheet, existing_sheet(vm, s.sheet));
  QV_TRY(Variant name, eval_expr(vm, s.name));
  // rename_sheet looks the key up again, since the expression for the name may have run code that
  // changed the sheets.
  return rename_sheet(vm, sheet.key, name);
}

Result<void> rename_sheet(Vm& vm, std::string_view key, const Variant& name) {
  // A copy, because the caller's view may point into one of the strings that follow rewrites
  // below, and the comparison needs the old key to the end.
  const std::string old_key(key);
  std::string text = vba_to_str(name);
  if (!vm.wb.has_sheet(old_key)) return fail(std::string(msg::kSubscript));
  QV_TRY_VOID(check_sheet_name(text));
  if (!vm.wb.rename_sheet(old_key, text)) return fail(msg::sheet_name_taken("name", text));
  const std::string new_key = sheet_key(text);
  if (new_key == old_key) return {};
  // Everything the interpreter holds by sheet key follows the sheet.
  auto follow = [&](std::string& k) {
    if (k == old_key) k = new_key;
  };
  auto follow_object = [&](ObjectRef& object) {
    if (auto* r = std::get_if<ObjectRef::Range>(&object.data)) follow(r->range.sheet);
    if (auto* ws = std::get_if<ObjectRef::Worksheet>(&object.data)) follow(ws->key);
  };
  // From here on the holders of sheet keys are updated one after another, down to the clipboard
  // and the pending With returns. Another place that stores a sheet key has to be added here, or
  // it would go on naming a sheet that is no longer there.
  for (auto& [var, object] : vm.object_vars) follow_object(object);
  // Objects the running calls set aside come back naming the sheet as it is.
  for (ObjectAside& a : vm.objects_aside) follow_object(a.node.mapped());
  for (WithValue& w : vm.with_stack) {
    if (auto* r = std::get_if<WithValue::Range>(&w.data)) follow(r->range.sheet);
    if (auto* ws = std::get_if<WithValue::Worksheet>(&w.data)) follow(ws->key);
  }
  if (vm.clipboard) follow(vm.clipboard->sheet);
  rename_pending_restores(vm, old_key, new_key);
  return {};
}

Result<void> exec_object(Vm& vm, const Stmt::SetObject& s) {
  if (auto* var = s.object.get_if<ObjectExpr::Var>()) {
    const std::string& name = var->name;
    if (name == "nothing") {
      object_var(vm, s.variable) = ObjectRef{ObjectRef::Nothing{}};
      return {};
    }
    if (name == "activesheet") {
      object_var(vm, s.variable) = ObjectRef{ObjectRef::Worksheet{vm.active()}};
      return {};
    }
    if (name == "thisworkbook" || name == "activeworkbook") {
      object_var(vm, s.variable) = ObjectRef{ObjectRef::Workbook{}};
      return {};
    }
    // A source variable that is not among the object variables ends the statement without an error
    // and leaves the target as it was.
    if (!vm.object_vars.contains(name)) return {};
  }
  // The source is evaluated in full before the target is looked up, so a failure keeps the old
  // reference and an expression that reads the target variable still sees its old object.
  QV_TRY(ObjectRef obj, eval_object_expr(vm, s.object));
  object_var(vm, s.variable) = std::move(obj);
  return {};
}

Result<void> exec_object(Vm& vm, const Stmt::SetCalculation& s) { return set_calc_mode(vm, s.manual); }
Result<void> exec_object(Vm& vm, const Stmt::RangeCopy& s) { return exec_range_copy(vm, s); }
Result<void> exec_object(Vm& vm, const Stmt::ObjectCopy& s) { return exec_object_copy(vm, s); }
Result<void> exec_object(Vm& vm, const Stmt::RangePaste& s) { return exec_range_paste(vm, s); }
Result<void> exec_object(Vm& vm, const Stmt::SheetPaste& s) { return exec_sheet_paste(vm, s); }

}  // namespace quorvel
