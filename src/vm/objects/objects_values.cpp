// Reading and writing the cells a range reference names.
#include <cmath>
#include <optional>
#include <vector>

#include "formula/grid.h"
#include "formula/move_refs.h"
#include "types/cell_map.h"
#include "types/numtext.h"
#include "types/typed_text.h"
#include "types/unicode.h"
#include "types/variant_index.h"
#include "vm/core/format.h"
#include "vm/core/messages.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"
#include "vm/objects/objects_detail.h"

namespace quorvel {

using vba::WithMember;

// A null cells stands for a sheet with nothing stored and reads as empty. One cell yields its bare
// value; a larger rectangle yields one flat Array, row after row.
Result<Variant> read_rect(const CellMap* cells, const Rect& rect, std::string_view what) {
  if (rect.first_row == rect.last_row && rect.first_col == rect.last_col) {
    return cells ? formula::cell_val(*cells, rect.first_row, rect.first_col) : Variant();
  }
  if (rect_is_void(rect)) return Variant(Array{});
  QV_TRY_VOID(check_rect_cells(rect, what));
  const uint64_t width = rect_cols(rect);
  Array out(static_cast<size_t>(rect_cells(rect)));
  if (cells) {
    // As a formula reads the range: an Array cell's items over its area.
    formula::visit_grid<false>(*cells, rect, rect, formula::every_cell,
                               [&] [[gnu::always_inline]] (uint32_t r, uint32_t c, const Variant& v) {
                                 // For B2:D3 the width is 3, so C3 lands at (3 - 2) * 3 + (3 - 2)
                                 // = 4. Slots that are not visited stay empty.
                                 out[static_cast<size_t>((r - rect.first_row) * width + (c - rect.first_col))] = v;
                               });
  }
  return Variant(std::move(out));
}

namespace {

// Runs `write` with the sheet `key` active, as the formula engine sees only
// the active sheet; the previous sheet is active again afterwards.
template <class Write>
Result<void> on_sheet(Vm& vm, std::string_view key, Write write) {
  if (key == vm.active()) return write();
  std::string previous = vm.active();
  QV_TRY_VOID(vm.wb.set_active_sheet(key));
  // The result is held back until the previous sheet is active again, so a failed write does not
  // leave the workbook on the wrong sheet.
  Result<void> result = write();
  (void)vm.wb.set_active_sheet(previous);
  return result;
}

void erase_cell_on(Vm& vm, std::string_view key, uint32_t row, uint32_t col) {
  if (key == vm.active()) {
    vm.wb.erase_cell(row, col);
  } else {
    vm.wb.erase_sheet_cell(key, row, col);
  }
}

}  // namespace

// A value that is not text is stored unchanged. Text is tested in a fixed order: empty erases, a
// leading apostrophe keeps the rest as text, a leading equals sign makes a formula, and what
// remains is offered to typed_cell_value and stays text if that declines.
Result<void> write_cell_value(Vm& vm, std::string_view key, uint32_t row, uint32_t col, Variant value) {
  if (const std::string* s = value.get_if<std::string>()) {
    // A text is stored as it would be typed into the cell.
    if (s->empty()) {
      erase_cell_on(vm, key, row, col);
      return {};
    }
    // This has to come before the test for an equals sign, so that '=A1 is stored as the text =A1
    // and not as a formula. s points into value and must not be read once value has been assigned.
    if (s->front() == '\'') {
      // The apostrophe marks the rest as text and is not stored.
      value = Variant(s->substr(1));
    } else if (s->front() == '=') {
      return on_sheet(vm, key, [&] { return set_cell_formula(vm, row, col, *s); });
    } else if (auto typed = typed_cell_value(*s)) {
      value = std::move(*typed);
    }
  }
  // The empty first field means no formula, so a value written over a formula cell replaces the
  // formula too.
  return vm.wb.set_sheet_cell(key, row, col, CellContent{std::nullopt, std::move(value)});
}

// A value that is not an Array gives 0. A nested array counts once as an element and again through
// its content, so [1, [2, 3]] gives 2 + 2 = 4. The explicit stack keeps deep nesting from using up
// the call stack.
uint64_t nested_elements(const Variant& value) {
  uint64_t n = 0;
  std::vector<const Array*> open;
  if (const Array* a = value.get_if<Array>()) open.push_back(a);
  while (!open.empty()) {
    const Array* a = open.back();
    open.pop_back();
    n += a->size();
    for (const Variant& v : *a) {
      if (const Array* inner = v.get_if<Array>()) open.push_back(inner);
    }
  }
  return n;
}

Result<void> check_stored_values(std::string_view what, uint64_t cells, const Variant& value) {
  const uint64_t each = nested_elements(value);
  if (each == 0) return {};
  // The product is taken in 128 bits so that it cannot wrap and slip under the limit: 4 elements
  // in each of 10 cells count as 40.
  const unsigned __int128 total = static_cast<unsigned __int128>(cells) * each;
  if (total <= kArrayElementCap) return {};
  return fail(std::string(what) + ": an array of " + format_int(static_cast<int64_t>(each)) + " values in each of " +
              format_int(static_cast<int64_t>(cells)) + " cells is more than the limit of " +
              format_int(static_cast<int64_t>(kArrayElementCap)) + " values");
}

// Protection and size are checked by the callers, not here. Cells are written one by one, row
// after row, so a failure or an interrupt partway leaves the earlier cells written.
Result<void> write_rect_value(Vm& vm, std::string_view key, const Rect& rect, Variant value, std::string_view what) {
  if (rect_is_void(rect)) return {};
  // A formula goes to write_rect_formula as a whole, since written cell by cell it would not have
  // its references moved.
  if (const std::string* s = value.get_if<std::string>(); s && !s->empty() && s->front() == '=') {
    return write_rect_formula(vm, key, rect, value, what);
  }
  // An array is spread over the cells in the order a read builds it, so
  // Range(b).Value = Range(a).Value copies values; cells past its end get
  // #N/A and elements past the rectangle are dropped.
  Array* spread = value.get_if<Array>();
  if (!spread) QV_TRY_VOID(check_stored_values(what, static_cast<uint64_t>(rect_cells(rect)), value));
  size_t next = 0;
  // The counters are 64 bits wide because a last row of UINT32_MAX would make a 32-bit counter
  // wrap to 0 and loop for good.
  for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
    for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
      if (vm_interrupted(vm)) return fail(std::string(kInterrupted));
      // The last cell takes the value itself: a one-cell write copies nothing.
      const bool last = r == rect.last_row && c == rect.last_col;
      // Three elements written to A1:B2 fill A1, B1 and A2, and B2 gets #N/A. Without an array the
      // earlier cells take copies, as value must not be moved from before the last cell.
      Variant cell = !spread                  ? (last ? std::move(value) : value)
                     : next < spread->size() ? std::move((*spread)[next++])
                                              : Variant(ExcelError::NA);
      QV_TRY_VOID(write_cell_value(vm, key, static_cast<uint32_t>(r), static_cast<uint32_t>(c), std::move(cell)));
    }
  }
  return {};
}

Result<void> write_rect_formula(Vm& vm, std::string_view key, const Rect& rect, const Variant& value,
                                 std::string_view what) {
  QV_TRY_VOID(require_sheet_exists(vm, key, key));
  QV_TRY_VOID(check_rect_cells(rect, what));
  if (rect_is_void(rect)) return {};
  std::string text = vba_to_str(value);
  if (text.empty()) {
    // No formula: the cells are cleared, as a value write of "" clears them.
    std::vector<CellKey> doomed;
    if (const CellMap* cells = vm.wb.sheet_cells_as_stored(key)) {
      visit_rect(*cells, rect.first_row, rect.first_col, rect.last_row, rect.last_col,
                 [&](uint32_t r, uint32_t c, const CellContent&) { doomed.push_back(CellKey{r, c}); });
    }
    for (const CellKey& k : doomed) erase_cell_on(vm, key, k.row, k.col);
    return {};
  }
  // The first cell gets the text; the others get it with its references
  // moved by their offset from the first. Unparsable text fails at the first
  // cell, as before.
  std::vector<formula::RefSpan> spans;
  // False for text without references, which is the same in each cell, and for text that does not
  // parse; both then go to set_cell_formula unchanged.
  const bool movable = formula::parse_formula_refs(text, spans).has_value() && !spans.empty();
  // One switch of sheet covers the whole rectangle, and the set_cell call inside relies on it, as
  // it takes no sheet key.
  return on_sheet(vm, key, [&]() -> Result<void> {
    for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
      for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
        if (vm_interrupted(vm)) return fail(std::string(kInterrupted));
        const auto row = static_cast<uint32_t>(r);
        const auto col = static_cast<uint32_t>(c);
        if (!movable || (r == rect.first_row && c == rect.first_col)) {
          QV_TRY_VOID(set_cell_formula(vm, row, col, text));
          continue;
        }
        // Offsets count from the first cell. Writing =A1*2 to B1:B3 gives =A1*2, =A2*2 and =A3*2,
        // with row offsets 0, 1 and 2.
        formula::MovedFormula moved = formula::move_formula_refs(
            text, spans, static_cast<int64_t>(r - rect.first_row), static_cast<int64_t>(c - rect.first_col));
        if (moved.off_sheet) {
          // The grammar reads no #REF! literal: the cell keeps the text and
          // the error as its value, and recalculation leaves it so.
          QV_TRY_VOID(vm.wb.set_cell(row, col, CellContent{std::move(moved.text), Variant(ExcelError::Ref)}));
          continue;
        }
        QV_TRY_VOID(set_cell_formula(vm, row, col, moved.text));
      }
    }
    return {};
  });
}

Result<Variant> read_range_ref_value(Vm& vm, const RangeRef& range) {
  if (range.areas.size() != 1) {
    return fail("Range.Value: multi-area range has no single .Value \u2014 read through .Areas(n) instead");
  }
  QV_TRY(const CellMap* cells, cells_to_read(vm, range.sheet, range.areas[0]));
  QV_TRY(Variant value, read_rect(cells, range.areas[0], "Range.Value"));
  // Capped by read_rect: the count fits.
  vm_charge(vm, static_cast<uint64_t>(rect_cells(range.areas[0])));
  return value;
}

Result<void> write_range_ref_value(Vm& vm, const RangeRef& range, bool formula, Variant value) {
  if (range.areas.size() != 1) {
    return fail("Range.Value: multi-area range has no single .Value \u2014 write through .Areas(n) instead");
  }
  QV_TRY_VOID(check_sheet_not_protected(vm, range.sheet, range.sheet));
  const Rect& rect = range.areas[0];
  if (formula) return write_rect_formula(vm, range.sheet, rect, value, "Range.Formula");
  // A value write to a sheet that is gone does nothing and succeeds; a formula write has branched
  // off above and fails in require_sheet_exists.
  if (!vm.wb.has_sheet(range.sheet)) return {};
  QV_TRY_VOID(check_rect_cells(rect, "Range.Value"));
  return write_rect_value(vm, range.sheet, rect, std::move(value), "Range.Value");
}

namespace {

// What a write to a member this model does not keep (formatting and the
// like) reports, as the statement Range(a).Member = e does.
std::string range_member_notice(std::string_view member) {
  return "Range property/method '" + std::string(member) + "' is not implemented";
}

std::string sheet_member_notice(std::string_view member) {
  return "Sheets(...)." + std::string(member) + " is not implemented";
}

Result<void> write_member_of(Vm& vm, const std::string& name, const ObjectRef& object,
                             std::span<const std::string> path, const vba::Expr& value) {
  const std::string& member = path.front();
  const bool single = path.size() == 1;
  if (std::holds_alternative<ObjectRef::Nothing>(object.data)) return fail(not_set_message(vm, name));
  if (const auto* r = std::get_if<ObjectRef::Range>(&object.data)) {
    // Tested before the value is evaluated, so an unsupported member is reported without running
    // the expression.
    if (!single || (member != "value" && member != "formula")) return report_skipped(vm, range_member_notice(member));
    // Copied first: the value may run a Function that Sets the variable.
    RangeRef range = r->range;
    QV_TRY(Variant v, eval_expr(vm, value));
    return write_range_ref_value(vm, range, member == "formula", std::move(v));
  }
  if (const auto* ws = std::get_if<ObjectRef::Worksheet>(&object.data)) {
    if (!single || member != "name") return report_skipped(vm, sheet_member_notice(member));
    // Copied for the same reason as the range above: object refers to the stored variable, which
    // the name expression may set anew.
    std::string key = ws->key;
    QV_TRY(Variant v, eval_expr(vm, value));
    return rename_sheet(vm, key, v);
  }
  return report_skipped(vm, "Workbook property/method '" + member + "' is not implemented");
}

}  // namespace

// An empty optional says that the name is no object variable and leaves the assignment to the
// caller. A result, good or failed, means that it was dealt with here.
std::optional<Result<void>> write_object_member(Vm& vm, const std::string& name, std::span<const std::string> path,
                                                const vba::Expr& value) {
  auto it = vm.object_vars.find(name);
  if (it == vm.object_vars.end()) {
    if (vm.skipped_sets.contains(name)) return Result<void>(fail(never_set_message(vm, name)));
    return std::nullopt;
  }
  return write_member_of(vm, name, it->second, path, value);
}

namespace {

enum class MemberWrite { Value, Formula, None };

// Only the value members write cells; formatting members (.Font.Bold,
// .Interior.Color, .NumberFormat) have no cells to change.
MemberWrite member_write_kind(const std::vector<std::string>& path) {
  // No member named, as in .Cells(1, 1) = 5, means the default member, the value. Otherwise the
  // last name decides, so .Font.Bold yields None.
  if (path.empty()) return MemberWrite::Value;
  const std::string_view last = path.back();
  if (last == "value" || last == "value2") return MemberWrite::Value;
  if (last == "formula") return MemberWrite::Formula;
  return MemberWrite::None;
}

const std::vector<std::string>& member_path(const WithMember& member) {
  switch (member.index()) {
    case alt<WithMember::Node, WithMember::Path>: return member.as<WithMember::Path>().path;
    case alt<WithMember::Node, WithMember::Cells>: return member.as<WithMember::Cells>().path;
    case alt<WithMember::Node, WithMember::Range>: return member.as<WithMember::Range>().path;
  }
  // The function returns a reference, so the empty path for other alternatives has to outlive the
  // call. The returns above point into member, which the caller must keep alive.
  static const std::vector<std::string> kNone;
  return kNone;
}

}  // namespace

// Decides without writing whether a member would be skipped; an empty optional lets the write
// proceed. The tests have to agree with those in write_with_member, which asks here for its
// wording.
std::optional<std::string> with_member_skip(const Vm& vm, const WithMember& member) {
  if (vm.with_stack.empty()) return std::nullopt;
  const WithValue& target = vm.with_stack.back();
  if (std::holds_alternative<WithValue::Unmodelled>(target.data)) {
    std::string shown = "cells";
    if (const auto* path = member.get_if<WithMember::Path>()) {
      shown.clear();
      for (const std::string& m : path->path) shown += (shown.empty() ? "" : ".") + m;
    } else if (member.is<WithMember::Range>()) {
      shown = "range";
    }
    return "With-block '." + shown + "' acts on a With target that is not modelled and was skipped";
  }
  const std::vector<std::string>& path = member_path(member);
  if (const auto* p = member.get_if<WithMember::Path>()) {
    if (p->path.empty() || std::holds_alternative<WithValue::Variable>(target.data)) return std::nullopt;
    if (std::holds_alternative<WithValue::Worksheet>(target.data)) {
      if (path.size() == 1 && path[0] == "name") return std::nullopt;
      return sheet_member_notice(path.front());
    }
  }
  // None is returned only for a path with at least one name, so front has something to return.
  if (member_write_kind(path) == MemberWrite::None) return range_member_notice(path.front());
  return std::nullopt;
}

Result<void> write_with_member(Vm& vm, const WithMember& member, Variant value) {
  QV_TRY(WithValue target, current_with(vm));
  // What the model does not write is reported in with_member_skip's words
  // (the statement asked it before its value ran).
  auto skip = [&] { return report_skipped(vm, with_member_skip(vm, member).value_or(std::string())); };
  if (std::holds_alternative<WithValue::Unmodelled>(target.data)) return skip();
  const MemberWrite kind = member_write_kind(member_path(member));
  if (auto* path = member.get_if<WithMember::Path>()) {
    if (path->path.empty()) return {};
    if (auto* var = std::get_if<WithValue::Variable>(&target.data)) {
      Variant* slot = vm.vars.find(var->name);
      if (!slot) slot = &vm.vars.set(var->name, Variant(Record{}));
      nested_set(*slot, path->path, std::move(value));
      return {};
    }
    if (auto* ws = std::get_if<WithValue::Worksheet>(&target.data)) {
      if (path->path.size() != 1 || path->path[0] != "name") return skip();
      return rename_sheet(vm, ws->key, value);
    }
    if (kind == MemberWrite::None) return skip();
    // Variable, Worksheet and Unmodelled targets have returned by now, so get finds a Range.
    // Another kind of target needs its own branch above, or get throws.
    return write_range_ref_value(vm, std::get<WithValue::Range>(target.data).range, kind == MemberWrite::Formula,
                                 std::move(value));
  }
  if (kind == MemberWrite::None) return skip();
  // The active sheet is the fallback; a Worksheet target supplies its own key, and a Range target
  // replaces the sheet further down along with the position.
  std::string sheet = vm.active();
  if (auto* ws = std::get_if<WithValue::Worksheet>(&target.data)) sheet = ws->key;
  Rect rect;
  if (auto* cells = member.get_if<WithMember::Cells>()) {
    QV_TRY(uint32_t row, eval_cell_index(vm, cells->row, "row"));
    QV_TRY(uint32_t col, eval_cell_index(vm, cells->col, "col"));
    if (auto* r = std::get_if<WithValue::Range>(&target.data); r && !r->range.areas.empty()) {
      // .Cells of a range counts from the range's first cell.
      const Rect& first = r->range.areas.front();
      // With C5 as the first cell, .Cells(2, 3) is row 5 + 2 - 1 = 6 and column 3 + 3 - 1 = 5, or
      // E6. The sums are taken in 64 bits so that the test below sees them unwrapped.
      const uint64_t at_row = uint64_t{first.first_row} + row - 1;
      const uint64_t at_col = uint64_t{first.first_col} + col - 1;
      if (at_row > kMaxRow || at_col > kMaxRow) {
        return fail("Cells(" + format_int(row) + ", " + format_int(col) + ") of the With range leaves the sheet");
      }
      sheet = r->range.sheet;
      row = static_cast<uint32_t>(at_row);
      col = static_cast<uint32_t>(at_col);
    }
    rect = Rect{row, col, row, col};
  } else {
    const auto& range = member.as<WithMember::Range>();
    auto parsed = parse_rect(range.address);
    if (!parsed) return fail("Invalid range address '" + range.address + "'");
    rect = *parsed;
    if (auto* r = std::get_if<WithValue::Range>(&target.data); r && !r->range.areas.empty()) {
      // .Range of a range counts from the range's first cell, as .Cells does.
      const Rect& first = r->range.areas.front();
      // With C5 as the first cell, B2:C3 covers rows 5 + 2 - 1 = 6 to 5 + 3 - 1 = 7 and columns 4
      // to 5, which is D6:E7. The result may reach past the end of the With range.
      const uint64_t last_row = uint64_t{first.first_row} + rect.last_row - 1;
      const uint64_t last_col = uint64_t{first.first_col} + rect.last_col - 1;
      if (last_row > kMaxRow || last_col > kMaxRow) {
        return fail("Range(\"" + range.address + "\") of the With range leaves the sheet");
      }
      sheet = r->range.sheet;
      rect = Rect{first.first_row + rect.first_row - 1, first.first_col + rect.first_col - 1,
                  static_cast<uint32_t>(last_row), static_cast<uint32_t>(last_col)};
    }
  }
  // Both forms end as a single-area reference, so the protection, size and missing-sheet rules of
  // write_range_ref_value hold here as well.
  return write_range_ref_value(vm, RangeRef::single(std::move(sheet), rect), kind == MemberWrite::Formula,
                               std::move(value));
}

}  // namespace quorvel
