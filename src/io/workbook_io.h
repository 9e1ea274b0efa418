// Workbook files: reading .xlsx / .xlsm / .ods into sheet records, and writing
// cell values as .xlsx or .ods. Neither side needs the interpreter.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/cell_map.h"
#include "types/result.h"
#include "types/workbook_sheet.h"

namespace quorvel {

// Reads the file's sheets in file order; the format follows the lower-cased
// extension (.ods, .xlsx, .xlsm). An empty list is no failure here. The caller
// refuses paths holding NUL before calling.
Result<std::vector<WorkbookSheet>> read_workbook(std::string_view path);

// One sheet to save: its name and its cells (not owned).
using SheetToSave = std::pair<std::string, const CellMap*>;

// Fails, naming the sheet, when the path would be saved as .xlsx and a sheet
// name is one other readers refuse there: empty, longer than 31 characters,
// holding any of : \ / ? * [ ], or beginning or ending with an apostrophe.
Result<void> check_sheet_names(std::string_view path, const std::vector<SheetToSave>& sheets);

// Writes the sheets (in the given order; a null map saves an empty sheet)
// as OpenDocument when the lower-cased path ends in ".ods", otherwise as xlsx.
// The archive is built in memory, written to a temporary file beside the
// target (`path` with its symlinks followed) and renamed over it, so a failed
// save leaves any previous file intact. An existing target that is not a
// regular file (a directory, FIFO or device) is refused, and so are the
// names check_sheet_names refuses, before anything is written.
Result<void> save_workbook(std::string_view path, const std::vector<SheetToSave>& sheets);

}  // namespace quorvel
