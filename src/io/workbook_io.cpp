#include "io/workbook_io.h"

namespace quorvel {

Result<std::vector<WorkbookSheet>> read_workbook(std::string_view path) {
  return fail("unsupported file format: " + std::string(path));
}

Result<void> save_workbook(std::string_view, const std::vector<SheetToSave>&) {
  return fail("saving workbooks is not available yet");
}

}  // namespace quorvel
