#include "io/workbook_io.h"

#include "io/readers.h"
#include "io/writers.h"
#include "io/zip_archive.h"
#include "types/unicode.h"

namespace quorvel {

Result<std::vector<WorkbookSheet>> read_workbook(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("path holds a NUL character");
  std::string lower = to_lower(path);
  if (lower.ends_with(".ods")) return read_ods(path);
  if (lower.ends_with(".xlsx") || lower.ends_with(".xlsm")) return read_xlsx(path);
  return fail("unsupported file format: " + std::string(path));
}

Result<void> save_workbook(std::string_view path, const std::vector<SheetToSave>& sheets) {
  if (path.find('\0') != std::string_view::npos) return fail("path holds a NUL character");
  bool ods = to_lower(path).ends_with(".ods");
  QV_TRY(std::string bytes, ods ? build_ods_package(sheets) : build_xlsx_package(sheets));
  return replace_file(path, bytes);
}

}  // namespace quorvel
