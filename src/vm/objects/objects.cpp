// References to cells: address texts, defined names, sheet designators, object
// expressions of Set and With, and the guards the statements share.
#include <algorithm>
#include <cmath>

#include "types/numtext.h"
#include "types/sheet_name.h"
#include "types/stack_guard.h"
#include "types/unicode.h"
#include "vm/core/format.h"
#include "vm/core/messages.h"
#include "vm/core/operators.h"
#include "vm/core/vm.h"
#include "vm/objects/objects_detail.h"

namespace quorvel {

using vba::Expr;
using vba::ObjectExpr;
using vba::WithTarget;

namespace {

// The address is lower-cased before the lookup, so names match in any letter case as long as the
// map holds lower-case keys. The result points into vm.defined_names and is null for an unknown
// name; use it before the names change.
const std::string* defined_name(const Vm& vm, std::string_view address) {
  auto it = vm.defined_names.find(to_lower(address));
  return it == vm.defined_names.end() ? nullptr : &it->second;
}

}  // namespace

// A literal address wins over a defined name of the same spelling. The name's text is parsed once
// as an address, so a name that refers to another name gives nullopt, as does a text with several
// areas if parse_rect refuses it.
std::optional<Rect> resolve_range_addr(const Vm& vm, std::string_view address) {
  if (auto r = parse_rect(address)) return r;
  if (const std::string* text = defined_name(vm, address)) return parse_rect(*text);
  return std::nullopt;
}

std::optional<std::vector<Rect>> resolve_multi_area_addr(const Vm& vm, std::string_view address) {
  if (auto areas = parse_multi_area_addr(address)) return areas;
  if (const std::string* text = defined_name(vm, address)) return parse_multi_area_addr(*text);
  return std::nullopt;
}

// Takes whole numbers from 1 up. NaN fails the first comparison, and infinity fails the second
// because infinity minus infinity is NaN, so both end in the error together with 0, -3 and 2.5.
Result<uint32_t> to_cell_index(const Variant& value, std::string_view what) {
  QV_TRY(double x, to_f64(value));
  if (x >= 1 && x - std::trunc(x) == 0) {
    // Converting a double too large for uint32_t is undefined in C++, so 5000000000 becomes
    // UINT32_MAX. Whether the index fits on a sheet is not decided here.
    return x >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(x);
  }
  return fail("Cell " + std::string(what) + " must be a positive integer, got " + display_text(Variant(x)));
}

Result<uint32_t> eval_cell_index(Vm& vm, const Expr& expr, std::string_view what) {
  QV_TRY(Variant v, eval_expr(vm, expr));
  return to_cell_index(v, what);
}

// Unlike a cell index, an offset may be zero or negative, and a fraction is no error.
Result<int64_t> eval_offset(Vm& vm, const Expr& expr) {
  QV_TRY(Variant v, eval_expr(vm, expr));
  QV_TRY(double d, to_f64(v));
  return trunc_sat(d);
}

// Fails only for a variable that holds Nothing. A name with no entry passes, so the caller must
// deal with an unknown variable itself.
Result<void> require_live_object(const Vm& vm, std::string_view name) {
  auto it = vm.object_vars.find(std::string(name));
  if (it != vm.object_vars.end() && std::holds_alternative<ObjectRef::Nothing>(it->second.data)) {
    return fail(not_set_message(vm, name));
  }
  return {};
}

// The key is what gets looked up; display serves the message alone, so the user sees the spelling
// the macro used.
Result<void> require_sheet_exists(const Vm& vm, std::string_view key, std::string_view display) {
  if (vm.wb.has_sheet(key)) return {};
  return fail("Sheet '" + std::string(display) + "' not found");
}

Result<void> check_sheet_not_protected(const Vm& vm, std::string_view key, std::string_view display) {
  if (!vm.wb.is_protected(key)) return {};
  return fail("Cannot edit: sheet '" + std::string(display) + "' is protected");
}

// The object is taken by value so its areas can be moved out instead of copied. What remains after
// the three tests is Nothing, which gets the general not-set message.
Result<RangeRef> expect_range_ref(ObjectRef object, std::string_view what) {
  if (auto* r = std::get_if<ObjectRef::Range>(&object.data)) return std::move(r->range);
  if (std::holds_alternative<ObjectRef::Worksheet>(object.data)) {
    return fail(std::string(what) + ": expected a Range object, got a Worksheet reference");
  }
  if (std::holds_alternative<ObjectRef::Workbook>(object.data)) {
    return fail(std::string(what) + ": expected a Range object, got a Workbook reference");
  }
  return fail(std::string(msg::kNotSet));
}

// Yields a key for lookups and a display text for messages or for making the sheet. A designator
// evaluated to a name is not checked for existence; existing_sheet and ensure_designated_sheet do
// that for their callers.
Result<SheetDesignation> resolve_sheet_expr(Vm& vm, const Expr& designator) {
  if (auto* wb = designator.get_if<Expr::WorkbookRef>()) {
    QV_TRY(Variant name, eval_expr(vm, *wb->workbook));
    return fail("Workbook '" + vba_to_str(name) + "' not found");
  }
  if (designator.is<Expr::ActiveSheet>()) return SheetDesignation{vm.active(), vm.active()};
  if (auto* member = designator.get_if<Expr::WorksheetMember>()) {
    const std::string& name = member->variable;
    auto it = vm.object_vars.find(name);
    if (it == vm.object_vars.end()) return fail(never_set_message(vm, name));
    const ObjectRef& obj = it->second;
    if (auto* ws = std::get_if<ObjectRef::Worksheet>(&obj.data)) return SheetDesignation{ws->key, ws->key};
    if (std::holds_alternative<ObjectRef::Range>(obj.data)) {
      return fail("'" + name + "' is a Range object, not a Worksheet");
    }
    if (std::holds_alternative<ObjectRef::Workbook>(obj.data)) {
      return fail("'" + name + "' is a Workbook object \u2014 use '" + name +
                  ".Worksheets(name)', not '.Range(...)'/'.Cells(...)' directly");
    }
    return fail(not_set_message(vm, name));
  }
  QV_TRY(Variant key, eval_expr(vm, designator));
  // Only an integer value counts as a position; any other type becomes text and is taken as a
  // name, so the string "2" means a sheet called 2. Positions start at 1: with three sheets, 3
  // reads names[2], while 0 and 4 fail.
  if (const int64_t* n = key.get_if<int64_t>()) {
    std::vector<std::string> names = vm.wb.sheet_names();
    if (*n >= 1 && static_cast<uint64_t>(*n) <= names.size()) {
      return SheetDesignation{sheet_key(names[static_cast<size_t>(*n - 1)]), format_int(*n)};
    }
    return fail("Sheet index " + format_int(*n) + " not found");
  }
  std::string text = vba_to_str(key);
  return SheetDesignation{to_lower(text), text};
}

// An integer literal out of range is caught first so that it gives the subscript error. A computed
// index out of range fails inside resolve_sheet_expr with that function's own message.
Result<SheetDesignation> existing_sheet(Vm& vm, const Expr& designator) {
  if (const auto* n = designator.get_if<Expr::Int>();
      n && (n->value < 1 || static_cast<uint64_t>(n->value) > vm.wb.sheet_count())) {
    return fail(std::string(msg::kSubscript));
  }
  QV_TRY(SheetDesignation sheet, resolve_sheet_expr(vm, designator));
  if (!vm.wb.has_sheet(sheet.key)) return fail(std::string(msg::kSubscript));
  return sheet;
}

Result<std::string> ensure_designated_sheet(Vm& vm, const SheetDesignation& sheet) {
  // An index or an object names a sheet that exists; a name makes its sheet
  // with the spelling written.
  if (vm.wb.has_sheet(sheet.key)) return sheet.key;
  // The display text is passed rather than the key, because the key is lower-cased and the new
  // sheet would lose its capitals.
  return ensure_named_sheet(vm, sheet.display);
}

Result<std::string> ensure_named_sheet(Vm& vm, std::string_view name) {
  // A sheet loaded from a file keeps its name, whatever it is.
  if (!vm.wb.has_sheet(name)) QV_TRY_VOID(check_sheet_name(name));
  return vm.wb.ensure_sheet(name);
}

// Union, Areas and SpecialCells call this function again for their inner objects, so nesting in
// the macro becomes native recursion. The stack check turns too deep a nesting into an error.
Result<ObjectRef> eval_object_expr(Vm& vm, const ObjectExpr& object) {
  if (stack_exhausted()) return fail(std::string(msg::kOutOfStack));
  if (auto* range = object.get_if<ObjectExpr::Range>()) {
    auto areas = resolve_multi_area_addr(vm, range->address);
    if (!areas) return fail(msg::invalid_address("Range", range->address));
    // The active sheet's key is stored in the reference, so activating another sheet later does
    // not move it.
    return ObjectRef{ObjectRef::Range{RangeRef{vm.active(), std::move(*areas)}}};
  }
  if (auto* var = object.get_if<ObjectExpr::Var>()) {
    auto it = vm.object_vars.find(var->name);
    if (it == vm.object_vars.end()) {
      return fail("Object variable '" + var->name + "' is not set (Set was never called, or it holds Nothing)");
    }
    // This returns a copy, so callers such as expect_range_ref can move its areas out without
    // emptying the variable.
    return it->second;
  }
  if (auto* uni = object.get_if<ObjectExpr::Union>()) {
    RangeRef out;
    bool first = true;
    // The first item fixes the sheet and the others must match it. Areas are appended in written
    // order and not merged: A1:B2 with B2:C3 stays two areas, with B2 in both.
    for (const ObjectExpr& item : uni->items) {
      QV_TRY(ObjectRef obj, eval_object_expr(vm, item));
      QV_TRY(RangeRef r, expect_range_ref(std::move(obj), "Union"));
      if (first) {
        out.sheet = std::move(r.sheet);
        first = false;
      } else if (r.sheet != out.sheet) {
        return fail("Union: all ranges must be on the same sheet");
      }
      out.areas.insert(out.areas.end(), r.areas.begin(), r.areas.end());
    }
    return ObjectRef{ObjectRef::Range{std::move(out)}};
  }
  if (auto* areas = object.get_if<ObjectExpr::Areas>()) {
    QV_TRY(ObjectRef obj, eval_object_expr(vm, *areas->object));
    QV_TRY(RangeRef r, expect_range_ref(std::move(obj), "Areas"));
    QV_TRY(Variant idx, eval_expr(vm, areas->index));
    QV_TRY(double x, to_f64(idx));
    int64_t n = trunc_sat(x);
    const size_t count = r.areas.size();
    // Areas count from 1: for a range of two areas, index 2 takes r.areas[1], while 0 and 3 fail.
    if (n >= 1 && static_cast<uint64_t>(n) <= count) {
      return ObjectRef{ObjectRef::Range{RangeRef::single(std::move(r.sheet), r.areas[static_cast<size_t>(n - 1)])}};
    }
    return fail("Areas: index " + format_int(n) + " out of range (range has " +
                format_int(static_cast<int64_t>(count)) + " area" + (count == 1 ? "" : "s") + ")");
  }
  if (auto* sheet = object.get_if<ObjectExpr::Sheet>()) {
    QV_TRY(SheetDesignation found, existing_sheet(vm, sheet->key));
    return ObjectRef{ObjectRef::Worksheet{std::move(found.key)}};
  }
  if (auto* cells = object.get_if<ObjectExpr::Cells>()) {
    // The key is copied before row and column are evaluated, so the reference keeps the sheet that
    // was active at this point.
    std::string key = vm.active();
    if (cells->sheet) {
      QV_TRY(SheetDesignation sheet, existing_sheet(vm, *cells->sheet));
      key = std::move(sheet.key);
    }
    QV_TRY(uint32_t row, eval_cell_index(vm, cells->row, "row"));
    QV_TRY(uint32_t col, eval_cell_index(vm, cells->col, "col"));
    return ObjectRef{ObjectRef::Range{RangeRef::single(std::move(key), Rect{row, col, row, col})}};
  }
  const auto& visible = object.as<ObjectExpr::VisibleCells>();
  QV_TRY(ObjectRef obj, eval_object_expr(vm, *visible.object));
  QV_TRY(RangeRef r, expect_range_ref(std::move(obj), "SpecialCells"));
  // The references below may bind to this empty list when the sheet has no visibility record, so
  // it has to outlive them.
  static const std::vector<Interval> kNone;
  const SheetVisibility* vis = vm.wb.visibility(r.sheet);
  const std::vector<Interval>& hidden_rows = vis ? vis->hidden_rows : kNone;
  const std::vector<Interval>& hidden_cols = vis ? vis->hidden_cols : kNone;
  std::vector<Rect> out;
  for (const Rect& area : r.areas) {
    std::vector<Interval> rows = visible_runs(area.first_row, area.last_row, hidden_rows);
    std::vector<Interval> cols = visible_runs(area.first_col, area.last_col, hidden_cols);
    // Each row run pairs with each column run, so two of each make four rectangles. The product is
    // taken in 128 bits so it cannot wrap, and it is checked before any are added, which keeps the
    // list within kMaxAreas.
    if (static_cast<unsigned __int128>(rows.size()) * cols.size() + out.size() > kMaxAreas) {
      return fail("SpecialCells: more than " + format_int(static_cast<int64_t>(kMaxAreas)) + " areas");
    }
    for (const Interval& rr : rows) {
      for (const Interval& cc : cols) out.push_back(Rect{rr.first, cc.first, rr.last, cc.last});
    }
  }
  // A range reference without areas is never returned from here; when everything is hidden the
  // expression fails.
  if (out.empty()) return fail("SpecialCells: no visible cells were found (Error 1004)");
  return ObjectRef{ObjectRef::Range{RangeRef{std::move(r.sheet), std::move(out)}}};
}

// An object expression must give a range here, so one that gives a worksheet fails. A worksheet is
// accepted only through a variable.
Result<WithValue> eval_with_target(Vm& vm, const WithTarget& target) {
  if (auto* obj = target.get_if<WithTarget::Object>()) {
    QV_TRY(ObjectRef ref, eval_object_expr(vm, obj->object));
    QV_TRY(RangeRef r, expect_range_ref(std::move(ref), "With"));
    return WithValue{WithValue::Range{std::move(r)}};
  }
  if (auto* cells = target.get_if<WithTarget::Cells>()) {
    QV_TRY(uint32_t row, eval_cell_index(vm, cells->row, "row"));
    QV_TRY(uint32_t col, eval_cell_index(vm, cells->col, "col"));
    return WithValue{WithValue::Range{RangeRef::single(vm.active(), Rect{row, col, row, col})}};
  }
  if (auto* var = target.get_if<WithTarget::Var>()) {
    auto it = vm.object_vars.find(var->name);
    // A name missing from object_vars is passed on as a plain variable, unless it is in
    // skipped_sets, where the never-set error applies.
    if (it == vm.object_vars.end()) {
      if (vm.skipped_sets.contains(var->name)) return fail(never_set_message(vm, var->name));
      return WithValue{WithValue::Variable{var->name}};
    }
    const ObjectRef& obj = it->second;
    // The range is copied, so setting the variable anew inside the block leaves the block's target
    // as it was.
    if (auto* r = std::get_if<ObjectRef::Range>(&obj.data)) return WithValue{WithValue::Range{r->range}};
    if (auto* ws = std::get_if<ObjectRef::Worksheet>(&obj.data)) return WithValue{WithValue::Worksheet{ws->key}};
    if (std::holds_alternative<ObjectRef::Workbook>(obj.data)) return WithValue{WithValue::Unmodelled{}};
    return fail(not_set_message(vm, var->name));
  }
  return WithValue{WithValue::Unmodelled{}};
}

namespace {

// The sheet a block goes back to when it ends. The vm pointer is only compared, to tell apart
// entries of different Vms on the same thread.
struct Restore {
  const Vm* vm;
  std::string key;
  uint64_t switches;  // the Vm's sheet switches when the block began
};

// Per thread: a Vm runs on one thread at a time, and a With-sheet block
// pushes and pops within one statement.
thread_local std::vector<Restore> pending_restores;

}  // namespace

// Looks through the entries of outer blocks too, not just the innermost one.
bool is_pending_restore(const Vm& vm, std::string_view key) {
  // A block over which the active sheet was switched returns to nothing.
  return std::any_of(pending_restores.begin(), pending_restores.end(), [&](const Restore& e) {
    return e.vm == &vm && e.key == key && e.switches == vm.sheet_switches;
  });
}

// Each push needs one pop_pending_restore for the same Vm, on failure paths too, or the leftover
// entry would be taken by an outer block's pop.
void push_pending_restore(const Vm& vm, std::string key) {
  pending_restores.push_back(Restore{&vm, std::move(key), vm.sheet_switches});
}

// Takes this Vm's newest entry, so nested blocks unwind in reverse order and other Vms' entries
// stay. The result is nullopt both when there is no entry and when the sheet was switched since
// the push, for example from count 5 to 6; the entry is removed in the second case as well.
std::optional<std::string> pop_pending_restore(const Vm& vm) {
  auto it = std::find_if(pending_restores.rbegin(), pending_restores.rend(), [&](const Restore& e) { return e.vm == &vm; });
  if (it == pending_restores.rend()) return std::nullopt;
  std::optional<std::string> key;
  if (it->switches == vm.sheet_switches) key = std::move(it->key);
  // A reverse iterator's base lies one element past the one it refers to, so it is advanced once
  // before the conversion to make erase hit the entry found.
  pending_restores.erase(std::next(it).base());
  return key;
}

// Entries hold the key as text, so after a rename an old key would no longer find its sheet.
// Nested blocks can return to the same sheet, hence the loop does not stop at the first match.
void rename_pending_restores(const Vm& vm, std::string_view key, const std::string& new_key) {
  for (Restore& e : pending_restores) {
    if (e.vm == &vm && e.key == key) e.key = new_key;
  }
}

}  // namespace quorvel
