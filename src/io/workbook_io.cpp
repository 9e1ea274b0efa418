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

namespace {

bool saves_as_ods(std::string_view path) { return to_lower(path).ends_with(".ods"); }

}  // namespace

Result<void> check_sheet_names(std::string_view path, const std::vector<SheetToSave>& sheets) {
  if (saves_as_ods(path)) return {};
  for (const auto& [name, cells] : sheets) {
    auto refuse = [&](std::string_view why) -> Result<void> {
      return fail("Sheet name '" + name + "' cannot be saved as .xlsx: " + std::string(why));
    };
    if (name.empty()) return fail("A sheet with an empty name cannot be saved as .xlsx");
    if (utf8_length(name) > 31) return refuse("it is longer than 31 characters");
    if (name.find_first_of(":\\/?*[]") != std::string::npos) {
      return refuse("it holds one of : \\ / ? * [ ]");
    }
    if (name.front() == '\'' || name.back() == '\'') return refuse("it begins or ends with an apostrophe");
  }
  return {};
}

Result<void> save_workbook(std::string_view path, const std::vector<SheetToSave>& sheets) {
  if (path.find('\0') != std::string_view::npos) return fail("path holds a NUL character");
  QV_TRY_VOID(check_sheet_names(path, sheets));
  bool ods = saves_as_ods(path);
  QV_TRY(std::string bytes, ods ? build_ods_package(sheets) : build_xlsx_package(sheets));
  return replace_file(path, bytes);
}

}  // namespace quorvel
