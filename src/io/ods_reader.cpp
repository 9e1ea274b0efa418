// OpenDocument spreadsheets (.ods): the tables of content.xml into sheet
// records.
#include <algorithm>
#include <array>
#include <cstring>

#include "io/cell_sink.h"
#include "io/ods_styles.h"
#include "io/readers.h"
#include "io/xml_pull.h"
#include "types/unicode.h"

namespace quorvel {

namespace {

// Positions are counted in 64 bits; a cell past this row or column is not
// stored rather than wrapped onto the first ones.
constexpr uint64_t kMaxPos = UINT32_MAX;

// Runs of columns whose default style shows something, kept per table; past
// these, further columns count as having none.
constexpr size_t kMaxColumnStyles = 1u << 16;

// Repeat counts: absent, unreadable and 0 all mean 1.
uint32_t repeat_attr(const XmlEv& ev, std::string_view name) {
  std::string_view v;
  if (!find_attr(ev, name, v)) return 1;
  uint32_t n = parse_u32(v).value_or(1);
  return n == 0 ? 1 : n;
}

// Last row or column of a span starting at `first`, when it has one.
std::optional<uint32_t> span_last(uint64_t first, uint32_t span) {
  if (span == 0) {
    if (first == 0 || first - 1 > kMaxPos) return std::nullopt;
    return static_cast<uint32_t>(first - 1);
  }
  uint64_t last = first + span - 1;
  if (last > kMaxPos) return std::nullopt;
  return static_cast<uint32_t>(last);
}

uint64_t add_sat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

struct OdsCell {
  std::optional<SheetCell> value;  // of every type but strings, read from the start tag
  bool is_string = false;          // then the value is the gathered text
  std::string text;
  uint64_t row = 0, col = 0;
  uint64_t repeat = 1;  // columns the cell covers
  size_t begin = 0;     // offset of its start tag in content.xml
};

// The attributes of a cell's start tag, each the first of its local name,
// found in one walk over the tag. Only the seen mask is reset between cells.
class OdsCellAttrs {
 public:
  enum Slot {
    kValueType,
    kValue,
    kBooleanValue,
    kDateValue,
    kTimeValue,
    kRepeated,
    kColsSpanned,
    kRowsSpanned,
    kStyleName,
    kSlots
  };

  OdsCellAttrs() = default;
  explicit OdsCellAttrs(const XmlEv& ev) {
    for (size_t i = 0; i < ev.attr_count; ++i) take(local_name(ev.attrs[i].name), ev.attrs[i].value);
  }

  void reset() { seen_ = 0; }
  void take(std::string_view name, std::string_view v) { take_slot(slot_of(name), v); }
  // A slot below 0 is an attribute of no interest.
  void take_slot(int slot, std::string_view v) {
    if (slot < 0 || has(slot)) return;
    seen_ |= 1u << slot;
    values_[slot] = v;
  }
  bool has(int slot) const { return (seen_ >> slot) & 1u; }
  // Empty when absent.
  std::string_view operator[](int slot) const { return has(slot) ? values_[slot] : std::string_view(); }

  static int slot_of(std::string_view name) {
    if (name == "value-type") return kValueType;
    if (name == "value") return kValue;
    if (name == "boolean-value") return kBooleanValue;
    if (name == "date-value") return kDateValue;
    if (name == "time-value") return kTimeValue;
    if (name == "number-columns-repeated") return kRepeated;
    if (name == "number-columns-spanned") return kColsSpanned;
    if (name == "number-rows-spanned") return kRowsSpanned;
    if (name == "style-name") return kStyleName;
    return -1;
  }

 private:
  std::string_view values_[kSlots];
  unsigned seen_ = 0;
};

// The usual cell's start tag read straight from the text: "<table:table-cell"
// and then plain attributes (scan_plain_attrs) whose values need no decoding.
// Gives the tag's length, or 0 when the events must read it (another shape,
// or a tag not whole in `in`).
size_t scan_plain_cell_tag(std::string_view in, OdsCellAttrs& attrs, bool& empty_tag) {
  constexpr std::string_view kOpen = "<table:table-cell";
  if (!in.starts_with(kOpen)) return 0;
  in.remove_prefix(kOpen.size());
  if (in.empty() || (in[0] != ' ' && in[0] != '>' && in[0] != '/')) return 0;
  // The names office suites write on most cells, and the slots they fill.
  static constexpr int kKnownSlots[] = {OdsCellAttrs::kValueType,    OdsCellAttrs::kValue,
                                        OdsCellAttrs::kValueType,    OdsCellAttrs::kStyleName,
                                        OdsCellAttrs::kBooleanValue, OdsCellAttrs::kDateValue,
                                        OdsCellAttrs::kTimeValue,    OdsCellAttrs::kRepeated};
  auto take = [&](const PlainAttr& a) {
    if (a.decode) return false;
    attrs.take_slot(a.known >= 0 ? kKnownSlots[a.known] : OdsCellAttrs::slot_of(local_name(a.name)), a.value);
    return true;
  };
  size_t tag = scan_plain_attrs(in, empty_tag, take, "office:value-type", "office:value", "calcext:value-type",
                                "table:style-name", "office:boolean-value", "office:date-value", "office:time-value",
                                "table:number-columns-repeated");
  return tag == 0 ? 0 : kOpen.size() + tag;
}

// Repeat counts: absent, unreadable and 0 all mean 1.
uint32_t repeat_count(bool present, std::string_view v) {
  if (!present) return 1;
  uint32_t n = parse_u32(v).value_or(1);
  return n == 0 ? 1 : n;
}

// Spans: absent or unreadable mean 1; 0 stays 0.
uint32_t span_count(bool present, std::string_view v) { return present ? parse_u32(v).value_or(1) : 1; }

// The value a start tag gives, for every type but strings. A date is read as
// .xlsx reads a number in a date format, by what its data style shows
// (`shows`, asked only of dates): a whole day in a date style is a Date; in
// a style with a time part, or a style that shows no date, a number,
// midnight included. A date without such a style is a Date when it is
// written without a time part.
template <class Shows>
std::optional<SheetCell> ods_typed_value(const OdsCellAttrs& a, Shows&& shows) {
  std::string_view vt = a[OdsCellAttrs::kValueType];
  if (vt == "float" || vt == "currency" || vt == "percentage") return parse_number_cell(a[OdsCellAttrs::kValue]);
  if (vt == "boolean") return SheetCell(a[OdsCellAttrs::kBooleanValue] == "true");
  if (vt == "date") {
    std::string_view text = a[OdsCellAttrs::kDateValue];
    std::optional<SheetCell> v = parse_iso_datetime_cell(text);
    if (!v) return v;
    std::optional<DateKind> kind = shows();
    bool date = kind ? *kind == DateKind::Date : text.find_first_of("Tt :") == std::string_view::npos;
    return date ? date_cell(std::move(*v), 0) : std::move(v);
  }
  if (vt == "time") return parse_iso_duration_cell(a[OdsCellAttrs::kTimeValue]);
  return std::nullopt;
}

// Spaces of one <text:s/> at most; longer runs are still bounded by the
// text budget.
constexpr uint32_t kMaxSpaceRun = 1u << 20;

std::optional<Variant> ods_value(OdsCell& cell) {
  // The text was charged as it was gathered.
  if (cell.is_string) return cell.text.empty() ? std::nullopt : std::optional<Variant>(std::move(cell.text));
  if (!cell.value) return std::nullopt;
  return sheet_cell_value(std::move(*cell.value));
}

uint64_t text_bytes(const Variant& v) {
  const auto* s = v.get_if<std::string>();
  return s ? s->size() : 0;
}

// A value stored on a run of columns of the current row, kept to store it
// again on the rows that repeat this one.
struct OdsRun {
  uint32_t col = 0;
  uint64_t count = 0;
  Variant value;
};

// The walk over content.xml: one handler per event kind, each false once a
// budget is spent (the message in `error`).
struct OdsWalker {
  OdsWalker(std::vector<WorkbookSheet>& out, LoadLimits& l, WalkOptions o, OdsDataStyles& s)
      : sheets(out), limits(l), options(o), styles(s) {}

  std::vector<WorkbookSheet>& sheets;
  LoadLimits& limits;
  WalkOptions options;
  // The data styles, which content.xml's automatic styles add to before its
  // tables; cells of the date type are read by them.
  OdsDataStyles& styles;
  bool in_styles = false;
  std::string last_style;  // cells of a run repeat their style
  std::optional<DateKind> last_shows;
  // The current row's default cell style, when it has one, and the
  // columns' that show something, in order.
  bool row_styled = false;
  std::optional<DateKind> row_shows;
  struct ColumnStyle {
    uint64_t first = 0, last = 0;
    DateKind shows = DateKind::None;
  };
  std::vector<ColumnStyle> column_styles;
  uint64_t next_column = 1;
  // The last sheet's cells go through it; the walker, and so the sink, is
  // gone before `sheets` is.
  std::optional<CellSink> sink;
  std::string error;
  bool in_table = false, in_para = false;
  uint32_t annotation_depth = 0;
  uint64_t row = 0, col = 0, row_step = 1, col_step = 1;
  uint32_t paragraphs = 0;  // paragraphs of the current cell so far
  std::string buf;          // text of the current cell
  OdsCell pending;
  bool has_pending = false;
  // Values of the current row when it repeats, and what one copy of them costs.
  std::vector<OdsRun> runs;
  uint64_t run_bytes = 0, run_text = 0;

  bool in_text() const { return in_table && in_para && annotation_depth == 0; }

  bool text_spent() {
    error = text_budget_message();
    return false;
  }

  bool add_text(std::string_view s, uint64_t repeat) {
    if (!limits.charge_text(s.size() * repeat)) return text_spent();
    for (uint64_t i = 0; i < repeat; ++i) buf.append(s);
    return true;
  }

  // Copies of repeated cells cost what the file would have spent writing
  // them out: part bytes from the read budget, text from the text budget.
  bool charge_copies(uint64_t bytes, uint64_t text, uint64_t copies) {
    unsigned __int128 b = static_cast<unsigned __int128>(bytes) * copies;
    if (b > limits.read.remaining) {
      limits.read.exhausted = true;
      error = "content.xml: repeated cells exceed " + std::to_string(kLoadBudget >> 20) + " MiB in total";
      return false;
    }
    limits.read.remaining -= static_cast<uint64_t>(b);
    unsigned __int128 t = static_cast<unsigned __int128>(text) * copies;
    if (t > limits.text_left) {
      limits.text_exhausted = true;
      return text_spent();
    }
    return limits.charge_text(static_cast<uint64_t>(t)) || text_spent();
  }

  // Stores a finished cell on every column it covers; `end` is the offset
  // just past its element.
  bool emit(OdsCell& cell, size_t end) {
    if (sheets.empty()) return true;
    std::optional<Variant> v = ods_value(cell);
    if (!v || cell.row > kMaxPos || cell.col > kMaxPos) return true;
    uint64_t count = std::min(cell.repeat, kMaxPos - cell.col + 1);
    uint64_t bytes = std::max<uint64_t>(end - cell.begin, 1);
    uint64_t text = text_bytes(*v);
    if (count > 1 && !charge_copies(bytes, text, count - 1)) return false;
    auto r = static_cast<uint32_t>(cell.row);
    auto c = static_cast<uint32_t>(cell.col);
    for (uint64_t k = 1; k < count; ++k) {
      if (!limits.add_cells(1)) return halted();
      sink->put(r, static_cast<uint32_t>(c + k), *v);
    }
    if (!limits.add_cells(1)) return halted();
    if (row_step > 1) {
      run_bytes = add_sat(run_bytes, bytes * count);
      run_text = add_sat(run_text, text * count);
      runs.push_back(OdsRun{c, count, *v});
    }
    sink->put(r, c, std::move(*v));
    return true;
  }

  bool halted() {
    error = part_failure("content.xml", limits.halt);
    return false;
  }

  // Stores the values of a repeated row on the rows it repeats onto.
  bool finish_row() {
    if (runs.empty()) return true;
    uint64_t extra = row >= kMaxPos ? 0 : std::min(row_step - 1, kMaxPos - row);
    bool ok = extra == 0 || charge_copies(run_bytes, run_text, extra);
    for (uint64_t r = row + 1; ok && r <= row + extra; ++r) {
      for (const OdsRun& run : runs) {
        for (uint64_t k = 0; ok && k < run.count; ++k) {
          ok = limits.add_cells(1) || halted();
          if (ok) sink->put(static_cast<uint32_t>(r), static_cast<uint32_t>(run.col + k), run.value);
        }
      }
    }
    runs.clear();
    run_bytes = run_text = 0;
    return ok;
  }

  bool text(std::string_view s) { return !in_text() || add_text(s, 1); }

  // One event spanning content.xml from `begin` to `end`.
  bool on(const XmlEv& ev, size_t begin, size_t end_at, XmlIter& it) {
    if (ev.kind == XmlEvKind::Text) return text(ev.text);
    std::string_view name = local_name(ev.name);
    bool ok = ev.kind == XmlEvKind::End ? end(name, end_at) : start(ev, name, begin, end_at, it);
    if (ok && (name == "table-cell" || name == "table-row")) return plain_cells(it);
    return ok;
  }

  // The run of usual cells ahead, read without events. Blanks between them
  // are text events that change nothing while no paragraph is open.
  bool plain_cells(XmlIter& it) {
    OdsCellAttrs attrs;
    for (;;) {
      if (!options.quick || !in_table || in_text() || limits.halted()) return true;
      std::string_view in = it.view();
      size_t blanks = 0;
      while (blanks < in.size() && xml_blank(in[blanks])) ++blanks;
      attrs.reset();
      bool empty_tag = false;
      size_t tag = scan_plain_cell_tag(in.substr(blanks), attrs, empty_tag);
      if (tag == 0) return true;
      size_t begin = it.consumed() + blanks;
      it.skip(blanks + tag, empty_tag ? 0 : 1);
      if (!start_cell(attrs, true, empty_tag, begin, it.consumed(), it)) return false;
    }
  }

  // End tags; `end` is the offset just past the tag.
  bool end(std::string_view name, size_t end) {
    if (name == "table") {
      in_table = false;
      return finish_row();
    }
    if ((name == "table-cell" || name == "covered-table-cell") && in_table) {
      in_para = false;
      if (has_pending) {
        pending.text.swap(buf);
        has_pending = false;
        return emit(pending, end);
      }
    } else if (name == "table-row" && in_table) {
      return finish_row();
    } else if (name == "p") {
      in_para = false;
    } else if (name == "annotation") {
      if (annotation_depth > 0) --annotation_depth;
    } else if (in_styles) {
      if (name == "automatic-styles") in_styles = false;
      else styles.end(name);
    }
    return true;
  }

  // Start and empty-element tags (`name` is the local name); the tag spans
  // content.xml from `begin` to `end`.
  bool start(const XmlEv& ev, std::string_view name, size_t begin, size_t end, XmlIter& it) {
    bool empty_tag = ev.kind == XmlEvKind::Empty;
    if (name == "table") {
      if (!finish_row()) return false;
      start_table(ev);
    } else if (!in_table) {
      if (in_styles) styles.start(ev, name);
      else in_styles = name == "automatic-styles" && !empty_tag;
    } else if (name == "table-row") {
      has_pending = false;
      if (!finish_row()) return false;
      row = add_sat(row, row_step);
      col = 0;
      col_step = 1;
      start_row(ev);
    } else if (name == "table-column") {
      start_column(ev);
    } else if (name == "table-cell" || name == "covered-table-cell") {
      return start_cell(OdsCellAttrs(ev), name == "table-cell", empty_tag, begin, end, it);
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

  // Every cell of the last sheet is in its store afterwards.
  void finish_sheet() {
    if (sink) sink->finish();
    sink.reset();
  }

  // The repeat count and default cell style of a row, in one walk over its
  // attributes.
  void start_row(const XmlEv& ev) {
    const XmlAttr *repeated = nullptr, *style = nullptr;
    for (size_t i = 0; i < ev.attr_count && !(repeated && style); ++i) {
      std::string_view name = local_name(ev.attrs[i].name);
      if (!repeated && name == "number-rows-repeated") repeated = &ev.attrs[i];
      else if (!style && name == "default-cell-style-name") style = &ev.attrs[i];
    }
    uint32_t n = repeated ? parse_u32(repeated->value).value_or(1) : 1;
    row_step = n == 0 ? 1 : n;
    row_styled = style != nullptr;
    if (style) row_shows = style_shows(style->value);
  }

  std::optional<DateKind> style_shows(std::string_view style) {
    if (style != last_style) {
      last_style.assign(style);
      last_shows = styles.shows(style);
    }
    return last_shows;
  }

  // A column, or a run of them, and its default cell style.
  void start_column(const XmlEv& ev) {
    uint64_t first = next_column;
    next_column = add_sat(next_column, repeat_attr(ev, "number-columns-repeated"));
    std::string_view style;
    if (!find_attr(ev, "default-cell-style-name", style)) return;
    std::optional<DateKind> shows = style_shows(style);
    if (!shows) return;
    if (!column_styles.empty() && column_styles.back().last + 1 == first && column_styles.back().shows == *shows) {
      column_styles.back().last = next_column - 1;
    } else if (column_styles.size() < kMaxColumnStyles) {
      column_styles.push_back(ColumnStyle{first, next_column - 1, *shows});
    }
  }

  // What the data style of a cell at `col` shows: its own style's, else
  // its row's default style's, else its column's. Asked of dates alone, and
  // kept off the path of the other cells.
  [[gnu::noinline]] std::optional<DateKind> cell_shows(const OdsCellAttrs& attrs) {
    if (attrs.has(OdsCellAttrs::kStyleName)) return style_shows(attrs[OdsCellAttrs::kStyleName]);
    if (row_styled) return row_shows;
    auto after = std::upper_bound(column_styles.begin(), column_styles.end(), col,
                                  [](uint64_t c, const ColumnStyle& s) { return c < s.first; });
    if (after == column_styles.begin() || std::prev(after)->last < col) return std::nullopt;
    return std::prev(after)->shows;
  }

  void start_table(const XmlEv& ev) {
    column_styles.clear();
    next_column = 1;
    row_styled = false;
    WorkbookSheet sheet;
    std::string_view n;
    sheet.name = find_attr(ev, "name", n) ? std::string(n) : std::string("sheet1");
    finish_sheet();
    sheets.push_back(std::move(sheet));
    sink.emplace(sheets.back().cells);
    in_table = true;
    row = 0;
    row_step = 1;
    col = 0;
  }

  bool start_cell(const OdsCellAttrs& attrs, bool spanning, bool empty_tag, size_t begin, size_t end,
                  XmlIter& it) {
    if (has_pending) {
      pending.text.clear();
      has_pending = false;
      if (!emit(pending, begin)) return false;
    }
    // The pending record is reused: its strings keep their capacity.
    OdsCell& cell = pending;
    cell.repeat = repeat_count(attrs.has(OdsCellAttrs::kRepeated), attrs[OdsCellAttrs::kRepeated]);
    cell.begin = begin;
    cell.is_string = attrs[OdsCellAttrs::kValueType] == "string";
    cell.text.clear();
    col = add_sat(col, col_step);
    if (cell.is_string) cell.value.reset();
    else cell.value = ods_typed_value(attrs, [&] { return cell_shows(attrs); });
    buf.clear();
    paragraphs = 0;
    annotation_depth = 0;
    if (spanning && !sheets.empty() && row <= kMaxPos && col <= kMaxPos) {
      uint32_t cs = span_count(attrs.has(OdsCellAttrs::kColsSpanned), attrs[OdsCellAttrs::kColsSpanned]);
      uint32_t rs = span_count(attrs.has(OdsCellAttrs::kRowsSpanned), attrs[OdsCellAttrs::kRowsSpanned]);
      auto last_row = span_last(row, rs);
      auto last_col = span_last(col, cs);
      if ((cs > 1 || rs > 1) && last_row && last_col)
        sheets.back().merged.push_back(
            Rect{static_cast<uint32_t>(row), static_cast<uint32_t>(col), *last_row, *last_col});
    }
    cell.row = row;
    cell.col = col;
    col_step = cell.repeat;
    if (empty_tag) {
      in_para = false;
      return emit(cell, end);
    }
    has_pending = true;
    // The usual cell holds one plain paragraph: a typed cell's only displays
    // the value its attributes hold; a string cell's is its text.
    std::optional<std::string_view> para;
    if (options.quick) para = it.skip_wrapped_text("<text:p>", "</text:p></table:table-cell>", "", 1);
    if (!para) return true;
    if (cell.is_string &&
        !(xml_needs_decoding(*para) ? add_text(xml_unescape(*para), 1) : add_text(*para, 1)))
      return false;
    return this->end("table-cell", it.consumed());
  }
};

}  // namespace

Result<std::vector<WorkbookSheet>> parse_ods_content(std::string_view xml, LoadLimits& limits, WalkOptions options) {
  std::vector<WorkbookSheet> sheets;
  {
    OdsDataStyles styles;
    OdsWalker w(sheets, limits, options, styles);
    XmlIter it(xml);
    for (;;) {
      size_t begin = it.consumed();
      const XmlEv* ev = it.next_ev();
      if (!ev) break;
      if (!w.on(*ev, begin, it.consumed(), it)) return fail(std::move(w.error));
    }
    w.finish_sheet();
    if (it.ended_inside()) return fail(part_failure("content.xml", std::string(kPartCutShort)));
    if (!it.has_root()) return fail(part_failure("content.xml", std::string(kPartNoRoot)));
  }
  return sheets;
}

Result<void> read_ods_into(zip* za, LoadLimits& limits, std::vector<WorkbookSheet>& out, WalkOptions options) {
  // The common styles may be absent, or held in a form no reader here
  // takes: then only content.xml's own styles are known. Damage to them
  // fails the load, as it would show dates as numbers.
  OdsDataStyles styles;
  constexpr std::string_view kStyles = "styles.xml";
  if (zip_entry_form(za, kStyles) == EntryForm::Readable) {
    bool common = false;
    QV_TRY_VOID(walk_part(za, kStyles, limits, [&](const XmlEv& ev, size_t, size_t, XmlIter&) {
      if (ev.kind == XmlEvKind::Text) return true;
      std::string_view name = local_name(ev.name);
      if (name == "styles") common = ev.kind == XmlEvKind::Start;
      else if (common && ev.kind == XmlEvKind::End) styles.end(name);
      else if (common) styles.start(ev, name);
      return true;
    }));
  }
  // The walker, and with it the last sheet's sink, is gone before the
  // caller sees `out`.
  OdsWalker w(out, limits, options, styles);
  bool ok = true;
  QV_TRY_VOID(walk_part(za, "content.xml", limits, [&](const XmlEv& ev, size_t begin, size_t end, XmlIter& it) {
    return ok = w.on(ev, begin, end, it);
  }));
  if (!ok) return fail(part_failure("content.xml", std::move(w.error)));
  w.finish_sheet();
  return {};
}

Result<std::vector<WorkbookSheet>> read_ods_archive(zip* za, LoadLimits& limits, WalkOptions options) {
  std::vector<WorkbookSheet> out;
  QV_TRY_VOID(read_ods_into(za, limits, out, options));
  return out;
}

}  // namespace quorvel
