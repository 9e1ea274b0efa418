// The clipboard: Copy captures values, Paste and PasteSpecial write them.
#pragma once

#include <string_view>
#include <vector>

#include "parser/ast.h"
#include "types/result.h"
#include "types/workbook_sheet.h"

namespace quorvel {

struct Vm;

// Captures the values of `areas` on `sheet` (a missing sheet reads as empty);
// reversed corners are put in order first. Fails only for a source too large
// to hold.
Result<void> copy_areas_to_clipboard(Vm& vm, std::string_view sheet, std::vector<Rect> areas,
                                     std::string_view source_text);

// Writes the clipboard at `destination` on the active sheet; every check runs
// before the first write.
Result<void> do_paste(Vm& vm, std::string_view destination, bool transpose);

Result<void> exec_range_copy(Vm& vm, const vba::Stmt::RangeCopy& s);
Result<void> exec_object_copy(Vm& vm, const vba::Stmt::ObjectCopy& s);
Result<void> exec_range_paste(Vm& vm, const vba::Stmt::RangePaste& s);
Result<void> exec_sheet_paste(Vm& vm, const vba::Stmt::SheetPaste& s);

}  // namespace quorvel
