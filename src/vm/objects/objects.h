// The workbook object model as the interpreter sees it: references to ranges,
// worksheets and the workbook, the targets of With blocks, the clipboard, and
// the statements and expressions that read and write sheets. The statement
// executor and the expression evaluator route every such kind here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "parser/ast.h"
#include "types/result.h"
#include "types/variant.h"
#include "types/workbook_sheet.h"

namespace quorvel {

struct Vm;

// Cells of one sheet: one or more areas, in the order written; never merged.
struct RangeRef {
  std::string sheet;  // lower-case sheet key
  std::vector<Rect> areas;

  static RangeRef single(std::string sheet, Rect rect) { return RangeRef{std::move(sheet), {rect}}; }
};

// The value of an object variable.
struct ObjectRef {
  struct Range {
    RangeRef range;
  };
  struct Worksheet {
    std::string key;
  };
  struct Workbook {};
  struct Nothing {};
  std::variant<Range, Worksheet, Workbook, Nothing> data;
};

// One open With block's target.
struct WithValue {
  struct Range {
    RangeRef range;
  };
  struct Worksheet {
    std::string key;
  };
  struct Variable {
    std::string name;
  };
  struct Unmodelled {};
  std::variant<Range, Worksheet, Variable, Unmodelled> data;
};

// The values of a rectangle, row-major in one block.
struct CellGrid {
  size_t rows = 0;
  size_t cols = 0;
  std::vector<Variant> values;
  const Variant& at(size_t r, size_t c) const { return values[r * cols + c]; }
};

// Values captured by the last Copy.
struct ClipboardState {
  std::string source_text;
  std::string sheet;
  std::vector<Rect> areas;
  CellGrid grid;                     // the values of a single area
  std::vector<CellGrid> area_grids;  // each area's, when there are more
  uint32_t rows = 0;
  uint32_t cols = 0;
};

// Statements that act on the workbook: cell and range writes, copy and paste,
// protection, sheets, Set, With over a sheet, Application settings. The
// statement executor names each of these kinds and calls its overload.
Result<void> exec_object(Vm& vm, const vba::Stmt::CellWrite& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SetCalculation& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::ApplicationSet& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::RangeWrite& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::RangeCopy& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::ObjectCopy& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SetObject& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::RangePaste& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SheetPaste& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SheetProtect& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::RangeClear& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::RangeOffsetWrite& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::RangeDelete& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::RangeInsert& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::RangeSort& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::RangeName& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SheetCellWrite& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SheetRangeWrite& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::WithSheet& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SheetsAdd& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SheetDelete& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SheetActivate& s);
Result<void> exec_object(Vm& vm, const vba::Stmt::SheetRename& s);

// Names the sheet `key` by the text form of `name`, as ActiveSheet.Name = e
// does; a name another sheet has fails, naming it, and so does one a saved
// workbook may not hold (check_sheet_name).
Result<void> rename_sheet(Vm& vm, std::string_view key, const Variant& name);
// A member write `name.path = value` to an object variable: a range's Value
// or Formula, a sheet's Name; any other member is reported as skipped.
// Nothing when `name` holds no object: then a variable whose Set this run
// skipped fails as never set, and any other is left to the caller.
std::optional<Result<void>> write_object_member(Vm& vm, const std::string& name, std::span<const std::string> path,
                                                const vba::Expr& value);

// Expressions that read sheets and ranges, one overload per kind.
Result<Variant> read_object(Vm& vm, const vba::Expr::CellRead& e);
Result<Variant> read_object(Vm& vm, const vba::Expr::RangeRead& e);
Result<Variant> read_object(Vm& vm, const vba::Expr::RangeOffsetRead& e);
Result<Variant> read_object(Vm& vm, const vba::Expr::CellsFind& e);
Result<Variant> read_object(Vm& vm, const vba::Expr::SheetCellRead& e);
Result<Variant> read_object(Vm& vm, const vba::Expr::SheetRangeRead& e);
Result<Variant> read_object(Vm& vm, const vba::Expr::WorkbookRef& e);
Result<Variant> read_object(Vm& vm, const vba::Expr::CellEnd& e);

Result<ObjectRef> eval_object_expr(Vm& vm, const vba::ObjectExpr& object);
Result<WithValue> eval_with_target(Vm& vm, const vba::WithTarget& target);

// One rectangle from an A1 range or a defined name.
std::optional<Rect> resolve_range_addr(const Vm& vm, std::string_view address);
// Fails when the object variable holds Nothing.
Result<void> require_live_object(const Vm& vm, std::string_view name);
Result<uint32_t> to_cell_index(const Variant& value, std::string_view what);

Result<Variant> read_range_ref_value(Vm& vm, const RangeRef& range);
// A member path of a range variable read as a value: Value and Value2, Formula
// (the formula text, or a cell's value as text: always a String) and the
// members of range_member_value; any other fails as not supported.
Result<Variant> read_range_member(Vm& vm, const RangeRef& range, std::span<const std::string> path);
// A member path of a worksheet read as a value: its Name as spelled; any
// other member fails as not supported.
Result<Variant> read_sheet_member(const Vm& vm, const std::string& key, std::span<const std::string> path);
// A member path of the workbook: none is modelled, so each fails.
Result<Variant> read_workbook_member(std::span<const std::string> path);
// A member path read inside With of a target other than a variable: of a
// range as read_range_member reads it, of a worksheet as read_sheet_member
// does; of a target outside the model it fails, as it reads nothing.
Result<Variant> read_with_target(Vm& vm, const WithValue& target, std::span<const std::string> path);
// A member path read of a name that holds no object fails: ActiveCell and
// Selection, which the model does not keep, naming the read; the workbook's
// own names as read_workbook_member; any other name with Object required.
Result<Variant> read_unset_member(std::string_view name, std::span<const std::string> path);
// A member path of a range read as a value: Row, Column, Count, Address and
// Rows/Columns/Cells/Areas.Count; none for the members this model leaves Empty.
std::optional<Variant> range_member_value(const RangeRef& range, std::span<const std::string> path);
Result<void> write_range_ref_value(Vm& vm, const RangeRef& range, bool formula, Variant value);
// The notice of a With member write the model does not carry out (a
// formatting member, a target outside the model), decided before anything
// of the statement is evaluated; none when it writes or no With is open.
std::optional<std::string> with_member_skip(const Vm& vm, const vba::WithMember& member);
Result<void> write_with_member(Vm& vm, const vba::WithMember& member, Variant value);

}  // namespace quorvel
