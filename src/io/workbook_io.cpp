#include "io/workbook_io.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "io/quiet_thread.h"
#include "io/readers.h"
#include "io/writers.h"
#include "io/zip_archive.h"
#include "types/interrupt.h"
#include "types/sheet_name.h"
#include "types/unicode.h"

namespace quorvel {

namespace {

// Room the address-space limit keeps for what a load holds besides its
// cells: its worker threads' stacks and allocator arenas, its pieces of text.
constexpr uint64_t kLoadThreadRoom = 256ull << 20;
// A failed load's cells are freed where it failed up to this many; more
// take a thread of their own.
constexpr uint64_t kFreeHereCells = 1u << 18;

// Bytes of address space the process holds now, 0 when unknown.
uint64_t address_space_used() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return 0;
  std::string_view text(buf, static_cast<size_t>(n));
  std::optional<uint64_t> pages = parse_u64(text.substr(0, text.find(' ')));
  long page = sysconf(_SC_PAGE_SIZE);
  return pages && page > 0 ? *pages * static_cast<uint64_t>(page) : 0;
}

}  // namespace

void discard_sheets(std::vector<WorkbookSheet> sheets) {
  uint64_t cells = 0;
  for (const WorkbookSheet& s : sheets) cells += s.cells.size();
  if (cells <= kFreeHereCells) return;
  std::thread t = start_quiet_thread([doomed = std::move(sheets)]() mutable { doomed.clear(); });
  if (t.joinable()) t.detach();
}

// Bytes the allocator holds free for reuse: address space counted as held
// that a load's cells may still take.
uint64_t allocator_free_bytes() {
#ifdef __GLIBC__
  return mallinfo2().fordblks;
#else
  return 0;
#endif
}

uint64_t load_memory_limit() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGE_SIZE);
  uint64_t limit = pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2 : UINT64_MAX;
  struct rlimit as {};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    uint64_t used = address_space_used();
    uint64_t held = used - std::min(used, allocator_free_bytes()) + kLoadThreadRoom;
    limit = std::min<uint64_t>(limit, as.rlim_cur > held ? as.rlim_cur - held : 0);
  }
  return limit;
}

Result<std::vector<WorkbookSheet>> read_workbook(std::string_view path, const LoadOptions& options) {
  if (path.find('\0') != std::string_view::npos) return fail("path holds a NUL character");
  std::string lower = to_lower(path);
  bool ods = lower.ends_with(".ods");
  if (!ods && !lower.ends_with(".xlsx") && !lower.ends_with(".xlsm"))
    return fail("unsupported file format: " + std::string(path));
  QV_TRY(ZipHandle za, zip_open_file(path));
  LoadLimits limits;
  limits.memory = options.memory.value_or(load_memory_limit());
  std::vector<WorkbookSheet> sheets;
  Result<void> r = ods ? read_ods_into(za.get(), limits, sheets) : read_xlsx_into(za.get(), limits, sheets);
  if (!r) {
    // A stop is answered at once; after any other failure the memory is
    // given back before the caller goes on (and perhaps loads again).
    if (limits.halt == kInterrupted) discard_sheets(std::move(sheets));
    sheets.clear();
    return fail(std::move(r).error());
  }
  return sheets;
}

namespace {

bool saves_as_ods(std::string_view path) { return to_lower(path).ends_with(".ods"); }

}  // namespace

Result<void> check_sheet_names(std::string_view path, const std::vector<SheetToSave>& sheets) {
  if (saves_as_ods(path)) return {};
  for (const auto& [name, cells] : sheets) QV_TRY_VOID(check_sheet_name(name));
  return {};
}

Result<void> save_workbook(std::string_view path, const std::vector<SheetToSave>& sheets) {
  if (path.find('\0') != std::string_view::npos) return fail("path holds a NUL character");
  QV_TRY_VOID(check_sheet_names(path, sheets));
  bool ods = saves_as_ods(path);
  StopPoll stop;
  QV_TRY(std::string bytes, ods ? build_ods_package(sheets, stop) : build_xlsx_package(sheets, stop));
  return replace_file(path, bytes, &stop);
}

}  // namespace quorvel
