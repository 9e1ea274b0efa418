// The two workbook readers and the helpers they share. Internal to src/io;
// read_workbook (workbook_io.h) is the way in from outside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/part_feed.h"
#include "io/stop_poll.h"
#include "io/xml_pull.h"
#include "io/zip_archive.h"
#include "types/result.h"
#include "types/workbook_sheet.h"

namespace quorvel {

// Text copied into cells per load (shared strings fan out to many cells).
inline constexpr uint64_t kTextBudget = 1024ull << 20;

// What a loaded cell takes in memory, text aside, as measured on loads of
// millions of cells (bench/bench_load_save.py): its map node and the
// allocator's share, while the load runs and after.
inline constexpr uint64_t kLoadBytesPerCell = 96;

// Per-load limits shared by the readers: bytes of parts read, bytes of text
// stored, and the memory the cells may take; and the host's stop.
struct LoadLimits {
  ReadBudget read;
  uint64_t text_left = kTextBudget;
  bool text_exhausted = false;
  // Bytes the load's cells may take (kLoadBytesPerCell each, and their text).
  uint64_t memory = UINT64_MAX;
  uint64_t cells = 0;  // cells read so far
  // Why the load ends early, once it must: its cells need more memory than it
  // may take, or the host asked for a stop (kInterrupted). The walkers store
  // nothing more once it is set.
  std::string halt;

  // Charges n bytes of stored text; false once the budget is spent.
  bool charge_text(uint64_t n) {
    if (n > text_left) {
      text_exhausted = true;
      return false;
    }
    text_left -= n;
    return true;
  }

  // Counts n cells about to be stored, and hears a stop (StopPoll). False,
  // `halt` set, once the cells would pass the memory, or on a stop.
  bool add_cells(uint64_t n) {
    cells += n;
    unsigned __int128 need = static_cast<unsigned __int128>(cells) * kLoadBytesPerCell + (kTextBudget - text_left);
    if (need > memory) return over_memory();
    return stop_.step(n) || stopped();
  }
  // Hears a stop between pieces of a part; false once the load must end
  // (`halt` set).
  bool keep_going() { return halted() ? false : stop_.keep_going() || stopped(); }
  bool halted() const { return !halt.empty(); }

 private:
  bool over_memory();
  bool stopped();
  StopPoll stop_;
};

std::string text_budget_message();
// A part whose text ends inside an open element (XmlIter::ended_inside):
// written out only in part, so what it would hold is not known.
inline constexpr std::string_view kPartCutShort = "the part is cut short: it ends inside an open element";
// A part in which no element starts (cut down to its declaration, or to
// nothing): not an empty part, but no XML at all (XmlIter::has_root).
inline constexpr std::string_view kPartNoRoot = "the part is not XML: no root element";
// A failure met while reading `part`, named by it once.
std::string part_failure(std::string_view part, std::string message);

// The two cell walkers read runs of usual cells straight from the text
// (scan_plain_cell, scan_plain_cell_tag, XmlIter::skip_wrapped_text). With
// `quick` off they read every cell through the XML events alone: the plain
// twin, which stores the same cells, and which tests compare them with.
struct WalkOptions {
  bool quick = true;
};

// Walks the XML events of one archive part as it is inflated, a piece at a
// time, so the whole text is never held; a large part is inflated on a worker
// thread meanwhile. on_event(ev, begin, end, iter) gets each event with its
// byte span in the part (and the iterator, to skip what it has no use for)
// and returns false to stop the walk (its own failure, reported by the
// caller). The result is the bytes read, or the part's failure, which names
// the part ("xl/sharedStrings.xml: Invalid checksum"); a stop the host asks
// for between pieces is one, and so is a text that ends inside an open
// element (kPartCutShort) or holds none (kPartNoRoot).
template <class OnEvent>
Result<uint64_t> walk_part(zip* za, std::string_view name, LoadLimits& limits, OnEvent&& on_event) {
  QV_TRY(PartFeed part, PartFeed::open(za, name, limits.read));
  std::string buf;
  XmlIter it(std::string_view(), true);
  while (!part.done()) {
    if (!limits.keep_going()) return fail(part_failure(name, limits.halt));
    // Keep the bytes not consumed yet, then add a piece behind them.
    buf.erase(0, buf.size() - it.unread() - part.held_back());
    if (Result<void> r = part.read_into(buf); !r) return fail(part_failure(name, r.error()));
    it.refill(std::string_view(buf.data(), buf.size() - part.held_back()), !part.done());
    for (;;) {
      size_t begin = it.consumed();
      const XmlEv* ev = it.next_ev();
      if (!ev) break;
      if (!on_event(*ev, begin, it.consumed(), it)) return part.size();
    }
  }
  if (it.ended_inside()) return fail(part_failure(name, std::string(kPartCutShort)));
  if (!it.has_root()) return fail(part_failure(name, std::string(kPartNoRoot)));
  return part.size();
}

// The readers put each sheet into `out` as they read it: after a failure
// `out` holds what was read, for the caller to free.
Result<void> read_xlsx_into(zip* za, LoadLimits& limits, std::vector<WorkbookSheet>& out, WalkOptions options = {});
Result<void> read_ods_into(zip* za, LoadLimits& limits, std::vector<WorkbookSheet>& out, WalkOptions options = {});
// The same, freeing what was read after a failure.
Result<std::vector<WorkbookSheet>> read_xlsx_archive(zip* za, LoadLimits& limits, WalkOptions options = {});
Result<std::vector<WorkbookSheet>> read_ods_archive(zip* za, LoadLimits& limits, WalkOptions options = {});

// Parsing of single parts, for the readers and for tests.
std::vector<std::string> parse_shared_strings(std::string_view xml);
// Worksheet part into sheet (name untouched); returns the bytes of text stored.
// A shared-string index past `shared` stores nothing here; a package's
// reader fails the load instead.
uint64_t parse_worksheet(std::string_view xml, const std::vector<std::string>& shared, WorkbookSheet& sheet,
                         LoadLimits& limits, WalkOptions options = {});
Result<std::vector<WorkbookSheet>> parse_ods_content(std::string_view xml, LoadLimits& limits,
                                                     WalkOptions options = {});

// The usual worksheet cell read straight from the text: "<c", attributes,
// then "/>", "></c>", "><v>value</v></c>" or "><is><t>text</t></is></c>",
// after optional ASCII blanks.
// The tag is read by scan_plain_attrs; only unprefixed attribute names and
// values with nothing to decode (no "&", no CR) are taken; r, t and s
// are the first of their names. Anything else, and a cell not whole in
// `in`, is left to the events.
struct PlainCell {
  enum class Body : uint8_t { None, Value, InlineText };
  bool has_r = false, has_t = false, has_s = false;
  Body body = Body::None;
  std::string_view r, t, s;
  std::string_view text;  // raw, between <v> and </v> or <t> and </t>
  size_t length = 0;      // bytes taken from `in`
};
// False, with `cell` in no defined state, when `in` does not start so.
bool scan_plain_cell(std::string_view in, PlainCell& cell);

// "B3" to (row, column), as the file format writes cell references.
std::optional<std::pair<uint32_t, uint32_t>> parse_cell_ref(std::string_view text);
std::optional<Rect> parse_merge_ref(std::string_view text);

// Decimal digits with at most one leading "+", within the width.
std::optional<uint32_t> parse_u32(std::string_view s);
std::optional<uint64_t> parse_u64(std::string_view s);

// A decimal number text as a cell: integer when whole and within +-2^63.
std::optional<SheetCell> parse_number_cell(std::string_view s);
// ISO dates and times ("2024-01-31", "2024-01-31T06:00:00", "12:00:00") and
// ISO durations ("PT12H30M00S") as day serials: whole days as integers.
std::optional<SheetCell> parse_iso_datetime_cell(std::string_view s);
std::optional<SheetCell> parse_iso_duration_cell(std::string_view s);

// What a number format shows of a number: a date (days, months or years),
// a date-time (a date and a time of day), or neither (a time alone, or a
// plain number).
enum class DateKind : uint8_t { None, Date, DateTime };

// The kind of a number format code. Outside quoted texts, escaped
// characters and [...] sections (but for the elapsed [h], [m] and [s]), it
// shows a date when it holds a day, month or year code (d, m, y) and a time
// when it holds an hour or second code (h, s); an m right after an hour,
// or right before a second, is minutes, and AM/PM and A/P are no codes.
DateKind date_kind(std::string_view code);

// A number of a cell whose format shows a date or a date-time, counted from
// the workbook's date system: `shift` (kDate1904Shift for the 1904 system,
// else 0) added, so it counts as the 1900 system does. Any other value as
// it is.
SheetCell rebase_days(SheetCell v, int64_t shift);
// The same, and then, as a date format shows it, a whole number of days
// naming 1900-01-01 to 9999-12-31 as that Date: a date-time, a time or a
// far date stays a number.
SheetCell date_cell(SheetCell v, int64_t shift);

// Stores a value, replacing one already there; cheap for ascending positions.
void store_cell(CellMap& cells, uint32_t row, uint32_t col, Variant value);
inline void store_cell(WorkbookSheet& sheet, uint32_t row, uint32_t col, Variant value) {
  store_cell(sheet.cells, row, col, std::move(value));
}
inline void store_cell(WorkbookSheet& sheet, uint32_t row, uint32_t col, SheetCell value) {
  store_cell(sheet.cells, row, col, sheet_cell_value(std::move(value)));
}

}  // namespace quorvel
