// OpenDocument spreadsheets (.ods): the tables of content.xml into sheet
// records.
#include "io/readers.h"
#include "io/xml_pull.h"
#include "types/unicode.h"

namespace quorvel {

namespace {

// Repeat counts: absent, unreadable and 0 all mean 1.
uint32_t repeat_attr(const XmlEv& ev, std::string_view name) {
  std::string_view v;
  if (!find_attr(ev, name, v)) return 1;
  uint32_t n = parse_u32(v).value_or(1);
  return n == 0 ? 1 : n;
}

// Spans: absent or unreadable mean 1; 0 stays 0.
uint32_t span_attr(const XmlEv& ev, std::string_view name) {
  std::string_view v;
  if (!find_attr(ev, name, v)) return 1;
  return parse_u32(v).value_or(1);
}

struct OdsCell {
  std::string value_type, value, boolean_value, date_value, time_value, text;
  uint32_t row = 0, col = 0;
};

std::string attr_text(const XmlEv& ev, std::string_view name) {
  std::string_view v;
  return find_attr(ev, name, v) ? std::string(v) : std::string();
}

// Spaces of one <text:s/> at most; longer runs are still bounded by the
// text budget.
constexpr uint32_t kMaxSpaceRun = 1u << 20;

void emit_ods_cell(std::vector<WorkbookSheet>& sheets, OdsCell& cell) {
  if (sheets.empty()) return;
  WorkbookSheet& sheet = sheets.back();
  const std::string& vt = cell.value_type;
  if (vt == "float" || vt == "currency" || vt == "percentage") {
    if (auto v = parse_number_cell(cell.value)) store_cell(sheet, cell.row, cell.col, std::move(*v));
  } else if (vt == "string") {
    // The text was charged as it was gathered.
    if (!cell.text.empty()) store_cell(sheet, cell.row, cell.col, SheetCell(std::move(cell.text)));
  } else if (vt == "boolean") {
    store_cell(sheet, cell.row, cell.col, SheetCell(cell.boolean_value == "true"));
  } else if (vt == "date") {
    if (auto v = parse_iso_datetime_cell(cell.date_value)) store_cell(sheet, cell.row, cell.col, std::move(*v));
  } else if (vt == "time") {
    if (auto v = parse_iso_duration_cell(cell.time_value)) store_cell(sheet, cell.row, cell.col, std::move(*v));
  }
}

// The walk over content.xml: one handler per event kind, each false once the
// text budget is spent.
struct OdsWalker {
  explicit OdsWalker(LoadLimits& l) : limits(l) {}

  LoadLimits& limits;
  std::vector<WorkbookSheet> sheets;
  bool in_table = false, in_para = false;
  uint32_t annotation_depth = 0;
  uint32_t row = 0, col = 0, row_step = 1, col_step = 1;
  uint32_t paragraphs = 0;  // paragraphs of the current cell so far
  std::string buf;          // text of the current cell
  OdsCell pending;
  bool has_pending = false;

  bool in_text() const { return in_table && in_para && annotation_depth == 0; }

  bool add_text(std::string_view s, uint64_t repeat) {
    if (!limits.charge_text(s.size() * repeat)) return false;
    for (uint64_t i = 0; i < repeat; ++i) buf.append(s);
    return true;
  }

  bool text(std::string_view s) { return !in_text() || add_text(s, 1); }

  bool end(std::string_view name) {
    if (name == "table") {
      in_table = false;
    } else if ((name == "table-cell" || name == "covered-table-cell") && in_table) {
      if (has_pending) {
        pending.text = buf;
        emit_ods_cell(sheets, pending);
        has_pending = false;
      }
      in_para = false;
    } else if (name == "p") {
      in_para = false;
    } else if (name == "annotation") {
      if (annotation_depth > 0) --annotation_depth;
    }
    return true;
  }

  // Start and empty-element tags.
  bool start(const XmlEv& ev) {
    std::string_view name = local_name(ev.name);
    bool empty_tag = ev.kind == XmlEvKind::Empty;
    if (name == "table") {
      start_table(ev);
    } else if (!in_table) {
      return true;
    } else if (name == "table-row") {
      has_pending = false;
      row += row_step;
      col = 0;
      col_step = 1;
      row_step = repeat_attr(ev, "number-rows-repeated");
    } else if (name == "table-cell" || name == "covered-table-cell") {
      start_cell(ev, name == "table-cell", empty_tag);
    } else if (name == "annotation") {
      if (!empty_tag) ++annotation_depth;
    } else if (annotation_depth > 0) {
      return true;  // a comment's paragraphs are not part of the value
    } else if (name == "p") {
      // The paragraphs of one cell are joined by line feeds.
      if (paragraphs++ > 0 && has_pending && !add_text("\n", 1)) return false;
      in_para = !empty_tag;
    } else if (in_text() && name == "s") {
      std::string_view c;
      uint64_t n = 1;
      if (find_attr(ev, "c", c)) n = parse_u32(c).value_or(1);
      return add_text(" ", std::min<uint64_t>(n, kMaxSpaceRun));
    } else if (in_text() && name == "tab") {
      return add_text("\t", 1);
    } else if (in_text() && name == "line-break") {
      return add_text("\n", 1);
    }
    return true;
  }

  void start_table(const XmlEv& ev) {
    WorkbookSheet sheet;
    std::string_view n;
    sheet.name = find_attr(ev, "name", n) ? to_lower(n) : std::string("sheet1");
    sheets.push_back(std::move(sheet));
    in_table = true;
    row = 0;
    row_step = 1;
    col = 0;
  }

  void start_cell(const XmlEv& ev, bool spanning, bool empty_tag) {
    if (has_pending) {
      pending.text.clear();
      emit_ods_cell(sheets, pending);
      has_pending = false;
    }
    uint32_t repeat = repeat_attr(ev, "number-columns-repeated");
    OdsCell cell;
    cell.value_type = attr_text(ev, "value-type");
    cell.value = attr_text(ev, "value");
    cell.boolean_value = attr_text(ev, "boolean-value");
    if (cell.value_type == "date") cell.date_value = attr_text(ev, "date-value");
    if (cell.value_type == "time") cell.time_value = attr_text(ev, "time-value");
    col += col_step;
    buf.clear();
    paragraphs = 0;
    annotation_depth = 0;
    if (spanning) {
      uint32_t cs = span_attr(ev, "number-columns-spanned");
      uint32_t rs = span_attr(ev, "number-rows-spanned");
      if ((cs > 1 || rs > 1) && !sheets.empty())
        sheets.back().merged.push_back(Rect{row, col, row + rs - 1u, col + cs - 1u});
    }
    cell.row = row;
    cell.col = col;
    if (empty_tag) {
      emit_ods_cell(sheets, cell);
      in_para = false;
    } else {
      pending = std::move(cell);
      has_pending = true;
    }
    col_step = repeat;
  }
};

}  // namespace

Result<std::vector<WorkbookSheet>> parse_ods_content(std::string_view xml, LoadLimits& limits) {
  OdsWalker w(limits);
  XmlIter it(xml);
  while (const XmlEv* ev = it.next_ev()) {
    bool ok = true;
    switch (ev->kind) {
      case XmlEvKind::Text:
        ok = w.text(ev->text);
        break;
      case XmlEvKind::End:
        ok = w.end(local_name(ev->name));
        break;
      case XmlEvKind::Start:
      case XmlEvKind::Empty:
        ok = w.start(*ev);
        break;
    }
    if (!ok || limits.text_exhausted) return fail(text_budget_message());
  }
  return std::move(w.sheets);
}

Result<std::vector<WorkbookSheet>> read_ods_archive(zip* za, LoadLimits& limits) {
  QV_TRY(std::string content, zip_read_text(za, "content.xml", limits.read));
  return parse_ods_content(content, limits);
}

Result<std::vector<WorkbookSheet>> read_ods(std::string_view path) {
  QV_TRY(ZipHandle za, zip_open_file(path));
  LoadLimits limits;
  return read_ods_archive(za.get(), limits);
}

}  // namespace quorvel
