// Workbook files: reading .xlsx / .xlsm / .ods into sheet records, and writing
// cell values as .xlsx or .ods. Neither side needs the interpreter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/cell_map.h"
#include "types/result.h"
#include "types/workbook_sheet.h"

namespace quorvel {

struct LoadOptions {
  // Bytes the cells read may take before the load fails (with "(os error
  // 12)"); by default load_memory_limit().
  std::optional<uint64_t> memory;
};

// Reads the file's sheets in file order; the format follows the lower-cased
// extension (.ods, .xlsx, .xlsm). An empty list is no failure here. The caller
// refuses paths holding NUL before calling. The host's stop (ask_interrupt)
// is heard every few milliseconds on the calling thread and fails the load
// with kInterrupted. A failed load keeps nothing: what it had read is freed,
// a large part of it on a thread of its own, so the failure is not held up.
Result<std::vector<WorkbookSheet>> read_workbook(std::string_view path, const LoadOptions& options = {});

// Frees sheets that are not wanted after all (a load stopped once it had
// read them): many cells are freed on a thread of their own, which takes
// seconds for tens of millions, so the caller goes on at once.
void discard_sheets(std::vector<WorkbookSheet> sheets);

// The memory a load's cells may take: half the machine's physical memory,
// or, when less, what the process's address-space limit leaves above what
// it holds now (less room for the load's threads).
uint64_t load_memory_limit();

// One sheet to save: its name and its cells (not owned).
using SheetToSave = std::pair<std::string, const CellMap*>;

// Fails, naming the sheet, when the path would be saved as .xlsx and a sheet
// name is one other readers refuse there (check_sheet_name).
Result<void> check_sheet_names(std::string_view path, const std::vector<SheetToSave>& sheets);

// Writes the sheets (in the given order; a null map saves an empty sheet)
// as OpenDocument when the lower-cased path ends in ".ods", otherwise as xlsx.
// The archive is built in memory, written to a temporary file beside the
// target (`path` with its symlinks followed) and renamed over it, so a failed
// save leaves any previous file intact. An existing target that is not a
// regular file (a directory, FIFO or device) is refused, and so are the
// names check_sheet_names refuses, before anything is written. The host's
// stop is heard every few milliseconds on the calling thread: the save then
// fails with kInterrupted as any failed save does, its temporary file gone.
Result<void> save_workbook(std::string_view path, const std::vector<SheetToSave>& sheets);

}  // namespace quorvel
